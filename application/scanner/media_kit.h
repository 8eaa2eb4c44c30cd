#pragma once

// The small widget kit the scanner screen's panels and sheets share, so that its boxes, buttons
// and labels look alike everywhere on the screen.
#include <QColor>
#include <QString>

class QFrame;
class QLabel;
class ProgressButton;
class QPushButton;
class QWidget;

namespace MediaUi {
// The rules of the kit's widgets, set once on the box that holds them (a panel, a sheet); a
// widget of the kit outside one is drawn by the program's style.
QString styleSheet();
// A faintly tinted, outlined box with a bold title, an optional trailing element and the body.
QFrame* panel(const QString& title, QWidget* body, QWidget* trailing = nullptr);
// A button filling its cell; outlined unless prominent.
QPushButton* compactButton(const QString& label, const QColor& color = {}, bool prominent = false);
// The same for a button whose press sends a request (a queue control): busy until its answer.
ProgressButton* compactSendingButton(const QString& label, const QColor& color = {},
                                     bool prominent = false);
// "Tone Detected" in an orange pill; hidden unless the call carries tones.
QWidget* toneBadge();
// A tinted, outlined notice in the colour given.
QLabel* noticeLabel(const QColor& color);
// A tinted box with a small label above the value.
QWidget* metaChip(const QString& label, QLabel** value);
QColor orange();
QColor green();
} // namespace MediaUi
