#pragma once

#include "ui/icon_font.h"

#include <QFrame>

class ClampedLabel;
class IconLabel;

// A message strip: an icon and plain text in the colour of its kind. The icon sits on a solid
// disc of that colour, its glyph in black or white (whichever reads better on it), so it stays
// visible whatever the tinted box lies on.
class Banner : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Error, Warning, Success, Info };

    explicit Banner(Kind kind, const QString& text = {}, QWidget* parent = nullptr);

    void setKind(Kind kind);
    Kind kind() const { return m_kind; }
    // The whole text; the banner draws at most kMaxLines lines of it.
    void setText(const QString& text);
    QString text() const;
    static constexpr int kMaxLines = 4;
    // The colour of a kind, also used for its border and the icon's disc.
    static QColor colorFor(Kind kind);
    static Icon iconFor(Kind kind);
    IconLabel* iconLabel() const { return m_icon; }

private:
    void restyle();

    Kind m_kind;
    IconLabel* m_icon = nullptr;
    ClampedLabel* m_label = nullptr;
};
