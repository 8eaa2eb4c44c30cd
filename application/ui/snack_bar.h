#pragma once

#include "platform/scheduler.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <chrono>
#include <functional>

class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;

// A short message at the bottom of the window that goes away by itself. A new snack bar
// replaces the one showing. Nothing is shown when the context widget is gone.
//
// An outcome the user must act on (an incident that may have been published, a save that
// failed after its screen was left) is shown `untilDismissed`: it has a "Dismiss" button, also
// Escape while the keyboard is on it, and stays until then. A later snack bar does not replace
// it but stands above it; several such outcomes stand one above the other.
//
// An outcome the user must act on is about the screen that told it: it shows while that screen
// is shown (another tab or a page pushed over it hides it; coming back shows it again) and goes
// with the screen. Told from a screen the user is not on, or over the window (`overWindowOf`),
// it shows wherever the user is.
//
// An outcome of an action (`tell`, with the action's key) takes the place of the last outcome of
// that action in the window, passing or waiting to be dismissed: a retry that succeeds clears
// the failure before it, and a second failure does not stand beside the first. A screen that
// tells an action's outcome itself (a form holding work that came back) `withdraw`s the window's.
//
// A snack bar never lands on what the pointer is on: one whose place at the bottom would cover
// the pointer takes the top edge of the window instead (and a toast likewise). The edge is
// chosen as it appears, so that the pointer can then go to its buttons.
class SnackBar : public QFrame {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{3000};
    static constexpr std::chrono::milliseconds longDuration{4000};
    static constexpr std::chrono::milliseconds untilDismissed{0};

    struct Action {
        QString label;
        std::function<void()> onPressed;
    };

    static QPointer<SnackBar> show(QWidget* context, const QString& text,
                                   std::chrono::milliseconds duration = defaultDuration,
                                   Action action = {});
    // An outcome of the action `of` (a key of the caller's choosing, such as "draft" or
    // "chat send 12"): the window's last outcome of that action goes as this one shows.
    static QPointer<SnackBar> tell(QWidget* context, const QString& of, const QString& text,
                                   std::chrono::milliseconds duration = defaultDuration);
    // The outcomes of the action `of` in the window of `context` go, shown or not.
    static void withdraw(const QWidget* context, const QString& of);
    // The snack bar showing in the window of `context`, if any: the newest.
    static SnackBar* current(const QWidget* context);
    // Every snack bar showing in the window of `context`, the oldest first.
    static QList<SnackBar*> showing(const QWidget* context);
    // Where the outcome of work goes once the screen that started it is gone: a snack bar (long
    // by default) over whatever the window of `context` shows then. Taken while the screen is
    // shown; the callable may run after the screen is deleted, and shows nothing once the window
    // is gone.
    // With `of`, each outcome is one of that action (see tell).
    static std::function<void(const QString&)>
    overWindowOf(QWidget* context, std::chrono::milliseconds duration = longDuration,
                 const QString& of = {});

    QString text() const;
    std::chrono::milliseconds duration() const { return m_duration; }
    bool staysUntilDismissed() const { return m_duration == untilDismissed; }
    QPushButton* actionButton() const { return m_action; }
    QPushButton* dismissButton() const { return m_dismiss; }
    // The action it is an outcome of; empty for a message of no action.
    const QString& outcomeOf() const { return m_of; }
    void dismiss();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SnackBar(QWidget* window, const QString& text, std::chrono::milliseconds duration,
             Action action);
    static QPointer<SnackBar> showOf(QWidget* context, const QString& of, const QString& text,
                                     std::chrono::milliseconds duration, Action action);
    // Shown while its screen is; a bar of no screen shows until it goes.
    void followScreen(QWidget* screen);
    // Lays out the snack bars of the window from its bottom up: those that stay first, the
    // passing one above them.
    static void placeAll(QWidget* window);

    QLabel* m_label = nullptr;
    QPushButton* m_action = nullptr;
    QPushButton* m_dismiss = nullptr;
    bool m_dismissed = false;
    QTimer* m_timer = nullptr;
    std::chrono::milliseconds m_duration;
    bool m_atTop = false;
    QString m_of;
    QPointer<QWidget> m_screen;
};

// A small message floating over the bottom of the window; it takes no clicks and fades by
// itself.
// A passing note over the window ("Copied: 42"), gone after its duration on the process
// scheduler, so that a test drives it as it drives a screen's timers.
class Toast : public QFrame {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{2000};

    static QPointer<Toast> show(QWidget* context, const QString& text,
                                std::chrono::milliseconds duration = defaultDuration);
    QString text() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Toast(QWidget* window, const QString& text, std::chrono::milliseconds duration);
    void place();

    QLabel* m_label = nullptr;
    bool m_atTop = false;
    ScheduledHandle m_expiry;
};
