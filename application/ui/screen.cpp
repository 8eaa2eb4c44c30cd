#include "ui/screen.h"

#include "platform/plain_text.h"
#include "platform/scheduler.h"
#include "ui/dialogs.h"
#include "ui/form_watch.h"
#include "ui/keyboard_rules.h"
#include "ui/kit_accessibility.h"
#include "ui/metrics.h"
#include "ui/modal_overlay.h"
#include "ui/navigator.h"
#include "ui/progress_button.h"
#include "ui/reading_order.h"
#include "ui/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoroTask>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Set on a field given to keepsTypedText.
constexpr char kComposer[] = "nelvoComposer";
} // namespace

Screen::Screen(QWidget* parent) : QWidget(parent)
{
    KitAccessibility::install();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_body = new QWidget(this);
    m_layout->addWidget(m_body, 1);
}

QWidget* Screen::appBar()
{
    // Built on first need: the splash, the boot gate and the tab pages hide theirs, and building
    // a bar they never show cost the first screen of every start.
    if (m_appBar) {
        return m_appBar;
    }
    m_appBar = new QWidget(this);
    m_appBar->setObjectName(QStringLiteral("appBar"));
    auto* bar = new QHBoxLayout(m_appBar);
    const int pad = Metrics::em(this, 0.4);
    bar->setContentsMargins(pad * 2, pad, pad * 2, pad);
    bar->setSpacing(pad);

    m_backButton = new QToolButton(m_appBar);
    m_backButton->setIcon(IconFont::icon(Icon::ArrowBack, Qt::white));
    m_backButton->setIconSize(QSize(Metrics::em(this, 1.3), Metrics::em(this, 1.3)));
    m_backButton->setToolTip(tr("Back"));
    m_backButton->setAccessibleName(tr("Back"));
    if (!m_backShown) {
        m_backButton->hide();
    }
    connect(m_backButton, &QToolButton::clicked, this, [this]() {
        if (auto* nav = navigator()) {
            nav->maybePop();
        }
    });
    bar->addWidget(m_backButton);

    m_titleLabel = new QLabel(m_appBar);
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setText(PlainText::shownOnOneLine(m_title));
    QFont tf = m_titleLabel->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    tf.setWeight(QFont::Bold);
    m_titleLabel->setFont(tf);
    m_titleLabel->setMinimumHeight(Metrics::em(this, 2.0));
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_titleLabel, 1);

    m_actionsLayout = new QHBoxLayout;
    m_actionsLayout->setSpacing(pad / 2);
    bar->addLayout(m_actionsLayout);

    m_layout->insertWidget(0, m_appBar);
    // A new child shows with its screen. Shown explicitly before that, it lays the screen out
    // at once, its body included, while the screen is still being polished: the first turn of
    // a page paid for a second layout of everything on it.
    if (!(m_appBarWanted || m_backShown)) {
        m_appBar->hide();
    } else if (isVisible()) {
        m_appBar->show();
    }
    return m_appBar;
}

QToolButton* Screen::backButton()
{
    appBar();
    return m_backButton;
}

Screen::~Screen()
{
    dispose();
}

void Screen::setTitle(const QString& title)
{
    if (title == m_title) {
        return;
    }
    m_title = title;
    if (m_titleLabel) {
        m_titleLabel->setText(PlainText::shownOnOneLine(title));
    }
    Q_EMIT titleChanged(title);
}

QString Screen::title() const
{
    return m_title;
}

void Screen::setAppBarVisible(bool visible)
{
    m_appBarWanted = visible;
    updateAppBar();
}

void Screen::updateAppBar()
{
    const bool shown = m_appBarWanted || m_backShown;
    if (!m_appBar && (!shown || (!m_backShown && !testAttribute(Qt::WA_WState_Polished)))) {
        // Not needed yet: a hidden bar is never built, and a wanted one is built just before the
        // first show, once the screen's own constructor has said whether it wants it.
        return;
    }
    appBar();
    m_backButton->setVisible(m_backShown);
    m_appBar->setVisible(m_appBarWanted || m_backShown);
}

void Screen::setBody(QWidget* body)
{
    if (body == m_body) {
        return;
    }
    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->deleteLater();
    }
    m_body = body;
    if (m_body) {
        m_body->setParent(this);
        m_layout->addWidget(m_body, 1);
        m_body->show();
    }
}

QToolButton* Screen::addAppBarAction(Icon icon, const QString& tooltip,
                                     std::function<void()> onClick)
{
    auto* button = new QToolButton(appBar());
    button->setIcon(IconFont::icon(icon, Qt::white));
    button->setIconSize(QSize(Metrics::em(this, 1.3), Metrics::em(this, 1.3)));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    connect(button, &QToolButton::clicked, this, [onClick = std::move(onClick)]() {
        if (onClick) {
            onClick();
        }
    });
    m_actionsLayout->addWidget(button);
    return button;
}

