#pragma once

// How the administration screens run a request, the same way on each of them:
//
//   QCoro::Task<> AgenciesAdminPage::deleteAgency(Json row)
//   {
//       const auto busy = m_requests.busy(m_saving, AdminRequests::Clears::Banners);
//       if (!co_await m_requests.attempt(Api::adminDeleteAgency(kind, id, token))) {
//           co_return; // failed (the error is set) or the screen is gone
//       }
//       m_requests.message = u"Agency deleted."_s;
//       co_await load();
//   } // the flag goes off and the screen is drawn again, if it is still shown
//
// A busy scope sets its flag, clears the banners it is told to and draws the screen; when it ends
// it resets the flag and draws the screen again. A failed attempt leaves its text as the error.
// Neither touches a screen that is no longer shown: a removed screen keeps what it had.
#include "ui/screen_task.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

class AdminRequests {
public:
    using Describe = std::function<QString(const std::exception&)>;
    enum class Clears { Nothing, Error, Banners };

    // Ends the busy time of one request.
    class Busy {
    public:
        Busy(Busy&& other) noexcept;
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        Busy& operator=(Busy&&) = delete;
        ~Busy();

    private:
        friend class AdminRequests;
        Busy(AdminRequests* owner, std::function<void(bool)> apply);

        ScreenGuard<> m_screen;
        AdminRequests* m_owner = nullptr;
        std::function<void(bool)> m_apply;
    };

    // `render` draws the screen from its state; `describe` turns a failure into the error's text
    // (by default the failure's text without "Exception: ").
    AdminRequests(Screen* screen, std::function<void()> render, Describe describe = {});

    // The texts of the screen's error and success banners.
    std::optional<QString> error;
    std::optional<QString> message;

    // Marks a request as running until the returned scope ends.
    [[nodiscard]] Busy busy(bool& flag, Clears clears);
    // The same with a mark of the caller's own (on when it starts, off when it ends).
    [[nodiscard]] Busy busy(std::function<void(bool)> apply, Clears clears);
    // The same with `key` in `running` while the request runs: the row of a list whose request
    // is on its way. `running` belongs to the screen.
    template <typename Key> [[nodiscard]] Busy busy(QSet<Key>& running, Key key, Clears clears)
    {
        return busy(
            [&running, key](bool on) {
                if (on) {
                    running.insert(key);
                } else {
                    running.remove(key);
                }
            },
            clears);
    }

    // The task's value; none when it failed (its text is then the error, or the text `describe`
    // gives when there is one) or when the screen is no longer shown.
    template <typename T>
    QCoro::Task<std::optional<T>> attempt(QCoro::Task<T> task, Describe describe = {})
    {
        ScreenGuard<> screen(m_screen);
        std::optional<QString> failure;
        try {
            T value = co_await std::move(task);
            if (screen) {
                co_return std::optional<T>(std::move(value));
            }
        } catch (const std::exception& e) {
            if (screen) {
                failure = describeFailure(e, describe);
            }
        }
        if (failure) {
            error = std::move(failure);
        }
        co_return std::nullopt;
    }
    // Whether the task ended without a failure while the screen is still shown.
    QCoro::Task<bool> attempt(QCoro::Task<> task, Describe describe = {});

private:
    QString describeFailure(const std::exception& e, const Describe& describe) const;
    void clear(Clears clears);

    Screen* m_screen;
    std::function<void()> m_render;
    Describe m_describe;
};
