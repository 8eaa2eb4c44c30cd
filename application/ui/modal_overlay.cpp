#include "ui/modal_overlay.h"

#include "platform/detached.h"
#include "ui/dialogs.h"
#include "ui/keyboard_rules.h"
#include "ui/kit_accessibility.h"
#include "ui/list_keys.h"
#include "ui/painted_list.h"
#include "ui/press_guard.h"
#include "ui/reading_order.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace {
// Set on a field whose text only searches the layer's list.
constexpr char kSearchOnly[] = "nelvoSearchOnly";
// Set on each field of the layer, to the text it showed when the layer opened.
constexpr char kOpenedText[] = "nelvoOpenedText";
// Set on a button that changes what the layer holds chosen.
constexpr char kChangesChoices[] = "nelvoChangesChoices";

} // namespace

void ModalOverlay::fillInBands(QPainter& painter, const QRect& rect, const QColor& color)
{
    constexpr int band = 32;
    for (int y = rect.top(); y <= rect.bottom(); y += band) {
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(band, rect.bottom() - y + 1)),
                         color);
    }
}

ModalOverlay::ModalOverlay(QWidget* context) : QWidget(context ? context->window() : nullptr)
{
    KitAccessibility::install();
    PressGuard::install();
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    m_surface = new QWidget(this);
    m_surface->setObjectName(QStringLiteral("overlaySurface"));
    if (QWidget* window = parentWidget()) {
        window->installEventFilter(this);
        setGeometry(window->rect());
    }
    hide();
}

ModalOverlay::~ModalOverlay()
{
    m_result.complete(QVariant());
}

void ModalOverlay::open()
{
    if (isFinished()) {
        return;
    }
    // The control that opened the layer gets the focus back when it ends, also when the screen
    // cleared the focus before opening it.
    m_previousFocus = KeyboardRules::lastFocused(window());
    if (parentWidget()) {
        setGeometry(parentWidget()->rect());
    }
    relayout();
    show();
    raise();
    KitAccessibility::childrenChanged(parentWidget());
    KitAccessibility::nameLists(this);
    focusFirst();
    passLettersOnUntilDrawn();
    PressGuard::appeared(this);
}

QCoro::Task<QVariant> ModalOverlay::exec()
{
    AsyncResult result = m_result;
    open();
    co_return co_await result;
}

void ModalOverlay::finish(QVariant result)
{
    if (isFinished()) {
        return;
    }
    m_result.complete(result);
    if (m_lettersPassOn) {
        m_lettersPassOn = false;
        qApp->removeEventFilter(this);
    }
    // The focus leaves the layer before it hides: a hidden layer would hand it to its next
    // control, told to assistive technology while nothing of it shows. Back to where it was when
    // that still shows.
    QWidget* focused = QApplication::focusWidget();
    if (m_previousFocus && m_previousFocus->isVisible() && m_previousFocus->isEnabled()) {
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    } else if (focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    hide();
    // What lay beneath is under the pointer again; the keys are back where the user left them.
    PressGuard::appeared(parentWidget(), PressGuard::Reaches::Pointer);
    KitAccessibility::childrenChanged(parentWidget());
    Q_EMIT finished(result);
    deleteLater();
}

void ModalOverlay::relayout()
{
    m_surface->setGeometry(surfaceGeometry(rect()));
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (m_lettersPassOn && passesOn(watched, event)) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       ushort(key->count()));
        QCoreApplication::sendEvent(m_previousFocus.data(), &copy);
        return true;
    }
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

namespace {
const QColor scrim(0, 0, 0, 140);
} // namespace

void ModalOverlay::keepBackdrop(const QList<QWidget*>& live)
{
    m_keepBackdrop = true;
    m_live.clear();
    for (QWidget* w : live) {
        m_live.append(Live{w, {}});
    }
    m_backdropStale = true;
    // Nothing beneath is painted while the layer is shown; the layer paints every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    update();
}

void ModalOverlay::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (m_keepBackdrop) {
        paintBackdrop(p, event->region());
        return;
    }
    // Only what is asked for, in bands: the raster engine hands a fill of a hundred lines or more
    // to its thread pool and waits, and the scrim covers the whole window.
    for (const QRect& part : event->region()) {
        fillInBands(p, part, scrim);
    }
}

