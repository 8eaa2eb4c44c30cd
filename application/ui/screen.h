#pragma once

#include "ui/icon_font.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

class FormWatch;
class Navigator;
class ScheduledCall;
class ScreenTimer;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The base of every page: an app bar (back control, title, actions) over a body, on the
// theme's background. A screen is "shown" from its creation until it is disposed (its navigator
// removes it, the screen holding it is disposed, or it is deleted); asynchronous work checks
// `isShown()` (ScreenGuard in ui/screen_task.h) before it applies a result.
class Screen : public QWidget {
    Q_OBJECT
public:
    enum class Background { Top, Gradient, None };

    explicit Screen(QWidget* parent = nullptr);
    ~Screen() override;

    void setTitle(const QString& title);
    QString title() const;
    // A screen that hides its app bar (a tab page has the tab bar) still shows it, with the back
    // control, while it lies above another screen: a pushed page always has a way back.
    void setAppBarVisible(bool visible);
    // The body fills the area under the app bar; the screen takes ownership.
    void setBody(QWidget* body);
    QWidget* body() const { return m_body; }

    // An icon action at the end of the app bar, in the order added.
    QToolButton* addAppBarAction(Icon icon, const QString& tooltip, std::function<void()> onClick);
    // Any widget as an app bar action (a badge, a busy indicator).
    void addAppBarWidget(QWidget* widget);
    void clearAppBarActions();
    QToolButton* backButton();

    void setBackground(Background background);
    Background background() const { return m_background; }

    // A timer owned by the screen, stopped when the screen is removed or destroyed.
    // Not started: the caller starts it.
    QTimer* makeTimer(std::chrono::milliseconds interval, std::function<void()> onTick);
    // The same on Scheduler::instance(), so that a test drives it with a ManualScheduler.
    ScreenTimer* makeScheduledTimer(std::chrono::milliseconds interval,
                                    std::function<void()> onTick);

    // Runs once after the screen's next frame has been drawn (or on the next turn of the event
    // loop while it is hidden); never after the screen has been removed.
    void afterNextFrame(std::function<void()> callback);

    bool isShown() const { return !m_disposed; }
    Navigator* navigator() const;

    // Ends the screen's life as a page: stops its timers, drops its frame callbacks, disposes
    // every screen inside it (a gate's content, tab pages) and emits disposed(). Whoever removes
    // a screen calls this before deleting it; a screen deleted or deleteLater()'d without it
    // disposes itself first. Idempotent.
    void dispose();

    // Asked before the back control (and Escape, Alt+Left, the mouse's back button) leaves the
    // screen; false keeps it. By default, a screen holding unsavedWork() asks first, naming it.
    virtual QCoro::Task<bool> onWillPop();
    // Asks whether the screen's unsaved work may go, naming it (Stay, the focused answer and
    // Escape's, keeps it whole); true at once when there is none. `title` is the question
    // ("Leave with work not saved?"), `confirmText` the answer that drops it ("Leave");
    // `byItself`: asked as something arrives, not at a press (ModalOverlay::setOpensByItself).
    QCoro::Task<bool> mayDropWork(QString title, QString confirmText, bool byItself = false);

    // What closing the window now would lose on this screen, in one sentence: text typed and
    // not yet saved or sent, or work under way whose outcome would go unseen. Empty: nothing.
    // By default, every form of the screen whose fields differ from what they were loaded with
    // (a FormWatch, ui/form_watch.h; the fields given to keepsTypedText), and a request sent
    // from one of the screen's buttons and not answered yet (a busy ProgressButton that sends,
    // not one set to read only), named by the button's name. A form's own save under way
    // (FormWatch::sentBy) is named once, as under way, and the form only for what was changed
    // after the press.
    virtual QString unsavedWork() const;
    // The unsaved work of every shown screen of the window of `widget`, and the text typed into
    // a dialog or sheet open over them (ModalOverlay::typedWork), one sentence each: what
    // closing the window or ending the session would lose.
    static QStringList unsavedWorkIn(const QWidget* widget);
    // Text in this field (a message composer) is work not yet sent until the field is empty.
    void keepsTypedText(QWidget* field);
    // How unsavedWork() names a composer's words on their way out.
    static QString sendingWork();
    // Whether every piece of `work` (unsavedWork()'s lines) is work under way, whose outcome
    // would go unseen, and none is typed work leaving would lose.
    static bool isOnlyUnderWay(const QString& work);

Q_SIGNALS:
    void titleChanged(const QString& title);
    // What unsavedWork() says may have changed (text typed, a save ended): a question asked
    // about it reads it again.
    void unsavedWorkChanged();
    // Once, when the screen is disposed; nested screens are disposed after it.
    void disposed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab go through the outermost screen's controls in reading order.
    bool focusNextPrevChild(bool next) override;

private:
    friend class Navigator;
    void setBackShown(bool shown);
    // The app bar, built the first time it is needed.
    QWidget* appBar();
    void updateAppBar();
    void queueFrameCallbacks();
    void runFrameCallbacks();

    QWidget* m_appBar = nullptr;
    QToolButton* m_backButton = nullptr;
    QLabel* m_titleLabel = nullptr;
    QString m_title;
    QHBoxLayout* m_actionsLayout = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    bool m_appBarWanted = true;
    bool m_backShown = false;
    Background m_background = Background::Top;
    FormWatch* m_typedText = nullptr;
    QList<QPointer<QTimer>> m_timers;
    QList<QPointer<ScreenTimer>> m_scheduledTimers;
    QList<std::function<void()>> m_frameCallbacks;
    bool m_frameRequested = false;
    bool m_frameRunQueued = false;
    // The window whose next repaint a frame callback waits for.
    QPointer<QWidget> m_frameWindow;
    bool m_disposed = false;
};

// A screen's timer on Scheduler::instance(). Stopped for good when its screen is disposed.
class ScreenTimer : public QObject {
    Q_OBJECT
public:
    ScreenTimer(Screen* screen, std::chrono::milliseconds interval, std::function<void()> onTick);
    ~ScreenTimer() override;

    // (Re)starts: the first tick one interval from now. Does nothing once the screen is disposed.
    void start();
    void stop();
    bool isActive() const;
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }
    std::chrono::milliseconds interval() const { return m_interval; }

private:
    void fire();

    QPointer<Screen> m_screen;
    std::chrono::milliseconds m_interval;
    std::function<void()> m_onTick;
    std::unique_ptr<ScheduledCall> m_call;
    bool m_singleShot = false;
};
