/*
 * Makes the scanner screen's shared widgets and the one style sheet that draws them. The factories
 * mostly set object names and properties, and the sheet's selectors match on those, so the names
 * used in the two places have to agree. A colour passes through knownToneName: if it has a name
 * there, the widget is only marked with it, otherwise the widget gets a sheet of its own built
 * from the same rule helpers. The sheet takes effect once it is set on a box around the widgets,
 * as panel does.
 */
#include "scanner/media_kit.h"

#include "ui/labels.h"
#include "ui/progress_button.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace MediaUi {

// As red, green and blue this is 255, 152, 0. The toneBadge and holdBox rules in styleSheet spell
// those numbers out for their backgrounds, so a change here has to be made there too.
QColor orange()
{
    return QColor(0xFFFF9800);
}

QColor green()
{
    return QColor(0xFF69F0AE);
}

namespace {
QColor blue()
{
    return QColor(0xFF40C4FF);
}

// The tones the screen's style sheet has rules for; a button of any other colour carries its
// own sheet.
QString knownToneName(const QColor& color)
{
    if (color == blue()) {
        return u"blue"_s;
    }
    if (color == green()) {
        return u"green"_s;
    }
    if (color == orange()) {
        return u"orange"_s;
    }
    if (color == QColor(Qt::white)) {
        return u"white"_s;
    }
    // An empty name tells the caller to give the widget its own sheet.
    return {};
}

// Gives declarations without a selector, so the same text serves the shared sheet and a button's
// own.
QString prominentRule(const QColor& fill)
{
    return u"background: %1; color: black; border-radius: 8px; padding: 6px 10px;"
           u" font-weight: bold;"_s.arg(fill.name());
}

// Overrides the colours only: a disabled button still matches the plain rule, which goes on
// supplying its radius and padding.
QString prominentDisabledRule()
{
    return u"background: rgba(255,255,255,30); color: rgba(255,255,255,100);"_s;
}

QString outlinedRule(const QColor& text)
{
    return u"background: transparent; color: %1; border: 1px solid rgba(255,255,255,80);"
           u" border-radius: 8px; padding: 6px 10px;"_s.arg(text.name());
}

// Sets the border's colour alone; its width and line style still come from outlinedRule.
QString outlinedDisabledRule()
{
    return u"color: rgba(255,255,255,90); border-color: rgba(255,255,255,35);"_s;
}

// The colour's name fills both places marked %1, then the numbers fill the rest in order, as arg
// replaces the lowest marker left. Orange gives the text colour #ff9800 on rgba(255,152,0,40).
QString noticeRule(const QColor& color)
{
    return u"color: %1; background: rgba(%2,%3,%4,40); border: 1px solid %1;"
           u" border-radius: 8px; padding: 8px;"_s.arg(color.name())
               .arg(color.red())
               .arg(color.green())
               .arg(color.blue());
}
} // namespace

QString styleSheet()
{
    // One sheet, parsed once for the whole screen: a sheet of its own on each widget made
    // every one of them parsed and styled apart, and a box's sheet restyled all it holds.
    static const QString sheet = [] {
        QString css =
            u"QFrame#mediaPanel { background: rgba(255,255,255,10);"
            u" border: 1px solid rgba(255,255,255,31); border-radius: 12px; }"
            u" QLabel#toneBadge { color: %1; background: rgba(255,152,0,40);"
            u" border-radius: 10px; padding: 2px 8px; }"
            u" QFrame#metaChip { background: rgba(255,255,255,16); border-radius: 8px; }"
            u" QLabel#metaChipCaption { color: rgba(255,255,255,140); font-size: small; }"
            u" QLabel[mediaText=\"secondary\"] { color: rgba(255,255,255,184); }"
            u" QLabel[mediaText=\"green\"] { color: %2; }"
            u" QFrame#holdBox { background: rgba(255,152,0,40);"
            u" border: 1px solid %1; border-radius: 8px; }"_s.arg(orange().name(), green().name());
        for (const QColor& tone : {orange(), green()}) {
            css +=
                u" QLabel[mediaNotice=\"%1\"] { %2 }"_s.arg(knownToneName(tone), noticeRule(tone));
        }
        // Has to cover every tone that knownToneName can return: styleCompact gives such a button
        // no sheet of its own, so without rules here it would lose the kit's look.
        for (const QColor& tone : {blue(), green(), orange(), QColor(Qt::white)}) {
            const QString name = knownToneName(tone);
            css +=
                u" QPushButton[mediaButton=\"prominent\"][mediaTone=\"%1\"] { %2 }"
                u" QPushButton[mediaButton=\"prominent\"][mediaTone=\"%1\"]:disabled { %3 }"
                u" QPushButton[mediaButton=\"outlined\"][mediaTone=\"%1\"] { %4 }"
                u" QPushButton[mediaButton=\"outlined\"][mediaTone=\"%1\"]:disabled { %5 }"_s.arg(
                    name, prominentRule(tone), prominentDisabledRule(), outlinedRule(tone),
                    outlinedDisabledRule());
        }
        return css;
    }();
    return sheet;
}

