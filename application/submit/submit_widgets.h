#pragma once

#include <QFrame>
#include <QString>

class QLabel;

// Small pieces the submit screen's facets share.
namespace SubmitWidgets {

// A full-width card with an orange outline showing a plain text.
QFrame* warnCard(const QString& text, QWidget* parent = nullptr);
// A caption in the facets' secondary style.
QLabel* caption(const QString& text, QWidget* parent = nullptr);
// A plain-text label that wraps.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

} // namespace SubmitWidgets
