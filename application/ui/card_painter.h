#pragma once

#include "ui/icon_font.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

class QPainter;

// What a painted card shows, as a value: lines top to bottom, each a row of spans (texts,
// icons, pills, action buttons) from left to right. A screen turns its record into one of these;
// CardPainter lays it out for a width and paints it, so a list of any length costs only the
// cards in view. Every text is drawn as plain text.

// How a text fits its width: wrapped over as many lines as it needs, cut to one line with an
// ellipsis, or wrapped over at most `maxLines` lines with the last one cut.
enum class TextFit { Wrap, Elide, Clamp };

struct CardSpan {
    enum class Kind { Text, Icon, Pill, Action };

    Kind kind = Kind::Text;
    // Text and Pill: what is drawn. Action: its name (tooltip and accessible name); a text
    // action draws it as the button's label.
    QString text;
    // Text: its colour. Icon and Action: the glyph's (and a text action's label). Pill: the fill.
    QColor color;
    // Pill: the colour of its text and glyph. Text action: the button's fill (a tint of `color`
    // when invalid).
    QColor ink;
    // Icon, Action, and a Pill's leading glyph (none when 0).
    char16_t glyph = 0;
    TextFit fit = TextFit::Wrap;
    int maxLines = 2;
    bool bold = false;
    // Text and Pill: font size relative to the list's font. Icon and Action: glyph size in em.
    qreal scale = 1.0;
    // Share of the line's width left by the other spans; 0 takes its natural width.
    int stretch = 0;
    // Shown as plain text when the pointer rests on the span.
    QString toolTip;
    // Action: what the list reports when the action is triggered.
    QString key;
    // Room before the span in em, instead of the line's spacing (may be negative).
    std::optional<qreal> gapBeforeEm;
    // Action: drawn as a button with `text` as its label (and `glyph` before it when not 0).
    bool labelled = false;
    // Action: a disabled one is drawn dimmed, takes no click, is skipped by the keyboard and
    // is reported as unavailable to assistive technology, as a disabled push button.
    bool enabled = true;
    // Action: pressed and waiting for its answer (a decision being sent): drawn pressed, takes
    // no press, keeps the keyboard focus and is reported busy to assistive technology.
    bool isBusy = false;
    // Action: what assistive technology reads when the label alone says too little ("Delete
    // draft Smoke on 5th"); `text` when empty.
    QString name;

    bool operator==(const CardSpan&) const = default;

    static CardSpan label(const QString& text, const QColor& color, TextFit fit = TextFit::Wrap);
    static CardSpan icon(Icon glyph, const QColor& color, qreal sizeEm = 1.2);
    static CardSpan pill(const QString& text, const QColor& fill, const QColor& ink,
                         std::optional<Icon> glyph = std::nullopt);
    static CardSpan action(const QString& key, const QString& name, Icon glyph,
                           const QColor& color);
    // An action shown as a text button ("Approve", "Delete"), with an optional glyph before
    // its label. The list reports it like any action.
    static CardSpan button(const QString& key, const QString& label, const QColor& color,
                           std::optional<Icon> glyph = std::nullopt);

    CardSpan& bolded()
    {
        bold = true;
        return *this;
    }
    CardSpan& stretched(int factor = 1)
    {
        stretch = factor;
        return *this;
    }
    CardSpan& clamped(int lines)
    {
        fit = TextFit::Clamp;
        maxLines = lines;
        return *this;
    }
    CardSpan& scaled(qreal factor)
    {
        scale = factor;
        return *this;
    }
    CardSpan& withToolTip(const QString& tip)
    {
        toolTip = tip;
        return *this;
    }
    CardSpan& gapBefore(qreal em)
    {
        gapBeforeEm = em;
        return *this;
    }
    CardSpan& disabled(bool off = true)
    {
        enabled = !off;
        return *this;
    }
    CardSpan& busy(bool on = true)
    {
        isBusy = on;
        return *this;
    }
    CardSpan& named(const QString& accessible)
    {
        name = accessible;
        return *this;
    }
    CardSpan& filled(const QColor& fill)
    {
        ink = fill;
        return *this;
    }
    // An action's name for assistive technology and tests.
    QString actionName() const { return name.isEmpty() ? text : name; }
};

