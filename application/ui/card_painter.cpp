#include "ui/card_painter.h"

#include "platform/plain_text.h"
#include "ui/kit_accessibility.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

CardSpan CardSpan::label(const QString& text, const QColor& color, TextFit fit)
{
    CardSpan span;
    span.kind = Kind::Text;
    span.text = text;
    span.color = color;
    span.fit = fit;
    return span;
}

CardSpan CardSpan::icon(Icon glyph, const QColor& color, qreal sizeEm)
{
    CardSpan span;
    span.kind = Kind::Icon;
    span.glyph = char16_t(glyph);
    span.color = color;
    span.scale = sizeEm;
    return span;
}

CardSpan CardSpan::pill(const QString& text, const QColor& fill, const QColor& ink,
                        std::optional<Icon> glyph)
{
    CardSpan span;
    span.kind = Kind::Pill;
    span.text = text;
    span.color = fill;
    span.ink = ink;
    span.glyph = glyph ? char16_t(*glyph) : char16_t(0);
    span.bold = true;
    span.fit = TextFit::Elide;
    return span;
}

CardSpan CardSpan::action(const QString& key, const QString& name, Icon glyph, const QColor& color)
{
    CardSpan span;
    span.kind = Kind::Action;
    span.key = key;
    span.text = name;
    span.glyph = char16_t(glyph);
    span.color = color;
    span.scale = 1.2;
    return span;
}

CardSpan CardSpan::button(const QString& key, const QString& label, const QColor& color,
                          std::optional<Icon> glyph)
{
    CardSpan span;
    span.kind = Kind::Action;
    span.key = key;
    span.text = label;
    span.color = color;
    span.glyph = glyph ? char16_t(*glyph) : char16_t(0);
    span.labelled = true;
    span.bold = true;
    span.fit = TextFit::Elide;
    return span;
}

namespace {

// A text button's room around its label and glyph, in em.
constexpr qreal kButtonPadEm = 0.6;
constexpr qreal kButtonGlyphGapEm = 0.3;
constexpr qreal kDisabledOpacity = 0.38;

QFont textFont(const QFont& base, const CardSpan& span)
{
    QFont font = base;
    if (span.scale != 1.0) {
        font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() * span.scale
                                                 : base.pixelSize() * span.scale);
    }
    if (span.bold) {
        font.setWeight(QFont::Bold);
    }
    return font;
}

// The glyph's pixel size, as the icon labels beside texts size theirs.
int glyphPx(qreal em, qreal sizeEm)
{
    return qMax(1, qRound(em * sizeEm * 0.8));
}

// A server's text on one line: none of its line breaks (U+2029 and the rest included) starts one,
// and no direction control turns its words around.
QString oneLine(const QString& text)
{
    return PlainText::shownOnOneLine(text);
}

// Pills' and buttons' labels repeat from card to card ("Play", a status), and a label with a
// colour emoji cost a picture decoded on every measure and every paint: Qt keeps no glyph
// advances for a bitmap font. Each label is measured and shaped once per font, per thread.
void forgetLabels();

class LabelCache {
public:
    qreal width(const QFont& font, const QString& text) { return entry(font, text).width; }
    // Also when the application object goes: a later one is told again.
    void clear()
    {
        m_entries.clear();
        m_forgetting = false;
    }
    // Drawn vertically centred in `box` from its left edge, as Qt centres a line of text.
    void draw(QPainter& painter, const QRectF& box, const QString& text)
    {
        Entry& shaped = entry(painter.font(), text);
        if (!shaped.prepared) {
            if (!m_forgetting) {
                qAddPostRoutine(forgetLabels);
                m_forgetting = true;
            }
            shaped.text.setText(text);
            shaped.text.setTextFormat(Qt::PlainText);
            shaped.text.setPerformanceHint(QStaticText::AggressiveCaching);
            shaped.text.prepare(QTransform(), painter.font());
            shaped.prepared = true;
        }
        painter.drawStaticText(QPointF(box.left(), box.top() + (box.height() - shaped.height) / 2),
                               shaped.text);
    }

private:
    struct Entry {
        qreal width = 0;
        qreal height = 0;
        bool prepared = false;
        QStaticText text;
    };
    Entry& entry(const QFont& font, const QString& text)
    {
        const QString key = font.key() + QChar(0) + text;
        auto found = m_entries.find(key);
        if (found == m_entries.end()) {
            if (m_entries.size() >= kMostLabels) {
                m_entries.clear();
            }
            Entry made;
            const QFontMetricsF fm(font);
            made.width = fm.horizontalAdvance(text);
            made.height = fm.height();
            found = m_entries.insert(key, std::move(made));
        }
        return *found;
    }
    static constexpr qsizetype kMostLabels = 1024;
    QHash<QString, Entry> m_entries;
    bool m_forgetting = false;
};