// The label starts empty; the caller sets its text and decides when it shows.
QLabel* noticeLabel(const QColor& color)
{
    auto* box = textLabel(QString());
    const QString name = knownToneName(color);
    if (name.isEmpty()) {
        box->setStyleSheet(u"QLabel { %1 }"_s.arg(noticeRule(color)));
    } else {
        box->setProperty("mediaNotice", name);
    }
    return box;
}

// The frame takes ownership of the body and, if given, of the trailing widget. Its sheet reaches
// everything inside it, including widgets added to the body later.
QFrame* panel(const QString& title, QWidget* body, QWidget* trailing)
{
    auto* frame = new QFrame;
    frame->setObjectName(u"mediaPanel"_s);
    frame->setStyleSheet(styleSheet());
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    QLabel* titleLabel =
        textLabel(title, nullptr, {.scale = 1.35, .weight = QFont::Bold, .wrap = false});
    titleLabel->setObjectName(u"panelTitle"_s);
    // The title takes all the spare width, which pushes the trailing widget to the right edge.
    header->addWidget(titleLabel, 1);
    if (trailing) {
        header->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    layout->addLayout(header);
    layout->addWidget(body);
    return frame;
}

namespace {
// Shared by both kinds of button. The width policy set here is a default: a caller that wants a
// button no wider than its text sets another one afterwards.
void styleCompact(QPushButton* button, const QColor& color, bool prominent)
{
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumWidth(0);
    // With no colour given, a prominent button turns blue and an outlined one white.
    const QColor tone = color.isValid() ? color : (prominent ? blue() : QColor(Qt::white));
    const QString toneName = knownToneName(tone);
    if (!toneName.isEmpty()) {
        // Drawn by the screen's style sheet.
        button->setProperty("mediaButton", prominent ? u"prominent"_s : u"outlined"_s);
        button->setProperty("mediaTone", toneName);
    } else if (prominent) {
        button->setStyleSheet(u"QPushButton { %1 } QPushButton:disabled { %2 }"_s.arg(
            prominentRule(tone), prominentDisabledRule()));
    } else {
        button->setStyleSheet(u"QPushButton { %1 } QPushButton:disabled { %2 }"_s.arg(
            outlinedRule(tone), outlinedDisabledRule()));
    }
}
} // namespace

QPushButton* compactButton(const QString& label, const QColor& color, bool prominent)
{
    auto* button = new QPushButton(label);
    styleCompact(button, color, prominent);
    return button;
}

ProgressButton* compactSendingButton(const QString& label, const QColor& color, bool prominent)
{
    auto* button = new ProgressButton(label);
    styleCompact(button, color, prominent);
    return button;
}

QWidget* toneBadge()
{
    auto* badge = new QLabel(u"🔔 Tone Detected"_s);
    badge->setObjectName(u"toneBadge"_s);
    // Spares a screen reader the bell in the visible text.
    badge->setAccessibleName(u"Tone Detected"_s);
    badge->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return badge;
}

// The value pointer must not be null: the new, empty value label is written to it for the caller
// to fill. The chip owns that label, so the pointer is good only as long as the chip.
QWidget* metaChip(const QString& label, QLabel** value)
{
    auto* box = new QFrame;
    box->setObjectName(u"metaChip"_s);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(2);
    auto* caption = new QLabel(label);
    caption->setObjectName(u"metaChipCaption"_s);
    *value = textLabel(QString(), nullptr, {.weight = QFont::Bold});
    (*value)->setWordWrap(false);
    layout->addWidget(caption);
    layout->addWidget(*value);
    return box;
}

} // namespace MediaUi