void ModalOverlay::paintBackdrop(QPainter& painter, const QRegion& region)
{
    const qreal dpr = devicePixelRatioF();
    if (m_backdrop.size() != size() * dpr) {
        m_backdrop = QPixmap(size() * dpr);
        m_backdrop.setDevicePixelRatio(dpr);
        m_backdropStale = true;
    }
    QRegion changed;
    for (Live& live : m_live) {
        QRect at;
        if (live.widget && live.widget->isVisible() && parentWidget()) {
            at = QRect(live.widget->mapTo(parentWidget(), QPoint(0, 0)) - pos(),
                       live.widget->size());
        }
        if (at != live.drawnAt) {
            // What lay below it has moved too.
            m_backdropStale = true;
        }
        changed += at;
        live.drawnAt = at;
    }
    if (m_backdropStale) {
        m_backdropStale = false;
        drawBeneath(rect());
        if (region != QRegion(rect())) {
            update();
        }
    } else if (!changed.isEmpty()) {
        drawBeneath(changed);
    }
    for (const QRect& part : region) {
        // In bands, as the scrim's fill: a large picture is drawn on the raster engine's pool.
        constexpr int band = 32;
        for (int y = part.top(); y <= part.bottom(); y += band) {
            const QRect strip(part.left(), y, part.width(), std::min(band, part.bottom() - y + 1));
            painter.drawPixmap(strip, m_backdrop,
                               QRectF(QPointF(strip.topLeft()) * dpr, QSizeF(strip.size()) * dpr));
        }
    }
}

void ModalOverlay::drawBeneath(const QRegion& region)
{
    QWidget* window = parentWidget();
    if (!window) {
        m_backdrop.fill(Qt::black);
        return;
    }
    const QRegion inWindow = region.translated(pos());
    for (const QRect& part : inWindow) {
        // The window's own background, then its children below the layer in stacking order.
        window->render(&m_backdrop, part.topLeft() - pos(), QRegion(part),
                       QWidget::DrawWindowBackground);
        for (QObject* child : window->children()) {
            if (child == this) {
                break;
            }
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isWindow() || !w->isVisible()) {
                continue;
            }
            const QRect own = part.translated(-w->pos()) & w->rect();
            if (!own.isEmpty()) {
                w->render(&m_backdrop, own.topLeft() + w->pos() - pos(), QRegion(own),
                          QWidget::DrawWindowBackground | QWidget::DrawChildren);
            }
        }
    }
    QPainter p(&m_backdrop);
    for (const QRect& part : region) {
        fillInBands(p, part, scrim);
    }
}

void ModalOverlay::markAsSearch(QWidget* field)
{
    if (!field->property(kSearchOnly).toBool()) {
        ListKeys::downFromSearch(field);
    }
    field->setProperty(kSearchOnly, true);
}

void ModalOverlay::markAsChangingChoices(QAbstractButton* button)
{
    button->setProperty(kChangesChoices, true);
}

namespace {
// The text of a field the layer holds, or nothing for a widget that is no such field.
std::optional<QString> fieldText(const QWidget* w)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(w)) {
        return line->isReadOnly() ? std::nullopt : std::optional(line->text().trimmed());
    }
    if (const auto* area = qobject_cast<const QPlainTextEdit*>(w)) {
        return area->isReadOnly() ? std::nullopt : std::optional(area->toPlainText().trimmed());
    }
    if (const auto* rich = qobject_cast<const QTextEdit*>(w)) {
        return rich->isReadOnly() ? std::nullopt : std::optional(rich->toPlainText().trimmed());
    }
    // A choice made in a box and a switch flipped are the form's work as much as its words.
    if (const auto* box = qobject_cast<const QComboBox*>(w)) {
        return box->currentText();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w);
        button && button->isCheckable()) {
        return QString::number(int(button->isChecked()));
    }
    return std::nullopt;
}
} // namespace

void ModalOverlay::noteOpenedText()
{
    for (QWidget* w : m_surface->findChildren<QWidget*>()) {
        if (const auto text = fieldText(w); text && !w->property(kOpenedText).isValid()) {
            w->setProperty(kOpenedText, *text);
        }
    }
}

QString ModalOverlay::typedWork() const
{
    bool holds = false;
    for (const QWidget* w : m_surface->findChildren<QWidget*>()) {
        const auto text = fieldText(w);
        if (!text || !w->isVisibleTo(m_surface) || w->property(kSearchOnly).toBool()) {
            continue;
        }
        // Against the text the layer opened with; a field added since holds what was typed.
        holds = holds || *text != w->property(kOpenedText).toString();
    }
    if (!holds) {
        return {};
    }
    const QString name = workName();
    return name.isEmpty() ? tr("What you typed in the open dialog has not been saved.")
                          : tr("What you typed in \"%1\" has not been saved.").arg(name);
}

QCoro::Task<bool> ModalOverlay::onWillDismiss()
{
    const QString work = typedWork();
    if (work.isEmpty()) {
        co_return true;
    }
    co_return co_await Dialogs::confirmDiscard(this,
                                               work + u' ' + tr("Closing it throws that away."));
}

