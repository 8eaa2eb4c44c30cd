#include "ui/navigator.h"

#include "platform/detached.h"
#include "ui/dialogs.h"
#include "ui/kit_accessibility.h"
#include "ui/press_guard.h"
#include "ui/screen.h"
#include "ui/snack_bar.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTextEdit>
#include <QWindow>

namespace {
// Widgets in which Backspace edits text, read-only ones included: there it never means back, and
// neither does Escape, which would otherwise throw away what was typed on a page that does not ask.
bool isTextField(const QWidget* widget)
{
    if (!widget) {
        return false;
    }
    if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
        return box->isEditable();
    }
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

// Alt+Left and the keyboard's own back key mean back in any widget; a widget would otherwise
// use the arrow itself (buttons move the focus with it).
bool isBackKey(const QKeyEvent* key)
{
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return key->key() == Qt::Key_Back ||
           (key->key() == Qt::Key_Left && modifiers == Qt::AltModifier);
}

constexpr char kOneClickPerDoubleClick[] = "nelvoOneClickPerDoubleClick";

bool takesOneClickPerDoubleClick(const QWidget* target)
{
    for (const QWidget* w = target; w; w = w->parentWidget()) {
        if (w->property(kOneClickPerDoubleClick).toBool()) {
            return true;
        }
        if (w->isWindow()) {
            break;
        }
    }
    return false;
}
} // namespace

Navigator::Navigator(QWidget* parent) : QWidget(parent)
{
    KitAccessibility::install();
    PressGuard::install();
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // Alt+Left and the mouse's back button are taken before the widget under them sees them.
    QCoreApplication::instance()->installEventFilter(this);
}

Navigator::~Navigator()
{
    QCoreApplication::instance()->removeEventFilter(this);
    // Screens go first, so that code resumed by the routes' results finds them gone.
    auto routes = std::exchange(m_routes, {});
    for (auto& route : routes) {
        if (route.page) {
            route.page->dispose();
            delete route.page.data();
        }
    }
    for (auto& route : routes) {
        route.result.complete(QVariant());
    }
}

Navigator* Navigator::of(const QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w)) {
            return nav;
        }
    }
    return nullptr;
}

namespace {
// The first control of a page a user would act on: the focus proxy the page names, else the
// first Tab stop of its body in the focus order (the back control is always there, and not what
// the page was opened for).
QWidget* firstControl(Screen* page)
{
    if (QWidget* proxy = page->focusProxy()) {
        return proxy;
    }
    QWidget* body = page->body();
    for (QWidget* w = body ? body->nextInFocusChain() : nullptr; w && body->isAncestorOf(w);
         w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(page)) {
            return w;
        }
    }
    return nullptr;
}
} // namespace

AsyncResult Navigator::addRoute(Screen* page)
{
    if (!m_routes.isEmpty()) {
        QWidget* focused = QApplication::focusWidget();
        Screen* below = m_routes.last().page;
        m_routes.last().focus = below && below->isAncestorOf(focused) ? focused : nullptr;
    }
    Route route{page, AsyncResult(), {}, false};
    m_stack->addWidget(page);
    m_routes.append(route);
    refreshTop();
    return route.result;
}

void Navigator::removeRoute(qsizetype index, const QVariant& result)
{
    Route route = m_routes.takeAt(index);
    if (route.page) {
        route.page->dispose();
        m_stack->removeWidget(route.page);
        route.page->hide();
    }
    // Deleted on the next turn of the loop (the call may come from the page's own button), and
    // before the route's result is delivered, so that code awaiting it finds the page gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [page = route.page, done = route.result, result]() {
            delete page.data();
            done.complete(result);
        },
        Qt::QueuedConnection);
}

void Navigator::refreshTop()
{
    for (qsizetype i = 0; i < m_routes.size(); ++i) {
        if (m_routes[i].page) {
            m_routes[i].page->setBackShown(i > 0);
        }
    }
    if (Screen* page = top()) {
        m_stack->setCurrentWidget(page);
        if (page != m_shownTop) {
            // Another page now lies under the pointer, and, new, under the keys too.
            m_shownTop = page;
            PressGuard::appeared(this, m_routes.last().shown ? PressGuard::Reaches::Pointer
                                                             : PressGuard::Reaches::PointerAndKeys);
            m_routes.last().shown = true;
        }
        focusTop();
    }
    Q_EMIT routesChanged();
}

