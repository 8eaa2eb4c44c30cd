/*
 * Builds a dark, rounded, shadowed frame with a heading at the top and an empty column below it,
 * which contentLayout() hands out for the form's fields.
 */
#include "shell/login_card.h"

#include "ui/labels.h"
#include "ui/metrics.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QVBoxLayout>

LoginCard::LoginCard(const QString& title, QWidget* parent) : QFrame(parent)
{
    // The style rule selects by this name, so its border and background do not spread to widgets
    // placed inside the card.
    setObjectName(QStringLiteral("loginCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#loginCard { background: rgba(9,13,24,215);"
                       " border: 1px solid rgba(255,255,255,40); border-radius: 1.1em; }"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(Metrics::em(this, 1.6));
    shadow->setOffset(0, Metrics::em(this, 0.4));
    shadow->setColor(QColor(0, 0, 0, 110));
    setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(this);
    const int pad = Metrics::em(this, 1.2);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(Metrics::em(this, 0.8));
    auto* heading =
        textLabel(title, this, {.color = Qt::white, .scale = 1.45, .weight = QFont::Black});
    layout->addWidget(heading);
    m_content = new QVBoxLayout;
    m_content->setSpacing(Metrics::em(this, 0.7));
    // The outer layout takes ownership of the nested one.
    layout->addLayout(m_content);
}