struct CardLine {
    QList<CardSpan> spans;
    // Room between spans, in em.
    qreal spacingEm = 0.4;
    // The spans flow onto as many rows as they need, each at its own width (a row of chips),
    // instead of sharing one row's width.
    bool wraps = false;

    bool operator==(const CardLine&) const = default;
};

// Where a card sits in the list's width: across all of it, or against one edge, as wide as
// its longest line needs (a chat bubble).
enum class CardPlacement { Fill, Left, Right };

struct PaintedCard {
    QList<CardLine> lines;
    // The card's name for assistive technology; the card's texts in order when empty.
    QString accessibleName;
    QColor fill = QColor(0xFF0B1018);
    QColor border = QColor(255, 255, 255, 31);
    qreal radiusEm = 0.7;
    qreal paddingEm = 0.75;
    qreal lineSpacingEm = 0.25;
    // Opens on a click or Enter (the list reports it as activated).
    bool clickable = true;
    CardPlacement placement = CardPlacement::Fill;
    // Left and Right: the widest the card grows, as a share of the list's width and in em (0:
    // no limit in em); the narrowest, in em. Its texts wrap inside that width.
    qreal maxWidthShare = 0.78;
    qreal maxWidthEm = 0;
    qreal minWidthEm = 4;

    bool operator==(const PaintedCard&) const = default;

    void addLine(QList<CardSpan> spans, qreal spacingEm = 0.4)
    {
        lines.append(CardLine{std::move(spans), spacingEm});
    }
    // A line whose spans wrap onto further rows where the card is too narrow for them.
    void addWrappingLine(QList<CardSpan> spans, qreal spacingEm = 0.4)
    {
        lines.append(CardLine{std::move(spans), spacingEm, true});
    }
};

// One span as laid out: where it is in the card and the lines of text it draws.
struct LaidSpan {
    int line = 0;
    int span = 0;
    CardSpan::Kind kind = CardSpan::Kind::Text;
    QRectF rect;
    // The text lines as drawn (wrapped, cut), top to bottom.
    QStringList lines;
    // The whole text as drawn: the text itself when it fits, else what the cut lines show.
    QString shown;
};

struct CardLayout {
    // The width the card was laid out in (the list's), the card's own width and where it
    // starts within that room.
    int room = 0;
    int left = 0;
    int width = 0;
    int height = 0;
    // In reading order: line by line, left to right.
    QList<LaidSpan> spans;
    // Indexes into `spans` of the action buttons, in reading order.
    QList<int> actions;

    const CardSpan& actionOf(const PaintedCard& card, int action) const
    {
        return spanOf(card, actions[action]);
    }

    const CardSpan& spanOf(const PaintedCard& card, int laid) const
    {
        const LaidSpan& at = spans[laid];
        return card.lines[at.line].spans[at.span];
    }
};

// How a card is drawn at this moment.
struct CardPaintState {
    // Index into CardLayout::actions, or -1.
    int hoveredAction = -1;
    int pressedAction = -1;
    int focusedAction = -1;
    // The ring goes around the whole card (it is current and the list has the focus).
    bool cardFocused = false;
    bool hovered = false;
};

namespace CardPainter {
// Lays the card out in a width (the list's), with `font` as the list's font. Spans are placed
// from the card's own top-left corner; `left` says where the card starts in that width.
CardLayout layOut(const PaintedCard& card, int width, const QFont& font);
// Paints the card at its layout with its own top-left corner at the painter's origin.
void paint(QPainter& painter, const PaintedCard& card, const CardLayout& layout, const QFont& font,
           const CardPaintState& state = {});
// The card's texts as drawn, in reading order (texts and pills).
QStringList texts(const PaintedCard& card, const CardLayout& layout);
// The name assistive technology reads for the card.
QString accessibleName(const PaintedCard& card);
// The laid-out span under a point of the card, or -1.
int spanAt(const CardLayout& layout, QPointF at);
// The index into CardLayout::actions of the action under a point, or -1 (a disabled action
// under the point is returned too: it still takes the click, to do nothing).
int actionAt(const CardLayout& layout, QPointF at);
// The enabled action after (`step` 1) or before (-1) `from` (-1: the card itself), or -1
// when there is none.
int nextEnabledAction(const PaintedCard& card, const CardLayout& layout, int from, int step);
} // namespace CardPainter
