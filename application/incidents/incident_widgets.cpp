#include "incidents/incident_widgets.h"

#include "ui/labels.h"
#include "ui/pill.h"
#include "ui/theme.h"

#include <QLabel>
#include <QMouseEvent>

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

QLabel* textLabel(const QString& text, const QColor& color, QWidget* parent, bool bold)
{
    auto* label = new WrappedLabel(parent);
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    if (bold) {
        QFont font = label->font();
        font.setWeight(QFont::Bold);
        label->setFont(font);
    }
    return label;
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

ClickableFrame::ClickableFrame(QWidget* parent) : QFrame(parent) {}

void ClickableFrame::setOnClick(std::function<void()> onClick)
{
    m_onClick = std::move(onClick);
    setCursor(m_onClick ? Qt::PointingHandCursor : Qt::ArrowCursor);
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
        // The action may delete this frame (a rebuild): run it last.
        auto action = m_onClick;
        action();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}
