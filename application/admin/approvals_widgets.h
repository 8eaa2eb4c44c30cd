#pragma once

#include <QColor>
#include <QString>

class QLabel;
class ProgressButton;
class QWidget;

// Pieces shared by the moderation screens. Every text a server sent is shown as plain text.
namespace ApprovalWidgets {
QColor orange();
QColor red();
QColor green();
QColor amber();
// One line, cut with "…" when it does not fit.
QLabel* elidedLabel(const QString& text, const QColor& color, QWidget* parent, bool bold = false);
// A button filled with a colour, its text black or white (whichever reads better on it).
ProgressButton* filledButton(const QString& text, const QColor& fill, QWidget* parent);
} // namespace ApprovalWidgets

#include <QCoroTask>
#include <optional>

namespace ApprovalWidgets {
// A dialog with one text field and the buttons "Cancel" and `confirmText`. The field's text,
// trimmed, when the dialog closes with the confirm button; none when it closes any other way.
// `lines` above 1 gives a text area of that many lines.
QCoro::Task<std::optional<QString>> askText(QWidget* context, QString title, QString message,
                                            QString label, int lines, QString confirmText,
                                            bool numeric = false);
} // namespace ApprovalWidgets
