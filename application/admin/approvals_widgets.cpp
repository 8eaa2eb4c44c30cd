#include "admin/approvals_widgets.h"

#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ApprovalWidgets {

QColor orange()
{
    return QColor(0xFFFF9800);
}

QColor red()
{
    return QColor(0xFFD32F2F);
}

QColor green()
{
    return QColor(0xFF2E7D32);
}

QColor amber()
{
    return QColor(0xFFFFC107);
}

QLabel* textLabel(const QString& text, const QColor& color, QWidget* parent, bool bold)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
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

QLabel* elidedLabel(const QString& text, const QColor& color, QWidget* parent, bool bold)
{
    auto* label = new ElidedLabel(text, parent);
    label->setFullTextToolTip(true);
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

QLabel* sectionHeader(const QString& title, QWidget* parent)
{
    QLabel* label = textLabel(title, Theme::textPrimary(), parent, true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.15);
    label->setFont(font);
    return label;
}

namespace {
// The rules of a filled button, for the buttons that `selector` picks.
QString filledButtonRules(const QString& selector, const QColor& fill)
{
    const QColor fg = Theme::onColor(fill);
    return u"%1 { background: %2; color: %3; border: none; border-radius: 0.4em; "
           u"padding: 0.45em 1em; font-weight: 700; }"
           u"%1:disabled { background: %4; color: %5; }"_s.arg(
               selector, fill.name(), fg.name(QColor::HexArgb),
               Theme::withAlpha(fill, 0.3).name(QColor::HexArgb),
               Theme::withAlpha(fg, 0.45).name(QColor::HexArgb));
}

QString tintedBoxRules(const QString& selector, const QColor& color)
{
    return u"%1 { background: %2; border: 1px solid %3; border-radius: 0.5em; }"_s.arg(
        selector, Theme::withAlpha(color, 0.12).name(QColor::HexArgb),
        Theme::withAlpha(color, 0.55).name(QColor::HexArgb));
}

QList<QColor> cardButtonFills()
{
    return {orange(), red(), green(), Theme::info()};
}

QList<QColor> cardTints()
{
    return {amber(), orange()};
}

// The property naming a card widget's colour in cardListStyleSheet(): "ff9800".
const char* const kFillProperty = "nelvoFill";

QString colourKey(const QColor& color)
{
    return color.name().mid(1);
}

void fillTintedBox(QFrame* box, const QString& text, const QColor& color, const QString& heading)
{
    auto* layout = new QVBoxLayout(box);
    const int pad = Metrics::em(box, 0.5);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(Metrics::em(box, 0.25));
    if (!heading.isEmpty()) {
        layout->addWidget(textLabel(heading, color, box, true));
    }
    layout->addWidget(textLabel(text, Theme::textPrimary(), box));
}
} // namespace

QPushButton* filledButton(const QString& text, const QColor& fill, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(filledButtonRules(u"QPushButton"_s, fill));
    return button;
}

QPushButton* cardButton(const QString& text, const QColor& fill, QWidget* parent)
{
    if (!cardButtonFills().contains(fill)) {
        return filledButton(text, fill, parent);
    }
    auto* button = new QPushButton(text, parent);
    button->setProperty(kFillProperty, colourKey(fill));
    return button;
}

QFrame* cardTintedBox(const QString& text, const QColor& color, QWidget* parent,
                      const QString& heading)
{
    if (!cardTints().contains(color)) {
        return tintedBox(text, color, parent, heading);
    }
    auto* box = new QFrame(parent);
    box->setObjectName(u"tintedBox"_s);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setProperty(kFillProperty, colourKey(color));
    fillTintedBox(box, text, color, heading);
    return box;
}

QFrame* candidateBox(QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(u"candidate"_s);
    box->setAttribute(Qt::WA_StyledBackground);
    return box;
}

QString cardListStyleSheet()
{
    QString sheet = u"#moderationCard { background: %1; border: 1px solid %2; "
                    u"border-radius: 0.8em; }"
                    u"#candidate { background: rgba(255,255,255,10); border: 1px solid "
                    u"rgba(255,255,255,30); border-radius: 0.5em; }"_s.arg(
                        Theme::cardFill().name(), Theme::cardBorder().name(QColor::HexArgb));
    for (const QColor& fill : cardButtonFills()) {
        sheet += filledButtonRules(
            u"QPushButton[%1=\"%2\"]"_s.arg(QLatin1StringView(kFillProperty), colourKey(fill)),
            fill);
    }
    for (const QColor& tint : cardTints()) {
        sheet += tintedBoxRules(
            u"#tintedBox[%1=\"%2\"]"_s.arg(QLatin1StringView(kFillProperty), colourKey(tint)),
            tint);
    }
    return sheet;
}

QFrame* tintedBox(const QString& text, const QColor& color, QWidget* parent, const QString& heading)
{
    auto* box = new QFrame(parent);
    box->setObjectName(u"tintedBox"_s);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(tintedBoxRules(u"#tintedBox"_s, color));
    fillTintedBox(box, text, color, heading);
    return box;
}

void clearLayout(QBoxLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (auto* inner = qobject_cast<QBoxLayout*>(item->layout())) {
            clearLayout(inner);
        }
        delete item;
    }
}

QVBoxLayout* setUpCard(QFrame* card)
{
    card->setObjectName(u"moderationCard"_s);
    card->setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(card);
    const int pad = Metrics::em(card, 0.8);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(Metrics::em(card, 0.35));
    return layout;
}

} // namespace ApprovalWidgets

#include "ui/dialogs.h"
#include "ui/form_field.h"

#include <QIntValidator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <memory>

namespace ApprovalWidgets {

QCoro::Task<std::optional<QString>> askText(QWidget* context, QString title, QString message,
                                            QString label, int lines, QString confirmText,
                                            bool numeric)
{
    auto* dialog = new Dialog(context, title);
    dialog->setMessage(message);
    FormField* field = nullptr;
    std::function<QString()> read;
    if (lines > 1) {
        auto* area = new QPlainTextEdit;
        area->setTabChangesFocus(true);
        const QFontMetrics fm(area->font());
        area->setFixedHeight(fm.lineSpacing() * lines + Metrics::em(area, 0.8));
        field = new FormField(area, label);
        read = [area] { return area->toPlainText(); };
    } else {
        field = new FormField(label);
        QLineEdit* edit = field->lineEdit();
        if (numeric) {
            edit->setInputMethodHints(Qt::ImhDigitsOnly);
        }
        read = [edit] { return edit->text(); };
    }
    dialog->setContent(field);
    // The text is taken while the dialog still exists: it is gone once the await ends.
    auto answer = std::make_shared<std::optional<QString>>();
    dialog->addButton(u"Cancel"_s, Dialog::ButtonRole::Text, QVariant(false));
    dialog->addButton(confirmText, Dialog::ButtonRole::Primary, [dialog, read, answer] {
        *answer = read().trimmed();
        dialog->finish(QVariant(true));
    });
    co_await dialog->exec();
    co_return *answer;
}

} // namespace ApprovalWidgets