LabelCache& labels()
{
    thread_local LabelCache cache;
    return cache;
}

// Shaped labels hold the font engines they were shaped with; they go with the application
// object, before the fonts do.
void forgetLabels()
{
    labels().clear();
}

// A pill's or button's label on one line at `width`, cut with an ellipsis when it does not fit.
QStringList elideLabel(const QString& text, const QFont& font, qreal width, QString* shown)
{
    QString line = oneLine(text);
    if (labels().width(font, line) > width) {
        line = QFontMetricsF(font).elidedText(line, Qt::ElideRight, width);
    }
    *shown = line;
    return {line};
}

// The lines a text takes at `width`: every line when wrapping, at most `maxLines` (the last
// one cut with an ellipsis) when clamping. `shown` gets the text as drawn.
QStringList wrap(const QString& written, const QFont& font, qreal width, TextFit fit, int maxLines,
                 QString* shown)
{
    const QFontMetricsF fm(font);
    if (fit == TextFit::Elide) {
        const QString line = fm.elidedText(oneLine(written), Qt::ElideRight, width);
        *shown = line;
        return {line};
    }
    // Only a newline breaks a wrapped text: a U+2028 in a chat message would otherwise start a
    // line of its own under the sender's name, looking like one the program wrote. A direction
    // override would draw "sub1<RLO>5repus" as "sub1super5".
    const QString text = PlainText::shown(written);
    QString prepared = text;
    prepared.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    QList<QPair<int, int>> ranges;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    QStringList lines;
    const bool cut = fit == TextFit::Clamp && maxLines > 0 && ranges.size() > maxLines;
    const int count = cut ? maxLines : int(ranges.size());
    for (int i = 0; i < count; ++i) {
        QString line = text.mid(ranges[i].first, ranges[i].second);
        if (cut && i == count - 1) {
            // The rest did not fit on one line, so this cut always ends with the ellipsis.
            line = fm.elidedText(oneLine(text.mid(ranges[i].first)), Qt::ElideRight, width);
        }
        while (!line.isEmpty() && (line.back() == u'\n' || line.back() == QChar::LineSeparator)) {
            line.chop(1);
        }
        lines.append(line);
    }
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    if (cut) {
        QStringList trimmed;
        for (const QString& line : lines) {
            trimmed.append(line.trimmed());
        }
        *shown = trimmed.join(u' ');
    } else {
        *shown = text;
    }
    return lines;
}

struct Measure {
    qreal em = 0;
    qreal lineSpacing = 0;
};

// The size a span wants when not stretched.
qreal naturalWidth(const CardSpan& span, const QFont& base, qreal em)
{
    switch (span.kind) {
    case CardSpan::Kind::Icon: {
        const int px = glyphPx(em, span.scale);
        return px + px / 4;
    }
    case CardSpan::Kind::Action: {
        if (!span.labelled) {
            return std::ceil(glyphPx(em, span.scale) + em * 0.7);
        }
        qreal width =
            labels().width(textFont(base, span), oneLine(span.text)) + em * 2 * kButtonPadEm;
        if (span.glyph) {
            width += glyphPx(em, 1.0) + em * kButtonGlyphGapEm;
        }
        return std::ceil(width);
    }
    case CardSpan::Kind::Pill: {
        qreal width = labels().width(textFont(base, span), oneLine(span.text)) + em * 1.1;
        if (span.glyph) {
            width += glyphPx(em, 1.0) + em * 0.2;
        }
        return std::ceil(width);
    }
    case CardSpan::Kind::Text:
        break;
    }
    // Measured as it is drawn: a separator that breaks no line there takes its width here too.
    const QFontMetricsF fm(textFont(base, span));
    const QString drawn =
        span.fit == TextFit::Elide ? oneLine(span.text) : PlainText::shown(span.text);
    qreal widest = 0;
    for (const QString& part : drawn.split(u'\n')) {
        widest = std::max(widest, fm.horizontalAdvance(part));
    }
    return std::ceil(widest);
}

