#include "submit/submit_widgets.h"

#include <QLabel>
#include <QVBoxLayout>

QFrame* SubmitWidgets::warnCard(const QString& text, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("submitWarnCard"));
    card->setStyleSheet(QStringLiteral("#submitWarnCard { border: 1px solid #FF9800; "
                                       "border-radius: 10px; }"));
    auto* layout = new QVBoxLayout(card);
    layout->addWidget(plainLabel(text, card));
    return card;
}

QLabel* SubmitWidgets::caption(const QString& text, QWidget* parent)
{
    auto* label = plainLabel(text, parent);
    label->setWordWrap(false);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 184); font-weight: 600;"));
    return label;
}

QLabel* SubmitWidgets::plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}
