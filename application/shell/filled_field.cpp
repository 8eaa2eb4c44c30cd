#include "shell/filled_field.h"

#include "ui/metrics.h"
#include "ui/theme.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {
const QColor kFocusOrange(0xFFFF9800);
}

FilledField::FilledField(QLineEdit* edit, const QString& label, QWidget* parent)
    : QFrame(parent), m_edit(edit)
{
    setObjectName(QStringLiteral("filledField"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    const int padX = Metrics::em(this, 0.8);
    const int padY = Metrics::em(this, 0.35);
    column->setContentsMargins(padX, padY, padX, padY);
    column->setSpacing(0);
    m_caption = new QLabel(label, this);
    m_caption->setTextFormat(Qt::PlainText);
    QFont f = m_caption->font();
    f.setPointSizeF(f.pointSizeF() * 0.82);
    f.setWeight(QFont::DemiBold);
    m_caption->setFont(f);
    m_caption->setBuddy(edit);
    column->addWidget(m_caption);
    edit->setParent(this);
    edit->setAccessibleName(label);
    edit->setStyleSheet(QStringLiteral(
        "QLineEdit { background: transparent; border: none; padding: 0.15em 0; color: white; }"));
    column->addWidget(edit);
    edit->installEventFilter(this);
    restyle();
}

bool FilledField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        restyle();
    }
    return QFrame::eventFilter(watched, event);
}

void FilledField::mousePressEvent(QMouseEvent*)
{
    m_edit->setFocus(Qt::MouseFocusReason);
}

void FilledField::restyle()
{
    const bool focused = m_edit->hasFocus();
    setStyleSheet(
        QStringLiteral("#filledField { background: rgba(5,8,16,170); border: %1px solid %2;"
                       " border-radius: 0.6em; }")
            .arg(focused ? 2 : 1)
            .arg(focused ? kFocusOrange.name() : QStringLiteral("rgba(255,255,255,60)")));
    QPalette p = m_caption->palette();
    p.setColor(QPalette::WindowText, focused ? kFocusOrange : Theme::textSecondary());
    m_caption->setPalette(p);
}