// A rectangle filled in bands: Qt's raster engine hands a fill of more than about a hundred
// lines to its thread pool and waits for it, and on a machine where waking a thread is slow (a
// virtual machine) the cards' boxes then cost more than all their text.
void fillInBands(QPainter& painter, const QRect& rect, const QColor& color)
{
    constexpr int band = 32;
    for (int y = rect.top(); y <= rect.bottom(); y += band) {
        painter.fillRect(QRect(rect.left(), y, rect.width(), std::min(band, rect.bottom() - y + 1)),
                         color);
    }
}

// The card's rounded box, as an antialiased rounded rectangle through the middle of its outer
// pixels filled with `fill` and outlined with a one-pixel `border`. Drawn in pieces that each stay
// under the raster engine's threaded size: the four corners as that shape clipped to them, the
// straight parts as plain rectangles; along the straight edges the outline lies over the fill's
// half-covered outer pixels, as it does on the whole shape.
void paintBox(QPainter& painter, QSize size, qreal radius, const QColor& fill, const QColor& border)
{
    const QRectF box = QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    const bool outlined = border.alpha() > 0;
    const auto shape = [&] {
        painter.fillPath(path, fill);
        if (outlined) {
            painter.setPen(QPen(border, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(path);
        }
    };
    const int w = size.width();
    const int h = size.height();
    const int k = int(std::ceil(radius + 1));
    if (2 * k >= w || 2 * k >= h) {
        shape();
        return;
    }
    for (const QRect& corner : {QRect(0, 0, k, k), QRect(w - k, 0, k, k), QRect(0, h - k, k, k),
                                QRect(w - k, h - k, k, k)}) {
        painter.save();
        painter.setClipRect(corner, Qt::IntersectClip);
        shape();
        painter.restore();
    }
    // Without antialiasing a rectangle on whole pixels is a plain memory fill.
    painter.setRenderHint(QPainter::Antialiasing, false);
    fillInBands(painter, QRect(1, k, w - 2, h - 2 * k), fill);
    fillInBands(painter, QRect(k, 1, w - 2 * k, k - 1), fill);
    fillInBands(painter, QRect(k, h - k, w - 2 * k, k - 1), fill);
    QColor halfFill = fill;
    halfFill.setAlphaF(fill.alphaF() / 2);
    for (const QRect& edge : {QRect(0, k, 1, h - 2 * k), QRect(w - 1, k, 1, h - 2 * k),
                              QRect(k, 0, w - 2 * k, 1), QRect(k, h - 1, w - 2 * k, 1)}) {
        fillInBands(painter, edge, halfFill);
        if (outlined) {
            fillInBands(painter, edge, border);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
}

} // namespace

namespace CardPainter {

CardLayout layOut(const PaintedCard& card, int room, const QFont& font)
{
    CardLayout out;
    out.room = room;
    const QFontMetricsF baseMetrics(font);
    const qreal em = baseMetrics.height();
    const qreal pad = std::round(em * card.paddingEm);
    int width = room;
    if (card.placement != CardPlacement::Fill) {
        // As wide as its widest line wants, within its limits; the texts wrap inside.
        qreal natural = 0;
        for (const CardLine& line : card.lines) {
            qreal sum = 0;
            for (int i = 0; i < line.spans.size(); ++i) {
                const CardSpan& span = line.spans[i];
                if (i > 0 || span.gapBeforeEm) {
                    sum += std::round(em * span.gapBeforeEm.value_or(i > 0 ? line.spacingEm : 0));
                }
                sum += naturalWidth(span, font, em);
            }
            natural = std::max(natural, sum);
        }
        qreal limit = room * card.maxWidthShare;
        if (card.maxWidthEm > 0) {
            limit = std::min(limit, em * card.maxWidthEm);
        }
        const qreal wanted = std::min(natural + 2 * pad, limit);
        width = std::min(room, int(std::ceil(std::max(wanted, em * card.minWidthEm))));
        out.left = card.placement == CardPlacement::Right ? room - width : 0;
    }
    out.width = width;
    const qreal padV = std::round(pad * 2 / 3);
    const qreal inner = std::max<qreal>(1, width - 2 * pad);
    // A span laid out at a width: the lines it draws and its height.
    const auto fit = [&](const CardSpan& span, qreal spanWidth, LaidSpan& at) -> qreal {
        switch (span.kind) {
        case CardSpan::Kind::Icon: {
            const int px = glyphPx(em, span.scale);
            return px + px / 4;
        }
        case CardSpan::Kind::Action: {
            if (!span.labelled) {
                return spanWidth;
            }
            const QFont labelFont = textFont(font, span);
            const qreal textWidth = spanWidth - em * 2 * kButtonPadEm -
                                    (span.glyph ? glyphPx(em, 1.0) + em * kButtonGlyphGapEm : 0);
            at.lines =
                elideLabel(span.text, labelFont, std::max<qreal>(1, textWidth + 1), &at.shown);
            return std::ceil(QFontMetricsF(labelFont).height() + em * 0.7);
        }
        case CardSpan::Kind::Pill: {
            const QFont pillFont = textFont(font, span);
            const qreal textWidth =
                spanWidth - em * 1.1 - (span.glyph ? glyphPx(em, 1.0) + em * 0.2 : 0);
            at.lines =
                elideLabel(span.text, pillFont, std::max<qreal>(1, textWidth + 1), &at.shown);
            return std::ceil(QFontMetricsF(pillFont).height() * 1.35);
        }
        case CardSpan::Kind::Text: {
            const QFont spanFont = textFont(font, span);
            const QFontMetricsF fm(spanFont);
            at.lines = wrap(span.text, spanFont, std::max<qreal>(1, spanWidth), span.fit,
                            span.maxLines, &at.shown);
            return std::ceil(fm.lineSpacing() * (at.lines.size() - 1) + fm.height());
        }
        }
        return 0;
    };
    qreal y = padV;
    bool firstLine = true;
    for (int li = 0; li < card.lines.size(); ++li) {
        const CardLine& line = card.lines[li];
        if (line.spans.isEmpty()) {
            continue;
        }
        if (!firstLine) {
            y += std::round(em * card.lineSpacingEm);
        }
        firstLine = false;
        const int n = int(line.spans.size());
        if (line.wraps) {
            // Each span at its own width, as many on a row as fit, the rest on rows below.
            qreal x = pad;
            qreal rowHeight = 0;
            QList<LaidSpan> row;
            const auto endRow = [&] {
                for (LaidSpan& at : row) {
                    at.rect.moveTop(y + std::round((rowHeight - at.rect.height()) / 2));
                    if (at.kind == CardSpan::Kind::Action) {
                        out.actions.append(int(out.spans.size()));
                    }
                    out.spans.append(at);
                }
                row.clear();
                y += rowHeight;
                rowHeight = 0;
                x = pad;
            };
            for (int i = 0; i < n; ++i) {
                const CardSpan& span = line.spans[i];
                const qreal gap = std::round(em * span.gapBeforeEm.value_or(line.spacingEm));
                const qreal spanWidth = std::min(naturalWidth(span, font, em), inner);
                if (!row.isEmpty() && x + gap + spanWidth > pad + inner) {
                    endRow();
                    y += std::round(em * card.lineSpacingEm);
                }
                if (!row.isEmpty()) {
                    x += gap;
                }
                LaidSpan at;
                at.line = li;
                at.span = i;
                at.kind = span.kind;
                const qreal height = fit(span, spanWidth, at);
                at.rect = QRectF(x, 0, spanWidth, height);
                rowHeight = std::max(rowHeight, height);
                x += spanWidth;
                row.append(at);
            }
            endRow();
            continue;
        }
        QList<qreal> widths(n, 0);
        QList<qreal> gaps(n, 0);
        qreal fixed = 0;
        int stretchTotal = 0;
        for (int i = 0; i < n; ++i) {
            const CardSpan& span = line.spans[i];
            if (i > 0 || span.gapBeforeEm) {
                gaps[i] = std::round(em * span.gapBeforeEm.value_or(i > 0 ? line.spacingEm : 0));
            }
            fixed += gaps[i];
            if (span.stretch > 0) {
                stretchTotal += span.stretch;
            } else {
                widths[i] = naturalWidth(span, font, em);
                fixed += widths[i];
            }
        }
        qreal left = std::max<qreal>(0, inner - fixed);
        if (stretchTotal == 0 && fixed > inner) {
            // Nothing stretches and the line is too wide: the texts give up the room.
            qreal over = fixed - inner;
            for (int i = n - 1; i >= 0 && over > 0; --i) {
                if (line.spans[i].kind == CardSpan::Kind::Text) {
                    const qreal give = std::min(over, widths[i] - em);
                    if (give > 0) {
                        widths[i] -= give;
                        over -= give;
                    }
                }
            }
        }
        for (int i = 0; i < n; ++i) {
            if (line.spans[i].stretch > 0) {
                widths[i] = std::floor(left * line.spans[i].stretch / stretchTotal);
            }
        }
        QList<LaidSpan> laid(n);
        qreal lineHeight = 0;
        for (int i = 0; i < n; ++i) {
            const CardSpan& span = line.spans[i];
            LaidSpan& at = laid[i];
            at.line = li;
            at.span = i;
            at.kind = span.kind;
            const qreal height = fit(span, widths[i], at);
            at.rect = QRectF(0, 0, widths[i], height);
            lineHeight = std::max(lineHeight, height);
        }
        qreal x = pad;
        for (int i = 0; i < n; ++i) {
            x += gaps[i];
            LaidSpan& at = laid[i];
            at.rect.moveTo(x, y + std::round((lineHeight - at.rect.height()) / 2));
            x += widths[i];
            if (at.kind == CardSpan::Kind::Action) {
                out.actions.append(int(out.spans.size()));
            }
            out.spans.append(at);
        }
        y += lineHeight;
    }
    out.height = int(std::ceil(y + padV));
    return out;
}

void paint(QPainter& painter, const PaintedCard& card, const CardLayout& layout, const QFont& font,
           const CardPaintState& state)
{
    const qreal em = QFontMetricsF(font).height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = em * card.radiusEm;
    const QRectF box = QRectF(0, 0, layout.width, layout.height).adjusted(0.5, 0.5, -0.5, -0.5);
    paintBox(painter, QSize(layout.width, layout.height), radius, card.fill, card.border);
    for (int i = 0; i < layout.spans.size(); ++i) {
        const LaidSpan& at = layout.spans[i];
        const CardSpan& span = layout.spanOf(card, i);
        switch (span.kind) {
        case CardSpan::Kind::Text: {
            const QFont spanFont = textFont(font, span);
            const QFontMetricsF fm(spanFont);
            painter.setFont(spanFont);
            painter.setPen(span.color);
            qreal baseline = at.rect.top() + fm.ascent();
            for (const QString& line : at.lines) {
                painter.drawText(QPointF(at.rect.left(), baseline), line);
                baseline += fm.lineSpacing();
            }
            break;
        }
        case CardSpan::Kind::Icon:
            painter.setFont(IconFont::font(glyphPx(em, span.scale)));
            painter.setPen(span.color);
            painter.drawText(at.rect, Qt::AlignCenter, QString(QChar(span.glyph)));
            break;
        case CardSpan::Kind::Pill: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(span.color);
            const qreal r = at.rect.height() / 2;
            painter.drawRoundedRect(at.rect, r, r);
            qreal x = at.rect.left() + em * 0.55;
            painter.setPen(span.ink);
            if (span.glyph) {
                const int px = glyphPx(em, 1.0);
                painter.setFont(IconFont::font(px));
                painter.drawText(QRectF(x, at.rect.top(), px, at.rect.height()), Qt::AlignCenter,
                                 QString(QChar(span.glyph)));
                x += px + em * 0.2;
            }
            painter.setFont(textFont(font, span));
            labels().draw(painter, QRectF(x, at.rect.top(), at.rect.right() - x, at.rect.height()),
                          at.lines.value(0));
            break;
        }
        case CardSpan::Kind::Action: {
            const int index = int(layout.actions.indexOf(i));
            const qreal r = em * 0.3;
            painter.save();
            if (!span.enabled) {
                painter.setOpacity(kDisabledOpacity);
            }
            if (span.labelled) {
                // A text button: its fill, lighter under the pointer, lighter still pressed.
                QColor fill = span.ink;
                if (!fill.isValid()) {
                    fill = span.color;
                    fill.setAlphaF(0.16);
                }
                painter.setPen(Qt::NoPen);
                painter.setBrush(fill);
                painter.drawRoundedRect(at.rect, r, r);
            }
            if (span.enabled &&
                (span.isBusy || index == state.pressedAction || index == state.hoveredAction)) {
                painter.setPen(Qt::NoPen);
                const bool pressed = span.isBusy || index == state.pressedAction;
                painter.setBrush(QColor(255, 255, 255, pressed ? 48 : 24));
                painter.drawRoundedRect(at.rect, r, r);
            }
            painter.setPen(span.color);
            if (span.labelled) {
                const QFont labelFont = textFont(font, span);
                const qreal textWidth = labels().width(labelFont, at.shown);
                const int px = glyphPx(em, 1.0);
                const qreal content = textWidth + (span.glyph ? px + em * kButtonGlyphGapEm : 0);
                qreal x = at.rect.left() +
                          std::max<qreal>(em * kButtonPadEm, (at.rect.width() - content) / 2);
                if (span.glyph) {
                    painter.setFont(IconFont::font(px));
                    painter.drawText(QRectF(x, at.rect.top(), px, at.rect.height()),
                                     Qt::AlignCenter, QString(QChar(span.glyph)));
                    x += px + em * kButtonGlyphGapEm;
                }
                painter.setFont(labelFont);
                labels().draw(painter,
                              QRectF(x, at.rect.top(), at.rect.right() - x, at.rect.height()),
                              at.lines.value(0));
            } else {
                painter.setFont(IconFont::font(glyphPx(em, span.scale)));
                painter.drawText(at.rect, Qt::AlignCenter, QString(QChar(span.glyph)));
            }
            painter.restore();
            if (index == state.focusedAction) {
                painter.setPen(QPen(QColor(Qt::white), 1.5));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(at.rect.adjusted(1, 1, -1, -1), r, r);
            }
            break;
        }
        }
    }
    if (state.cardFocused) {
        painter.setPen(QPen(QColor(Qt::white), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
    }
    painter.restore();
}

QStringList texts(const PaintedCard& card, const CardLayout& layout)
{
    QStringList out;
    for (int i = 0; i < layout.spans.size(); ++i) {
        const LaidSpan& at = layout.spans[i];
        if ((at.kind == CardSpan::Kind::Text || at.kind == CardSpan::Kind::Pill) &&
            !layout.spanOf(card, i).text.isEmpty()) {
            out.append(at.shown);
        }
    }
    return out;
}

QString accessibleName(const PaintedCard& card)
{
    if (!card.accessibleName.isEmpty()) {
        return card.accessibleName;
    }
    QStringList parts;
    for (const CardLine& line : card.lines) {
        for (const CardSpan& span : line.spans) {
            if (span.kind != CardSpan::Kind::Text && span.kind != CardSpan::Kind::Pill) {
                continue;
            }
            // In words: a pill's glyph or bare count is read as what it stands for.
            const QString words =
                KitAccessibility::spoken(span.name.isEmpty() ? span.text : span.name);
            if (!words.trimmed().isEmpty()) {
                parts.append(words);
            }
        }
    }
    return parts.join(u", "_s);
}

int spanAt(const CardLayout& layout, QPointF at)
{
    for (int i = 0; i < layout.spans.size(); ++i) {
        if (layout.spans[i].rect.contains(at)) {
            return i;
        }
    }
    return -1;
}

int nextEnabledAction(const PaintedCard& card, const CardLayout& layout, int from, int step)
{
    const int count = int(layout.actions.size());
    for (int at = from + step; at >= 0 && at < count; at += step) {
        if (layout.actionOf(card, at).enabled) {
            return at;
        }
    }
    return -1;
}

int actionAt(const CardLayout& layout, QPointF at)
{
    for (int i = 0; i < layout.actions.size(); ++i) {
        if (layout.spans[layout.actions[i]].rect.contains(at)) {
            return i;
        }
    }
    return -1;
}

} // namespace CardPainter