void Navigator::focusTop()
{
    Screen* page = top();
    if (ModalOverlay* layer = ModalOverlay::openOver(this)) {
        // A question over the window keeps the keyboard; the page gets it when the layer ends.
        QWidget* first = m_routes.last().focus;
        if (!first || !first->isVisibleTo(page)) {
            first = firstControl(page);
        }
        layer->returnFocusTo(first ? first : page);
        return;
    }
    QWidget* back = m_routes.last().focus;
    if (back && back->isVisibleTo(page) && back->isEnabled()) {
        back->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Nothing to act on yet (a page still loading): the back control, else the page itself.
    const auto fallback = [](Screen* screen) -> QWidget* {
        QWidget* back = screen->m_backButton; // not built for a page that never shows its bar
        return back && back->isVisibleTo(screen) ? back : screen;
    };
    QWidget* first = firstControl(page);
    (first ? first : fallback(page))->setFocus(Qt::OtherFocusReason);
    if (first) {
        return;
    }
    // A body built once the page shows (its first layout, its first reply) is looked at again
    // after the first frame, unless the keyboard has moved on by then.
    QPointer<Screen> guard(page);
    page->afterNextFrame([this, guard, fallback]() {
        QWidget* focused = QApplication::focusWidget();
        if (!guard || guard != top() || (focused && focused != fallback(guard))) {
            return;
        }
        if (QWidget* later = firstControl(guard)) {
            later->setFocus(Qt::OtherFocusReason);
        }
    });
}

QCoro::Task<QVariant> Navigator::push(Screen* page)
{
    AsyncResult result = addRoute(page);
    co_return co_await result;
}

QCoro::Task<QVariant> Navigator::pushReplacement(Screen* page, QVariant resultForReplaced)
{
    // The new page is in place before the old one leaves, so the view never shows a gap.
    AsyncResult result = addRoute(page);
    if (m_routes.size() > 1) {
        removeRoute(m_routes.size() - 2, resultForReplaced);
        refreshTop();
    }
    co_return co_await result;
}

QCoro::Task<QVariant> Navigator::pushAndRemoveUntil(Screen* page,
                                                    std::function<bool(const Screen*)> keep)
{
    AsyncResult result = addRoute(page);
    while (m_routes.size() > 1) {
        const qsizetype below = m_routes.size() - 2;
        if (keep && keep(m_routes[below].page.data())) {
            break;
        }
        removeRoute(below, QVariant());
    }
    refreshTop();
    co_return co_await result;
}

bool Navigator::pop(QVariant result)
{
    if (m_routes.size() <= 1) {
        return false;
    }
    removeRoute(m_routes.size() - 1, result);
    refreshTop();
    return true;
}

QCoro::Task<bool> Navigator::maybePop()
{
    QPointer<Navigator> self(this);
    QPointer<Screen> page = top();
    if (!page || !canPop()) {
        co_return false;
    }
    bool leave = true;
    try {
        leave = co_await page->onWillPop();
    } catch (const std::exception& e) {
        qWarning("[ui] onWillPop failed: %s", e.what());
        co_return false;
    }
    // The answer only counts for the screen that was asked, if it is still on top.
    if (!self || !page || self->top() != page || !leave) {
        co_return false;
    }
    co_return self->pop();
}

bool Navigator::isBackInputForMe(QObject* receiver) const
{
    if (!receiver->isWidgetType() || !canPop()) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(receiver);
    return widget->isVisible() && (widget == this || Navigator::of(widget) == this);
}

bool Navigator::dropsStrayClick(QObject* watched, QEvent* event)
{
    QWidget* top = window();
    if (!watched->isWindowType() || watched != top->windowHandle() || Navigator::of(this)) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseButtonRelease) {
        const bool dropped = m_dropping != Qt::NoButton && mouse->button() == m_dropping;
        if (dropped) {
            m_dropping = Qt::NoButton;
        }
        return dropped;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        return m_dropping != Qt::NoButton && mouse->button() == m_dropping;
    }
    QWidget* target = top->childAt(mouse->position().toPoint());
    if (!target) {
        target = top;
    }
    const LastPress& last = m_lastPress;
    const bool secondOfDouble =
        last.button == mouse->button() &&
        mouse->timestamp() - last.time < quint64(QApplication::doubleClickInterval()) &&
        (mouse->position() - last.at).manhattanLength() < QApplication::startDragDistance();
    if (secondOfDouble && (last.target != target || takesOneClickPerDoubleClick(target))) {
        // Meant for what was there a moment ago, or the second half of one press of a button
        // that sends: this press and its release go nowhere.
        m_dropping = mouse->button();
        m_lastPress = {};
        return true;
    }
    m_lastPress = {target, mouse->position(), mouse->button(), mouse->timestamp()};
    m_dropping = Qt::NoButton;
    return false;
}

void Navigator::takeOneClickPerDoubleClick(QWidget* button)
{
    button->setProperty(kOneClickPerDoubleClick, true);
}

QStringList Navigator::workClosingLoses() const
{
    return Screen::unsavedWorkIn(this);
}

