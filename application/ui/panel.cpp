/*
 * Builds a framed card from a vertical layout that holds a header row above an empty body layout,
 * which callers fill through bodyLayout(). Paddings and gaps come from Metrics::em, and titles
 * pass through PlainText::shown both at construction and on later changes.
 */
#include "ui/panel.h"

#include "platform/plain_text.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

Panel::Panel(const QString& title, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("panel"));
    setAttribute(Qt::WA_StyledBackground);
    // The #panel selector limits the fill and border to widgets of that object name; a bare rule
    // would also reach the child widgets.
    setStyleSheet(QStringLiteral("#panel { background: %1; border: 1px solid rgba(255,255,255,31);"
                                 " border-radius: 0.9em; }")
                      .arg(Theme::cardFill().name()));
    auto* layout = new QVBoxLayout(this);
    const int pad = Metrics::em(this, 0.9);
    layout->setContentsMargins(pad, pad * 2 / 3, pad, pad);
    layout->setSpacing(Metrics::em(this, 0.6));
    m_header = new QHBoxLayout;
    m_header->setSpacing(Metrics::em(this, 0.3));
    m_title = new QLabel(PlainText::shown(title), this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont tf = m_title->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.1);
    tf.setWeight(QFont::Bold);
    m_title->setFont(tf);
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, Qt::white);
    m_title->setPalette(tp);
    m_header->addWidget(m_title, 1);
    layout->addLayout(m_header);
    m_body = new QVBoxLayout;
    m_body->setSpacing(Metrics::em(this, 0.6));
    layout->addLayout(m_body);
}

void Panel::setTitle(const QString& title)
{
    m_title->setText(PlainText::shown(title));
}

// Returns the text as the label shows it, after PlainText::shown, which may differ from the string
// passed in.
QString Panel::title() const
{
    return m_title->text();
}

void Panel::addHeaderAction(QWidget* action)
{
    action->setParent(this);
    m_header->addWidget(action, 0, Qt::AlignVCenter);
}