void Screen::addAppBarWidget(QWidget* widget)
{
    widget->setParent(appBar());
    m_actionsLayout->addWidget(widget);
}

void Screen::clearAppBarActions()
{
    if (!m_actionsLayout) {
        return;
    }
    while (auto* item = m_actionsLayout->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->deleteLater();
        }
        delete item;
    }
}

void Screen::setBackground(Background background)
{
    m_background = background;
    update();
}

QTimer* Screen::makeTimer(std::chrono::milliseconds interval, std::function<void()> onTick)
{
    auto* timer = new QTimer(this);
    timer->setInterval(interval);
    connect(timer, &QTimer::timeout, this, [this, onTick = std::move(onTick)]() {
        if (!m_disposed && onTick) {
            onTick();
        }
    });
    m_timers.append(timer);
    return timer;
}

ScreenTimer* Screen::makeScheduledTimer(std::chrono::milliseconds interval,
                                        std::function<void()> onTick)
{
    auto* timer = new ScreenTimer(this, interval, std::move(onTick));
    m_scheduledTimers.append(timer);
    return timer;
}

void Screen::afterNextFrame(std::function<void()> callback)
{
    if (m_disposed || !callback) {
        return;
    }
    m_frameCallbacks.append(std::move(callback));
    if (m_frameRequested) {
        return;
    }
    m_frameRequested = true;
    if (!isVisible()) {
        queueFrameCallbacks();
        return;
    }
    // The frame is the window's next repaint, whatever it draws: what changed since the last
    // one has asked for its own. Repainting the whole page for it made every step of a page
    // built over several turns pay for a frame of everything already there. The one pixel only
    // makes sure a repaint comes when nothing else changed.
    m_frameWindow = window();
    m_frameWindow->installEventFilter(this);
    update(QRect(0, 0, 1, 1));
}

void Screen::queueFrameCallbacks()
{
    if (m_frameWindow) {
        m_frameWindow->removeEventFilter(this);
        m_frameWindow = nullptr;
    }
    if (m_frameRunQueued) {
        return;
    }
    m_frameRunQueued = true;
    // Queued, so the callbacks run after the frame has reached the screen.
    QMetaObject::invokeMethod(this, &Screen::runFrameCallbacks, Qt::QueuedConnection);
}

void Screen::runFrameCallbacks()
{
    m_frameRunQueued = false;
    m_frameRequested = false;
    const auto callbacks = std::exchange(m_frameCallbacks, {});
    for (const auto& callback : callbacks) {
        if (m_disposed) {
            return;
        }
        callback();
    }
}

bool Screen::eventFilter(QObject* watched, QEvent* event)
{
    if ((event->type() == QEvent::EnabledChange || event->type() == QEvent::ReadOnlyChange) &&
        watched->property(kComposer).toBool()) {
        Q_EMIT unsavedWorkChanged();
    }
    // The window's repaint runs on this event; the callbacks are queued behind it.
    if (watched == m_frameWindow && event->type() == QEvent::UpdateRequest && m_frameRequested) {
        queueFrameCallbacks();
    }
    return QWidget::eventFilter(watched, event);
}

bool Screen::event(QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete) {
        // deleteLater() without dispose(): the whole screen stops while its object is whole.
        dispose();
    }
    const QEvent::Type type = event->type();
    // The last moment before the first layout: a screen that kept its bar gets it now.
    if (type == QEvent::Polish && m_appBarWanted && !m_appBar) {
        appBar();
    }
    const bool handled = QWidget::event(event);
    // Only the type is read before the members: a deferred delete has just deleted the screen.
    if ((type == QEvent::Paint || type == QEvent::Hide) && m_frameRequested) {
        queueFrameCallbacks();
    }
    return handled;
}