QCoro::Task<> ModalOverlay::dismiss()
{
    // Escape is a deliberate answer, unlike a stray tap beside the card: it ends a layer that a
    // tap does not, as its cancel.
    if (m_askingToDismiss || isFinished()) {
        co_return;
    }
    QPointer<ModalOverlay> self(this);
    m_askingToDismiss = true;
    const bool leave = co_await onWillDismiss();
    if (!self) {
        co_return;
    }
    m_askingToDismiss = false;
    if (leave) {
        finishDismissed();
    }
}

void ModalOverlay::mousePressEvent(QMouseEvent* event)
{
    if (!m_surface->geometry().contains(event->position().toPoint()) && m_dismissible) {
        // A stray tap beside the card does not throw typed text away unasked.
        if (typedWork().isEmpty()) {
            finishDismissed();
        } else {
            Detached::run(dismiss(), "[ui dismiss]");
        }
    }
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (!event->isAutoRepeat()) {
            Detached::run(dismiss(), "[ui dismiss]");
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ModalOverlay::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    noteOpenedText();
    m_backdropStale = true;
    relayout();
}

bool ModalOverlay::focusNextPrevChild(bool next)
{
    // Tab cycles inside the layer; the page below is out of reach while it is open.
    QList<QWidget*> chain;
    for (QWidget* w : m_surface->findChildren<QWidget*>()) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            chain.append(w);
        }
    }
    if (chain.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    const QList<QWidget*> ordered = ReadingOrder::sorted(chain, m_surface);
    const qsizetype at = ordered.indexOf(QApplication::focusWidget());
    const qsizetype n = ordered.size();
    const qsizetype target = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
    ordered[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

ModalOverlay* ModalOverlay::openOver(const QWidget* widget)
{
    QWidget* window = widget ? widget->window() : nullptr;
    if (!window) {
        return nullptr;
    }
    const QList<ModalOverlay*> layers = window->findChildren<ModalOverlay*>();
    for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
        if ((*it)->isVisible() && !(*it)->isFinished()) {
            return *it;
        }
    }
    return nullptr;
}

QWidget* ModalOverlay::initialFocus() const
{
    // Words typed as the layer appears are meant for its search, and a space among them would
    // press or flip whatever the keyboard started on.
    const QList<QWidget*> stops = ReadingOrder::tabStops(m_surface);
    for (QWidget* w : stops) {
        if (w->property(kSearchOnly).toBool()) {
            return w;
        }
    }
    for (QWidget* w : stops) {
        const auto* button = qobject_cast<const QAbstractButton*>(w);
        if (!button || (!button->isCheckable() && !button->property(kChangesChoices).toBool())) {
            return w;
        }
    }
    return nullptr;
}

void ModalOverlay::passLettersOnUntilDrawn()
{
    // A layer that opens by itself (an answer arriving, a draft over the words being typed)
    // appears in the middle of the user's typing: the letters already on their way were typed at
    // the field the user saw, not at the layer, which has them only once it can be seen.
    const QWindow* shown = window() ? window()->windowHandle() : nullptr;
    if (!m_opensByItself || !shown || !shown->isExposed() || m_lettersPassOn) {
        return;
    }
    // Only to a field that takes words: a Space passed on to a button would press it.
    const auto* line = qobject_cast<const QLineEdit*>(m_previousFocus.data());
    const auto* area = qobject_cast<const QPlainTextEdit*>(m_previousFocus.data());
    const auto* rich = qobject_cast<const QTextEdit*>(m_previousFocus.data());
    if (!((line && !line->isReadOnly()) || (area && !area->isReadOnly()) ||
          (rich && !rich->isReadOnly()))) {
        return;
    }
    m_lettersPassOn = true;
    qApp->installEventFilter(this);
}

bool ModalOverlay::passesOn(QObject* watched, QEvent* event) const
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !(widget == this || isAncestorOf(widget)) || !m_previousFocus ||
        !m_previousFocus->isVisible() || m_previousFocus->window() != window()) {
        return false;
    }
    // Letters, digits, signs and spaces, and the Backspace that takes one back: words. Return,
    // Escape, Tab and the arrows are the layer's own (and the press rule's).
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return false;
    }
    if (key->key() == Qt::Key_Backspace) {
        return true;
    }
    const QString text = key->text();
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint(); });
}

bool ModalOverlay::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && m_lettersPassOn) {
        // From the frame that draws the layer on, what is typed is typed at it.
        m_lettersPassOn = false;
        qApp->removeEventFilter(this);
    }
    return handled;
}

void ModalOverlay::focusFirst()
{
    setFocus(Qt::OtherFocusReason);
    if (QWidget* first = initialFocus()) {
        first->setFocus(Qt::OtherFocusReason);
        return;
    }
    focusNextPrevChild(true);
}
