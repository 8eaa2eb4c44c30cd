#pragma once

#include "ui/screen.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

// Work a screen starts and does not await itself (a load, a save, a poll).
//
//   void FeedPage::refresh()
//   {
//       launch(this, [this]() { return load(); }, "[feed]");
//   }
//   QCoro::Task<> FeedPage::load()
//   {
//       ScreenGuard self(this);
//       BusyScope busy(this, [this](bool on) { m_spinner->setVisible(on); });
//       const auto rows = co_await Api::fetchIncidents(token);
//       if (!self) {
//           co_return; // the page was removed while the request ran
//       }
//       self->show(rows);
//   }
//
// The launched coroutine is kept running to its end even though nobody holds its task. A
// failure it ends with is caught and logged with the tag, secrets removed, and never escapes.
// The coroutine itself checks its ScreenGuard after every co_await: a screen that was removed
// (disposed) or deleted meanwhile must not be touched.

// A QPointer that also knows whether its screen is still shown. False once the screen has been
// disposed, even while the object itself still exists (it is deleted a little later).
template <typename S = Screen> class ScreenGuard {
public:
    explicit ScreenGuard(S* screen) : m_screen(screen) {}

    bool isShown() const { return m_screen && m_screen->isShown(); }
    explicit operator bool() const { return isShown(); }
    S* get() const { return m_screen.data(); }
    S* operator->() const { return m_screen.data(); }

private:
    QPointer<S> m_screen;
};

// Runs an already started task of the screen to its end, logging its failure. A coroutine
// starts when it is called, so use the callable form to avoid starting work for a screen that is
// already gone.
void launch(Screen* screen, QCoro::Task<> task, const char* tag);

// Calls `start` (which returns the task) only while the screen is shown, then as above.
template <typename F>
requires std::is_invocable_r_v<QCoro::Task<>, F&> void launch(Screen* screen, F&& start,
                                                              const char* tag)
{
    if (!screen || !screen->isShown()) {
        return;
    }
    launch(screen, std::invoke(start), tag);
}

// The press of a plain button (an expander that loads its choices, a refresh icon) that starts
// work sending a request: the work runs unless that of the button's last press still does, so
// that the button is inert from its press until its answer, whatever the input (a double click,
// Return twice), as a ProgressButton is.
//
//   connect(refresh, &QToolButton::clicked, this, [this, refresh] {
//       launchFromPress(refresh, this, [this] { return load(); }, "[chat refresh]");
//   });
QCoro::Task<> runFromPress(QPointer<QObject> button, QCoro::Task<> task);
template <typename F>
requires std::is_invocable_r_v<QCoro::Task<>, F&> void
launchFromPress(QObject* button, Screen* screen, F&& start, const char* tag)
{
    if (!button || button->property("nelvoPressRuns").toBool() || !screen || !screen->isShown()) {
        return;
    }
    button->setProperty("nelvoPressRuns", true);
    launch(screen, runFromPress(button, std::invoke(start)), tag);
}

// Marks work as running from its construction to the end of its scope, on every way out
// (return, co_return, exception). The reset is skipped when the owner is gone by then, so a
// coroutine that outlives its screen does not write into freed memory.
class BusyScope {
public:
    BusyScope(QObject* owner, std::function<void(bool)> apply);
    // A flag kept inside the owner.
    BusyScope(QObject* owner, bool& flag);
    // A count kept inside the owner, of such work running side by side.
    BusyScope(QObject* owner, int& count);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    QPointer<QObject> m_owner;
    std::function<void(bool)> m_apply;
};