bool Screen::focusNextPrevChild(bool next)
{
    // A control made unavailable while it has the focus (a refresh whose load runs) keeps it:
    // moved on there and then, the focus would scroll the page under the pointer to some other
    // control. Tab and Shift+Tab pressed on it later, or the control hidden, go on from where it
    // is drawn, as from any control.
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused) &&
                                                        focused->isVisible() &&
                                                        KeyboardRules::isBeingDisabled(focused)) {
        // Qt's pane brings the focused control into view, margins and all, once this returns:
        // every pane around it goes back to where the user had it.
        QList<std::pair<QPointer<QScrollBar>, int>> kept;
        for (QWidget* at = focused->parentWidget(); at && at != this; at = at->parentWidget()) {
            if (auto* pane = qobject_cast<QAbstractScrollArea*>(at)) {
                for (QScrollBar* bar : {pane->verticalScrollBar(), pane->horizontalScrollBar()}) {
                    kept.append({QPointer<QScrollBar>(bar), bar->value()});
                }
            }
        }
        QMetaObject::invokeMethod(
            this,
            [kept] {
                for (const auto& [bar, value] : kept) {
                    if (bar) {
                        bar->setValue(value);
                    }
                }
            },
            Qt::QueuedConnection);
        return true;
    }
    // The outermost screen (the tab shell around a tab's page) holds the tab bar and the page:
    // one reading for both. A layer above the page has an order of its own.
    QWidget* scope = this;
    for (QWidget* at = parentWidget(); at && !at->isWindow(); at = at->parentWidget()) {
        if (qobject_cast<ModalOverlay*>(at)) {
            break;
        }
        if (qobject_cast<Screen*>(at)) {
            scope = at;
        }
    }
    return ReadingOrder::moveFocus(scope, next) || QWidget::focusNextPrevChild(next);
}

Navigator* Screen::navigator() const
{
    return Navigator::of(this);
}

QCoro::Task<bool> Screen::onWillPop()
{
    co_return co_await mayDropWork(tr("Leave with work not saved?"), tr("Leave"));
}

QCoro::Task<bool> Screen::mayDropWork(QString title, QString confirmText, bool byItself)
{
    const QString work = unsavedWork();
    if (work.isEmpty()) {
        co_return true;
    }
    // Leaving drops what was typed; it does not stop a request already out, only the sight of
    // how it ends.
    const auto messageFor = [confirmText](const QString& work) {
        return work + QStringLiteral("\n\n") +
               (isOnlyUnderWay(work)
                    ? tr("%1 now does not stop it; staying shows how it ends.").arg(confirmText)
                    : tr("%1 now loses it; staying keeps it.").arg(confirmText));
    };
    // Read again as the work changes: a request it names ends, and the question says what is
    // true then, or ends as Stay once nothing is left, the screen telling how the work ended.
    co_return co_await Dialogs::confirm(
        this, {.title = title,
               .message = messageFor(work),
               .confirmText = confirmText,
               .cancelText = tr("Stay"),
               .destructive = true,
               .cause = this,
               .causeEnded = [this] { return unsavedWork().isEmpty(); },
               .messageNow = [this, messageFor] { return messageFor(unsavedWork()); },
               .opensByItself = byItself});
}

QString Screen::sendingWork()
{
    return tr("A message you typed is being sent; its outcome would go unseen.");
}

bool Screen::isOnlyUnderWay(const QString& work)
{
    // The two ways a screen names a request under way: the kit's, and the one of a screen whose
    // outcome is told wherever the user is ("a save is still under way; closing now leaves its
    // outcome unknown.").
    const QStringList pieces = work.split(u'\n', Qt::SkipEmptyParts);
    return !pieces.isEmpty() && std::all_of(pieces.cbegin(), pieces.cend(), [](const QString& p) {
        return p.endsWith(tr("; its outcome would go unseen.")) ||
               p.endsWith(tr(" leaves its outcome unknown."));
    });
}

namespace {
// A composer the screen has locked (read only or disabled) while it holds words: the screen
// is sending them, and they wait for the request's answer, not for the user.
bool sendsWhatItHolds(const QWidget* field)
{
    if (!field->property(kComposer).toBool() || FormWatch::valueOf(field).toString().isEmpty()) {
        return false;
    }
    const auto* line = qobject_cast<const QLineEdit*>(field);
    const auto* area = qobject_cast<const QPlainTextEdit*>(field);
    const auto* rich = qobject_cast<const QTextEdit*>(field);
    const bool readOnly = (line && line->isReadOnly()) || (area && area->isReadOnly()) ||
                          (rich && rich->isReadOnly());
    return readOnly || !field->isEnabled();
}
} // namespace

