#include "incidents/incident_widgets.h"

#include "ui/kit_accessibility.h"
#include "ui/labels.h"
#include "ui/list_keys.h"
#include "ui/pill.h"
#include "ui/theme.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace IncidentWidgets {

QColor orangeAccent()
{
    return QColor(0xFFFFAB40);
}

QColor redAccent()
{
    return QColor(0xFFFF5252);
}

QColor amberAccent()
{
    return QColor(0xFFFFD740);
}

void setIncidentText(QLabel* label, const QString& text)
{
    label->setText(text.isEmpty() ? QStringLiteral("\u2014") : text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText,
                     text.isEmpty() ? Theme::textDimmed() : QColor(Qt::white));
    label->setPalette(palette);
}

QWidget* pill(const QString& text, const QColor& color, QWidget* parent)
{
    return new Pill(text, color, parent);
}

} // namespace IncidentWidgets

ClickableFrame::ClickableFrame(QWidget* parent) : QFrame(parent)
{
    setFocusPolicy(Qt::NoFocus);
    KitAccessibility::setPressable(this, {});
}

void ClickableFrame::setOnClick(std::function<void()> onClick)
{
    m_onClick = std::move(onClick);
    setCursor(m_onClick ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A frame without an action is a picture: Tab passes it by.
    setFocusPolicy(m_onClick ? Qt::StrongFocus : Qt::NoFocus);
    KitAccessibility::setPressable(this, m_onClick ? std::function<void()>([this] { run(); })
                                                   : std::function<void()>());
}

void ClickableFrame::run()
{
    // The action may delete this frame (a rebuild): run it last, from a copy.
    auto action = m_onClick;
    action();
}

void ClickableFrame::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QFrame::mousePressEvent(event);
}

void ClickableFrame::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click && m_onClick) {
        run();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

bool ClickableFrame::focusSibling(bool next)
{
    QWidget* parent = parentWidget();
    if (!parent) {
        return false;
    }
    // The nearest row above or below as drawn: rows placed by hand, or made again as they scroll
    // into view, are not in the order they were made in.
    const int top = geometry().top();
    ClickableFrame* nearest = nullptr;
    for (ClickableFrame* frame :
         parent->findChildren<ClickableFrame*>(Qt::FindDirectChildrenOnly)) {
        const int at = frame->geometry().top();
        if (frame == this || !frame->isClickable() || !frame->isEnabled() || !frame->isVisible() ||
            (next ? at <= top : at >= top)) {
            continue;
        }
        const int best = nearest ? nearest->geometry().top() : 0;
        if (!nearest || (next ? at < best : at > best)) {
            nearest = frame;
        }
    }
    if (!nearest) {
        return false;
    }
    nearest->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ClickableFrame::keyPressEvent(QKeyEvent* event)
{
    if (!m_onClick ||
        !ListKeys::pressOrMove(
            event, [this] { run(); }, [this](bool down) { return focusSibling(down); })) {
        QFrame::keyPressEvent(event);
    }
}

void ClickableFrame::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    // The styled backgrounds draw no focus of their own: a ring inside the edge shows where the
    // keyboard is.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal radius = fontMetrics().height() * 0.4;
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
}
