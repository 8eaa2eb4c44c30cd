#include "scanner/media_kit.h"

#include "ui/labels.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace MediaUi {

QColor orange()
{
    return QColor(0xFFFF9800);
}

QColor green()
{
    return QColor(0xFF69F0AE);
}

QFrame* panel(const QString& title, QWidget* body, QWidget* trailing)
{
    auto* frame = new QFrame;
    frame->setObjectName(u"mediaPanel"_s);
    frame->setStyleSheet(u"QFrame#mediaPanel { background: rgba(255,255,255,10);"
                         u" border: 1px solid rgba(255,255,255,31); border-radius: 12px; }"_s);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* titleLabel = new QLabel(title);
    titleLabel->setObjectName(u"panelTitle"_s);
    QFont f = titleLabel->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.35);
    titleLabel->setFont(f);
    header->addWidget(titleLabel, 1);
    if (trailing) {
        header->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    layout->addLayout(header);
    layout->addWidget(body);
    return frame;
}

QPushButton* compactButton(const QString& label, const QColor& color, bool prominent)
{
    auto* button = new QPushButton(label);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumWidth(0);
    if (prominent) {
        const QColor fill = color.isValid() ? color : QColor(0xFF40C4FF);
        button->setStyleSheet(u"QPushButton { background: %1; color: black; border-radius: 8px;"
                              u" padding: 6px 10px; font-weight: bold; }"
                              u" QPushButton:disabled { background: rgba(255,255,255,30);"
                              u" color: rgba(255,255,255,100); }"_s.arg(fill.name()));
    } else {
        const QColor text = color.isValid() ? color : QColor(Qt::white);
        button->setStyleSheet(u"QPushButton { background: transparent; color: %1;"
                              u" border: 1px solid rgba(255,255,255,80); border-radius: 8px;"
                              u" padding: 6px 10px; }"
                              u" QPushButton:disabled { color: rgba(255,255,255,90);"
                              u" border-color: rgba(255,255,255,35); }"_s.arg(text.name()));
    }
    return button;
}

QLabel* plainLabel(const QString& text, bool bold)
{
    auto* label = new WrappedLabel(text);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

QWidget* toneBadge()
{
    auto* badge = new QLabel(u"🔔 Tone Detected"_s);
    badge->setObjectName(u"toneBadge"_s);
    badge->setStyleSheet(u"QLabel { color: %1; background: rgba(255,152,0,40);"
                         u" border-radius: 10px; padding: 2px 8px; }"_s.arg(orange().name()));
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

QWidget* metaChip(const QString& label, QLabel** value)
{
    auto* box = new QFrame;
    box->setObjectName(u"metaChip"_s);
    box->setStyleSheet(u"QFrame#metaChip { background: rgba(255,255,255,16);"
                       u" border-radius: 8px; }"_s);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(2);
    auto* caption = new QLabel(label);
    caption->setStyleSheet(u"color: rgba(255,255,255,140); font-size: small;"_s);
    *value = plainLabel({}, true);
    (*value)->setWordWrap(false);
    layout->addWidget(caption);
    layout->addWidget(*value);
    return box;
}

} // namespace MediaUi