QString Screen::unsavedWork() const
{
    QStringList work;
    // Words being sent are no unsent work: leaving loses only the sight of how the send ends.
    bool sending = false;
    bool typing = false;
    for (const QWidget* field : findChildren<QWidget*>()) {
        if (!field->property(kComposer).toBool() ||
            FormWatch::valueOf(field).toString().isEmpty()) {
            continue;
        }
        const QWidget* owner = field->parentWidget();
        while (owner && !qobject_cast<const Screen*>(owner)) {
            owner = owner->parentWidget();
        }
        if (owner == this) {
            (sendsWhatItHolds(field) ? sending : typing) = true;
        }
    }
    const auto underWay = [](const ProgressButton* button) {
        return tr("\"%1\" is still under way; its outcome would go unseen.").arg(button->name());
    };
    // A form's save under way is named once, by its button, not again as the form's changes.
    QList<const ProgressButton*> named;
    for (const FormWatch* form : findChildren<FormWatch*>(Qt::FindDirectChildrenOnly)) {
        if (form == m_typedText && sending && !typing) {
            work.append(sendingWork());
            continue;
        }
        const ProgressButton* saving = form->savingButton();
        // What was changed after the press is not in the request: it is still the form's work.
        const QString lost = saving && !form->isChangedSinceSent() ? QString() : form->work();
        if (!lost.isEmpty() && !work.contains(lost)) {
            work.append(lost);
        }
        if (saving && !named.contains(saving)) {
            named.append(saving);
            work.append(underWay(saving));
        }
    }
    const bool namedAsSending = sending && !typing;
    for (const ProgressButton* button : findChildren<ProgressButton*>()) {
        // A save or a send, not a list being read: leaving that loses nothing. The words of a
        // locked composer are what such a button sends: named once, as a message being sent.
        if (button->isBusy() && button->isVisibleTo(this) && button->sends() && !namedAsSending &&
            !named.contains(button)) {
            work.append(underWay(button));
            break;
        }
    }
    return work.join(u'\n');
}

QStringList Screen::unsavedWorkIn(const QWidget* widget)
{
    QStringList work;
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window) {
        return work;
    }
    for (const Screen* screen : window->findChildren<Screen*>()) {
        const QString lost = screen->isShown() ? screen->unsavedWork() : QString();
        for (const QString& piece : lost.split(u'\n', Qt::SkipEmptyParts)) {
            if (!work.contains(piece)) {
                work.append(piece);
            }
        }
    }
    // A dialog or sheet open over the screens with a form typed into.
    for (const ModalOverlay* layer : window->findChildren<ModalOverlay*>()) {
        // Shown: a layer not yet open has noted nothing it opened with.
        const QString lost =
            layer->isFinished() || !layer->isVisible() ? QString() : layer->typedWork();
        if (!lost.isEmpty() && !work.contains(lost)) {
            work.append(lost);
        }
    }
    return work;
}

void Screen::keepsTypedText(QWidget* field)
{
    if (!m_typedText) {
        m_typedText = new FormWatch(this, tr("A message you typed has not been sent."));
    }
    m_typedText->watch(field);
    // Work until the field is empty, whatever it held when it was given.
    m_typedText->takeAsLoaded(field, QString());
    // Locked while its words are sent, and free again: the work changes its name.
    field->setProperty(kComposer, true);
    field->installEventFilter(this);
}

void Screen::paintEvent(QPaintEvent*)
{
    if (m_background == Background::None) {
        return;
    }
    QPainter p(this);
    if (m_background == Background::Gradient) {
        p.fillRect(rect(), Theme::gradient(rect()));
    } else {
        p.fillRect(rect(), Theme::current().backgroundTop);
    }
}

void Screen::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_frameCallbacks.clear();
    if (m_frameWindow) {
        m_frameWindow->removeEventFilter(this);
        m_frameWindow = nullptr;
    }
    for (const auto& timer : std::as_const(m_timers)) {
        if (timer) {
            timer->stop();
        }
    }
    for (const auto& timer : std::as_const(m_scheduledTimers)) {
        if (timer) {
            timer->stop();
        }
    }
    Q_EMIT disposed();
    // Every screen below this one, however deep; each one's own dispose is idempotent, so a
    // nested screen reached twice is disposed once.
    const auto nested = findChildren<Screen*>();
    for (const QPointer<Screen> inner : nested) {
        if (inner) {
            inner->dispose();
        }
    }
}

ScreenTimer::ScreenTimer(Screen* screen, std::chrono::milliseconds interval,
                         std::function<void()> onTick)
    : QObject(screen), m_screen(screen), m_interval(interval), m_onTick(std::move(onTick))
{
}

ScreenTimer::~ScreenTimer() = default;

void ScreenTimer::start()
{
    m_call.reset();
    if (!m_screen || !m_screen->isShown()) {
        return;
    }
    auto& scheduler = Scheduler::instance();
    m_call = m_singleShot ? scheduler.after(m_interval, this, [this]() { fire(); })
                          : scheduler.every(m_interval, this, [this]() { fire(); });
}

void ScreenTimer::stop()
{
    m_call.reset();
}

bool ScreenTimer::isActive() const
{
    return m_call && m_call->isActive();
}

void ScreenTimer::fire()
{
    if (!m_screen || !m_screen->isShown()) {
        m_call.reset();
        return;
    }
    if (m_singleShot) {
        // Inactive from here on, also for the callback; the real timer's handle may only be
        // released after its signal returns, which ScheduledCall takes care of.
        m_call.reset();
    }
    if (m_onTick) {
        m_onTick();
    }
}

void Screen::setBackShown(bool shown)
{
    m_backShown = shown;
    updateAppBar();
}
