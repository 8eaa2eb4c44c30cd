#include "ui/form_field.h"

#include "ui/metrics.h"
#include "ui/theme.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

FormField::FormField(const QString& label, QWidget* parent)
    : FormField(new QLineEdit, label, parent)
{
}

FormField::FormField(QWidget* input, const QString& label, QWidget* parent)
    : QFrame(parent), m_input(input)
{
    setObjectName(QStringLiteral("formField"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    // The style sheet pads the idle outline by a pixel (see restyle); the margins give it back.
    const int padX = Metrics::em(this, 0.8) - 1;
    const int padY = Metrics::em(this, 0.35) - 1;
    column->setContentsMargins(padX, padY, padX, padY);
    column->setSpacing(0);
    m_caption = new QLabel(label, this);
    m_caption->setTextFormat(Qt::PlainText);
    QFont f = m_caption->font();
    f.setPointSizeF(f.pointSizeF() * 0.82);
    f.setWeight(QFont::DemiBold);
    m_caption->setFont(f);
    column->addWidget(m_caption);
    input->setParent(this);
    input->setAccessibleName(label);
    // The caption is the input's label for assistive technology too: a combo box reads as the
    // choice it shows, and its label says what that choice is of.
    m_caption->setBuddy(input);
    column->addWidget(input);
    input->installEventFilter(this);
    // Tab goes on to the next field from a text area too: a keyboard user is never held in a
    // form's text, and a tab character is not something a form's text asks for.
    if (auto* area = qobject_cast<QPlainTextEdit*>(input)) {
        area->setTabChangesFocus(true);
    } else if (auto* rich = qobject_cast<QTextEdit*>(input)) {
        rich->setTabChangesFocus(true);
    }
    restyle();
}

QLineEdit* FormField::lineEdit() const
{
    return qobject_cast<QLineEdit*>(m_input);
}

QString FormField::label() const
{
    return m_caption->text();
}

void FormField::setLabel(const QString& label)
{
    m_caption->setText(label);
    m_input->setAccessibleName(label);
}

QColor FormField::focusColor()
{
    return QColor(0xFFFF9800);
}

bool FormField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        restyle();
    }
    return QFrame::eventFilter(watched, event);
}

void FormField::mousePressEvent(QMouseEvent*)
{
    m_input->setFocus(Qt::MouseFocusReason);
}

void FormField::restyle()
{
    const bool focused = m_input->hasFocus();
    // The input draws no box of its own: the field is the box. The focus outline is thicker;
    // the idle one is padded by the difference so that the box keeps its size and nothing
    // around it moves when the focus comes or goes.
    setStyleSheet(QStringLiteral("#formField { background: rgba(5,8,16,170); border: %1px solid %2;"
                                 " padding: %3px; border-radius: 0.6em; }"
                                 " QLineEdit, QPlainTextEdit, QTextEdit { background: transparent;"
                                 " border: none; padding: 0.15em 0; color: white; }")
                      .arg(focused ? 2 : 1)
                      .arg(focused ? focusColor().name() : QStringLiteral("rgba(255,255,255,60)"))
                      .arg(focused ? 0 : 1));
    QPalette p = m_caption->palette();
    p.setColor(QPalette::WindowText, focused ? focusColor() : Theme::textSecondary());
    m_caption->setPalette(p);
}
