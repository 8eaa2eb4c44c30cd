#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The kit's three labels for text that may not fit. All three show plain text only (a server's
// text is never read as markup), break a line only at a newline (a line separator in it would
// start a line that reads as the program's own) and drop direction controls (which would draw
// "sub1<RLO>5repus" as "sub1super5"), and each is a QLabel so that what it draws is its text().
//
// - WrappedLabel: every line of the text, wrapped at the width it gets.
// - ElidedLabel: one line, the end cut with "…" when the text is wider than the label.
// - ClampedLabel: wrapped, but at most a number of lines, the last one cut with "…".
//
// The elided and clamped labels keep the whole text in fullText() and set it with their own
// setText(); text() is the cut text exactly as drawn. Call setText() through the kit type:
// QLabel::setText() would only change the drawn text until the next resize.
//
// textLabel() is the plain text of a card or a page in a colour: a WrappedLabel, so that a card
// grows by the lines its text takes at the card's width.

// A word-wrapped plain-text label that remembers its height for the last few widths it was asked
// about: a long list of cards asks every label again on each change of the list, at more than
// one width, and laying a text out is what costs.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(QWidget* parent = nullptr);
    explicit WrappedLabel(const QString& text, QWidget* parent = nullptr);

    // The text as the kit draws a server's text (PlainText::shown): a newline its only line
    // break, no direction control. A text set through QLabel::setText (the label held as a
    // QLabel*) is shaped so where it is first measured or drawn.
    void setText(const QString& text);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    static constexpr int kSlots = 4;
    void forget() const;
    void shapeText() const;

    mutable QString m_shapedText;

    mutable QString m_measuredText;
    mutable bool m_measuredWrap = false;
    mutable int m_measuredMargin = 0;
    mutable int m_measuredIndent = -1;
    mutable int m_next = 0;
    mutable std::array<int, kSlots> m_widths{-1, -1, -1, -1};
    mutable std::array<int, kSlots> m_heights{};
};

// How a plain-text label is drawn: its colour (the palette's text colour when unset), its size
// against the body text, its weight, and whether it wraps (a WrappedLabel) or keeps one line.
struct LabelLook {
    std::optional<QColor> color;
    qreal scale = 1.0;
    QFont::Weight weight = QFont::Normal;
    bool wrap = true;
};
// The one way a screen makes a label of plain text; the areas' label helpers only name looks.
// Without a look it is the body's text: the palette's colour, wrapping.
QLabel* textLabel(const QString& text, QWidget* parent = nullptr, const LabelLook& look = {});
// A WrappedLabel of `text` drawn in `color`, bold when asked.
WrappedLabel* textLabel(const QString& text, const QColor& color, QWidget* parent,
                        bool bold = false);
// Draws a label's text in `color`, bold when asked (as textLabel() draws its own).
void setLabelLook(QLabel* label, const QColor& color, bool bold = false);
// Sets a text that may carry a server's words (a failure) on a label that draws every line: at
// most kShownFailureLength characters of it, and the whole text in the tooltip when it is cut. A
// ClampedLabel with its full-text tooltip needs none of this.
void setBoundedText(QLabel* label, const QString& text);

// One line of plain text that gives up width before its neighbours do and then ends in "…".
// Its size hint is the whole text's width; its minimum is about three characters.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The whole text; the label draws as much of it as fits.
    void setText(const QString& text);
    QString fullText() const { return m_full; }
    // A plain-text tooltip of the whole text, kept in step with setText().
    void setFullTextToolTip(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recut();

    QString m_full;
    QString m_flat;
    bool m_toolTip = false;
};

// Plain text wrapped at its width and cut after `maxLines` lines, the last one ending in "…" when
// the text goes on. Its height for a width is the height of the lines it draws there, so a short
// text leaves no blank line under it (unless setReservesAllLines(true), for rows that line up).
// Line breaks in the text count as spaces: the promise is at most `maxLines` lines.
class ClampedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClampedLabel(int maxLines, QWidget* parent = nullptr);
    ClampedLabel(const QString& text, int maxLines, QWidget* parent = nullptr);

    // The whole text; the label draws as much of it as fits in its lines.
    void setText(const QString& text);
    QString fullText() const { return m_full; }
    int maxLines() const { return m_maxLines; }
    // A plain-text tooltip of the whole text, kept in step with setText().
    void setFullTextToolTip(bool on);
    // As tall as `maxLines` lines whatever the text.
    void setReservesAllLines(bool on);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    static constexpr int kSlots = 4;
    // The lines drawn when the text has `width` pixels; none for no width.
    const QStringList& linesAt(int width) const;
    int textWidthFor(int widgetWidth) const;
    void forget() const;
    void recut();

    QString m_full;
    QString m_flat;
    int m_maxLines;
    bool m_toolTip = false;
    bool m_reserve = false;
    mutable int m_next = 0;
    mutable std::array<int, kSlots> m_widths{-1, -1, -1, -1};
    mutable std::array<QStringList, kSlots> m_lines{};
};
