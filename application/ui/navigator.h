#pragma once

#include "platform/async_result.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>

class QKeyEvent;
class QStackedLayout;
class Dialog;
class Screen;

// The stack of screens inside a view. The top screen is the one shown. Each route's `push`
// task ends with the result given to `pop`, or with an empty QVariant when the route is removed
// any other way (replaced, cleared, or the navigator destroyed). Removed screens stop their
// timers at once and are deleted on the next turn of the event loop, before the result reaches
// the awaiting code: a QPointer to a removed screen is null by the time the push resumes.
//
// The keyboard follows the routes: a pushed page takes the focus on its first control (the
// widget it names as its focus proxy, else its body's first Tab stop), and a page uncovered again
// gets it back on the control that had it when the page above was pushed.
//
// Above the bottom route the usual back inputs act as the back control does: Escape and
// Backspace that no widget of the page takes for itself (Backspace never inside a text field),
// and Alt+Left and the mouse's back button wherever they land on the page.
//
// The outermost navigator also stands between the window's close and the screens: when a
// screen of the window holds work that closing would lose (Screen::unsavedWork), the window
// stays open and asks first.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    ~Navigator() override;

    // The navigator a widget lives in, or nullptr.
    static Navigator* of(const QWidget* widget);

    // Shows the page above the current one; the navigator takes ownership.
    QCoro::Task<QVariant> push(Screen* page);
    // Replaces the top route; its push ends with `resultForReplaced`.
    QCoro::Task<QVariant> pushReplacement(Screen* page, QVariant resultForReplaced = {});
    // Removes routes from the top down to the first that `keep` accepts, then pushes the page.
    // Without `keep` every route is removed and the page becomes the only screen.
    QCoro::Task<QVariant> pushAndRemoveUntil(Screen* page,
                                             std::function<bool(const Screen*)> keep = {});

    // Removes the top route and ends its push with the result. The bottom route stays: false.
    bool pop(QVariant result = {});
    // What the back control does: asks the top screen's onWillPop, then pops.
    QCoro::Task<bool> maybePop();
    bool canPop() const { return m_routes.size() > 1; }

    // A button that sends something (a save) takes one click from a double click: the second is
    // dropped, as one that lands on another widget is.
    static void takeOneClickPerDoubleClick(QWidget* button);

    Screen* top() const;
    QList<Screen*> screens() const;
    int depth() const { return int(m_routes.size()); }

Q_SIGNALS:
    void routesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Route {
        QPointer<Screen> page;
        AsyncResult result;
        // Where the keyboard was on this page when a page was pushed over it.
        QPointer<QWidget> focus;
        // Shown on top before: uncovered again, it gives the keys back where they were.
        bool shown = false;
    };

    AsyncResult addRoute(Screen* page);
    void removeRoute(qsizetype index, const QVariant& result);
    void refreshTop();
    // Puts the keyboard on the top page: back where it was, or on its first control.
    void focusTop();
    // The input went to a widget of this navigator's top screen (not of a nested navigator, nor
    // of a layer over the window) while there is a screen to go back to.
    bool isBackInputForMe(QObject* receiver) const;

    // The second click of a double click that would land on another widget than the first
    // (the first closed a dialog, or moved what was under the pointer) is dropped, with its
    // release. Watched by the outermost navigator, for the whole window.
    bool dropsStrayClick(QObject* watched, QEvent* event);
    // The window is asked to close: true keeps it open while the user is asked whether the
    // unsaved work of its screens may go.
    bool holdsClose(QObject* watched, QEvent* event);
    // What closing the window now would lose, one sentence per piece of work.
    QStringList workClosingLoses() const;
    QCoro::Task<> askBeforeClosing(QStringList work);
    // The close question reads its cause again when that cause changes: new words, or, once
    // nothing would be lost, it closes itself and says so.
    void rereadCloseQuestion();

    QStackedLayout* m_stack = nullptr;
    QList<Route> m_routes;
    // The page shown last: a press after another takes its place may have been meant for it.
    QPointer<Screen> m_shownTop;
    struct LastPress {
        QPointer<QWidget> target;
        QPointF at;
        Qt::MouseButton button = Qt::NoButton;
        quint64 time = 0;
    } m_lastPress;
    Qt::MouseButton m_dropping = Qt::NoButton;
    bool m_askingToClose = false;
    QPointer<Dialog> m_closeQuestion;
    QList<QMetaObject::Connection> m_closeWatch;
    bool m_closeAgreed = false;
};
