/*
 * Builds the small widgets that the moderation screens share: fixed colours, a one-line label that
 * elides, a filled button, and a dialog that asks for one text. The colour and widget helpers keep
 * no state, and the widgets they return belong to the parent passed in. The dialog is a coroutine:
 * it builds its field, waits for the dialog to close, and returns the trimmed text or nothing.
 * Callers must therefore expect the screen behind it to be gone when they resume.
 */
#include "admin/approvals_widgets.h"

#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/progress_button.h"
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

QLabel* elidedLabel(const QString& text, const QColor& color, QWidget* parent, bool bold)
{
    auto* label = new ElidedLabel(text, parent);
    label->setFullTextToolTip(true);
    setLabelLook(label, color, bold);
    return label;
}

namespace {
// The rules of a filled button, for the buttons that `selector` picks.
QString filledButtonRules(const QString& selector, const QColor& fill)
{
    const QColor fg = Theme::onColor(fill);
    // The five values are filled in by one call, and %1 serves both rules. A disabled button keeps
    // its hue but fades: the fill to 0.3 opacity and the text to 0.45.
    return u"%1 { background: %2; color: %3; border: none; border-radius: 0.4em; "
           u"padding: 0.45em 1em; font-weight: 700; }"
           u"%1:disabled { background: %4; color: %5; }"_s.arg(
               selector, fill.name(), fg.name(QColor::HexArgb),
               Theme::withAlpha(fill, 0.3).name(QColor::HexArgb),
               Theme::withAlpha(fg, 0.45).name(QColor::HexArgb));
}

} // namespace

ProgressButton* filledButton(const QString& text, const QColor& fill, QWidget* parent)
{
    auto* button = new ProgressButton(text, parent);
    button->setStyleSheet(filledButtonRules(u"QPushButton"_s, fill));
    return button;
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
        // Without this, Tab would type a tab character and the keyboard could not move on to the
        // buttons.
        area->setTabChangesFocus(true);
        const QFontMetrics fm(area->font());
        area->setFixedHeight(fm.lineSpacing() * lines + Metrics::em(area, 0.8));
        field = new FormField(area, label);
        read = [area] { return area->toPlainText(); };
    } else {
        field = new FormField(label);
        QLineEdit* edit = field->lineEdit();
        if (numeric) {
            // Only a hint for on-screen keyboards: letters can still be typed or pasted, so the
            // caller has to parse the text.
            edit->setInputMethodHints(Qt::ImhDigitsOnly);
        }
        read = [edit] { return edit->text(); };
    }
    dialog->setContent(field);
    // The text is taken while the dialog still exists: it is gone once the await ends.
    auto answer = std::make_shared<std::optional<QString>>();
    dialog->addButton(u"Cancel"_s, Dialog::ButtonRole::Text, QVariant(false));
    // The answer is stored before finish(), so it is there when the await resumes. Cancel stores
    // nothing, and the caller gets no value.
    dialog->addButton(confirmText, Dialog::ButtonRole::Primary, [dialog, read, answer] {
        *answer = read().trimmed();
        dialog->finish(QVariant(true));
    });
    co_await dialog->exec();
    co_return *answer;
}

} // namespace ApprovalWidgets