bool Navigator::holdsClose(QObject* watched, QEvent* event)
{
    if (watched != window() || Navigator::of(this) || m_closeAgreed) {
        return false;
    }
    const QStringList work = workClosingLoses();
    if (work.isEmpty()) {
        return false;
    }
    event->ignore();
    if (!m_askingToClose) {
        Detached::run(askBeforeClosing(work), "[ui close]");
    }
    return true;
}

namespace {
QString closeQuestionText(const QStringList& work)
{
    // Closing drops what was typed; of a request already out it drops the sight of how it ends.
    const QString all = work.join(u'\n');
    return all + QStringLiteral("\n\n") +
           (Screen::isOnlyUnderWay(all)
                ? Navigator::tr("Closing the window now leaves how it ends unseen; staying shows "
                                "it.")
                : Navigator::tr("Closing the window now loses it; staying keeps it."));
}
} // namespace

QCoro::Task<> Navigator::askBeforeClosing(QStringList work)
{
    QPointer<Navigator> self(this);
    m_askingToClose = true;
    auto* question = new Dialog(this, tr("Close with work not saved?"));
    question->setMessage(closeQuestionText(work));
    question->addButton(tr("Stay"), Dialog::ButtonRole::Text, QVariant(false));
    question->addButton(tr("Close Anyway"), Dialog::ButtonRole::Destructive, QVariant(true));
    m_closeQuestion = question;
    rereadCloseQuestion();
    const QVariant answer = co_await question->exec();
    if (!self) {
        co_return;
    }
    for (const QMetaObject::Connection& c : std::exchange(m_closeWatch, {})) {
        disconnect(c);
    }
    m_askingToClose = false;
    if (!answer.toBool()) {
        co_return;
    }
    m_closeAgreed = true;
    QPointer<QWidget> top(window());
    // Closing may end the application and this navigator with it.
    const bool closed = top->close();
    if (self && !closed) {
        m_closeAgreed = false;
    }
}

void Navigator::rereadCloseQuestion()
{
    Dialog* question = m_closeQuestion;
    if (!question || question->isFinished()) {
        return;
    }
    // Watched again each time: a screen pushed since the question opened may hold work too.
    for (const QMetaObject::Connection& c : std::exchange(m_closeWatch, {})) {
        disconnect(c);
    }
    const auto reread = [self = QPointer<Navigator>(this)] {
        // After the change has settled (a page popped once its save ended).
        if (self) {
            QMetaObject::invokeMethod(self, &Navigator::rereadCloseQuestion, Qt::QueuedConnection);
        }
    };
    for (Screen* screen : window()->findChildren<Screen*>()) {
        m_closeWatch.append(connect(screen, &Screen::unsavedWorkChanged, question, reread));
        m_closeWatch.append(connect(screen, &Screen::disposed, question, reread));
    }
    for (Navigator* nav : window()->findChildren<Navigator*>()) {
        m_closeWatch.append(connect(nav, &Navigator::routesChanged, question, reread));
    }
    const QStringList work = workClosingLoses();
    if (work.isEmpty()) {
        question->finish(QVariant(false));
        SnackBar::show(this, tr("Nothing would be lost now: the work under way has ended. The "
                                "window was not closed."));
        return;
    }
    question->setMessage(closeQuestionText(work));
}

bool Navigator::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Close:
        return holdsClose(watched, event);
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!isBackKey(key) || !isBackInputForMe(watched)) {
            return false;
        }
        // Held down, the key would leave one screen after another.
        if (!key->isAutoRepeat()) {
            maybePop();
        }
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        if (dropsStrayClick(watched, event)) {
            return true;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::BackButton || !isBackInputForMe(watched)) {
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            maybePop();
        }
        return true;
    }
    default:
        return false;
    }
}

void Navigator::keyPressEvent(QKeyEvent* event)
{
    // Escape and Backspace reach this only when no widget of the page took them (a field
    // closing its suggestions, a text field deleting a character). Escape goes back from a text
    // field too, as it closes a dialog from one: a page holding what was typed asks first.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool escape = event->key() == Qt::Key_Escape;
    const bool backspace = event->key() == Qt::Key_Backspace;
    if ((escape || (backspace && !isTextField(QApplication::focusWidget()))) &&
        modifiers == Qt::NoModifier && canPop()) {
        if (!event->isAutoRepeat()) {
            maybePop();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

Screen* Navigator::top() const
{
    return m_routes.isEmpty() ? nullptr : m_routes.last().page.data();
}

QList<Screen*> Navigator::screens() const
{
    QList<Screen*> list;
    for (const auto& route : m_routes) {
        list.append(route.page.data());
    }
    return list;
}
