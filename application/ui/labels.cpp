/*
 * Shapes text for drawing, then measures, wraps or cuts it for labels whose room may be too small.
 * The wrapping label leaves the drawing to QLabel and caches heights by width. The two cutting
 * labels keep the whole text and a one-line form of it, and hand QLabel a freshly cut string
 * whenever text, size or font changes. Their size hints come from the uncut form, so a cut label
 * can grow back. Both caches are small rings keyed by width alone, so whatever else changes the
 * layout must empty them before the next measurement.
 */
#include "ui/labels.h"

#include "platform/errors.h"
#include "platform/plain_text.h"
#include "ui/plain_tooltip.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// One line of text: a line break in a one- or few-line label would draw a line it has no room
// for. No direction control turns its words around either.
QString flattened(const QString& text)
{
    return PlainText::shownOnOneLine(text);
}

// Events after which the same text at the same width may take different room, so cached
// measurements and cuts no longer hold.
bool isLayoutChange(QEvent::Type type)
{
    switch (type) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::Polish:
        return true;
    default:
        return false;
    }
}

} // namespace

// --- WrappedLabel ---------------------------------------------------------------------------

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : WrappedLabel(parent)
{
    setText(text);
}

void WrappedLabel::setText(const QString& text)
{
    m_shapedText = PlainText::shown(text);
    QLabel::setText(m_shapedText);
}

void WrappedLabel::shapeText() const
{
    // The two differ only when the text was set through QLabel, whose setText() is not virtual.
    // This is asked before each measurement and paint, so the usual case costs one comparison.
    if (text() == m_shapedText) {
        return;
    }
    m_shapedText = PlainText::shown(text());
    if (m_shapedText != text()) {
        // Measured and drawn as the kit's own setText would have set it.
        const_cast<WrappedLabel*>(this)->QLabel::setText(m_shapedText);
    }
}

QSize WrappedLabel::sizeHint() const
{
    shapeText();
    return QLabel::sizeHint();
}

QSize WrappedLabel::minimumSizeHint() const
{
    shapeText();
    return QLabel::minimumSizeHint();
}

// A slot is empty when its width is -1; its old height may stay, since it is read only after its
// width matches.
void WrappedLabel::forget() const
{
    m_widths.fill(-1);
}

int WrappedLabel::heightForWidth(int width) const
{
    shapeText();
    // These four can be changed through QLabel's own setters without passing through this class,
    // so they are compared at each question. Font and style changes arrive in event() instead.
    if (m_measuredText != text() || m_measuredWrap != wordWrap() || m_measuredMargin != margin() ||
        m_measuredIndent != indent()) {
        m_measuredText = text();
        m_measuredWrap = wordWrap();
        m_measuredMargin = margin();
        m_measuredIndent = indent();
        forget();
    }
    for (int i = 0; i < kSlots; ++i) {
        if (m_widths[i] == width) {
            return m_heights[i];
        }
    }
    const int height = QLabel::heightForWidth(width);
    m_widths[m_next] = width;
    m_heights[m_next] = height;
    // The oldest entry gives way: after widths 200, 300, 250 and 400, a question about 500
    // overwrites the slot of 200.
    m_next = (m_next + 1) % kSlots;
    return height;
}

bool WrappedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        shapeText();
    }
    // Emptied before QLabel handles the event, so a height asked for meanwhile is measured anew.
    if (isLayoutChange(event->type())) {
        forget();
    }
    return QLabel::event(event);
}

WrappedLabel* textLabel(const QString& text, const QColor& color, QWidget* parent, bool bold)
{
    auto* label = new WrappedLabel(text, parent);
    setLabelLook(label, color, bold);
    return label;
}

QLabel* textLabel(const QString& text, QWidget* parent, const LabelLook& look)
{
    QLabel* label =
        look.wrap ? new WrappedLabel(text, parent) : new QLabel(PlainText::shown(text), parent);
    // A bare QLabel guesses the format and could read the text as markup; a WrappedLabel has this
    // set already.
    label->setTextFormat(Qt::PlainText);
    if (look.color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *look.color);
        label->setPalette(palette);
    }
    if (look.scale != 1.0 || look.weight != QFont::Normal) {
        QFont font = label->font();
        // The scale multiplies the size the label already has: 10 points at 1.2 become 12. A look
        // that changes only the weight leaves the size alone.
        if (look.scale != 1.0) {
            font.setPointSizeF(font.pointSizeF() * look.scale);
        }
        font.setWeight(look.weight);
        label->setFont(font);
    }
    return label;
}

void setLabelLook(QLabel* label, const QColor& color, bool bold)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    // Without `bold` the font is left as it is, so a label made bold earlier stays bold.
    if (bold) {
        QFont font = label->font();
        font.setWeight(QFont::Bold);
        label->setFont(font);
    }
}

void setBoundedText(QLabel* label, const QString& text)
{
    const QString written = PlainText::shown(text);
    // Cut after shaping, so the comparison below tells only whether the cut took something away,
    // not whether shaping changed the text.
    const QString shown = cutFailureText(written, kShownFailureLength);
    label->setText(shown);
    setPlainToolTip(label, shown == written ? QString() : written);
}

// --- ElidedLabel ----------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(parent)
{
    setText(text);
}

void ElidedLabel::setText(const QString& text)
{
    if (text == m_full) {
        return;
    }
    m_full = text;
    m_flat = flattened(text);
    if (m_toolTip) {
        setPlainToolTip(this, m_full);
    }
    recut();
    // The hint follows the whole text, so the layout is told even when the new text happens to be
    // cut to the same drawn string.
    updateGeometry();
}

void ElidedLabel::setFullTextToolTip(bool on)
{
    m_toolTip = on;
    setPlainToolTip(this, on ? m_full : QString());
}

QSize ElidedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const QFontMetrics fm(font());
    // Measured on the whole line, not on text(): a label once cut would otherwise ask only for its
    // cut width and never widen again.
    return {fm.horizontalAdvance(m_flat) + m.left() + m.right() + 2 * margin(),
            fm.height() + m.top() + m.bottom() + 2 * margin()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(u"…"_s) * 3 + m.left() + m.right() + 2 * margin(),
            fm.height() + m.top() + m.bottom() + 2 * margin()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    recut();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (isLayoutChange(event->type())) {
        recut();
        updateGeometry();
    }
}

void ElidedLabel::recut()
{
    // The room QLabel really draws in: a contents width of 120 with a margin of 2 leaves 116.
    const int width = contentsRect().width() - 2 * margin();
    // Before the label has a width nothing is drawn; it reads as its whole line until then.
    const QString shown =
        width > 0 ? QFontMetrics(font()).elidedText(m_flat, Qt::ElideRight, width) : m_flat;
    if (shown != text()) {
        QLabel::setText(shown);
    }
}

// --- ClampedLabel ---------------------------------------------------------------------------

ClampedLabel::ClampedLabel(int maxLines, QWidget* parent)
    : QLabel(parent), m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    // recut() puts the line breaks in as newlines, so QLabel must not wrap the lines a second
    // time.
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

ClampedLabel::ClampedLabel(const QString& text, int maxLines, QWidget* parent)
    : ClampedLabel(maxLines, parent)
{
    setText(text);
}

void ClampedLabel::setText(const QString& text)
{
    if (text == m_full) {
        return;
    }
    m_full = text;
    m_flat = flattened(text);
    // Must come before recut(): the cache does not know the text and would return the old text's
    // lines.
    forget();
    if (m_toolTip) {
        setPlainToolTip(this, m_full);
    }
    recut();
    updateGeometry();
}

void ClampedLabel::setFullTextToolTip(bool on)
{
    m_toolTip = on;
    setPlainToolTip(this, on ? m_full : QString());
}

void ClampedLabel::setReservesAllLines(bool on)
{
    if (m_reserve != on) {
        // Only the height changes; the lines drawn stay the same, so nothing is cut again.
        m_reserve = on;
        updateGeometry();
    }
}

int ClampedLabel::textWidthFor(int widgetWidth) const
{
    const QMargins m = contentsMargins();
    return widgetWidth - m.left() - m.right() - 2 * margin();
}

int ClampedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // An empty text has no lines and takes only its margins, unless all lines are reserved.
    const int lines = m_reserve ? m_maxLines : int(linesAt(textWidthFor(width)).size());
    // Rounded up once for the whole block: 3 lines at a spacing of 17.5 are 52.5, so 53 pixels.
    return int(std::ceil(lines * QFontMetricsF(font()).lineSpacing())) + m.top() + m.bottom() +
           2 * margin();
}

QSize ClampedLabel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int width = QFontMetrics(font()).height() * 16 + m.left() + m.right() + 2 * margin();
    return {width, heightForWidth(width)};
}

QSize ClampedLabel::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {QFontMetrics(font()).height() * 4 + m.left() + m.right() + 2 * margin(), 0};
}

void ClampedLabel::forget() const
{
    m_widths.fill(-1);
}

// The result refers to a cache slot that a later call for another width may overwrite, so use it
// at once or copy it.
const QStringList& ClampedLabel::linesAt(int width) const
{
    // A negative width becomes 0, so it can never match the -1 of an empty slot.
    const int key = std::max(0, width);
    for (int i = 0; i < kSlots; ++i) {
        if (m_widths[i] == key) {
            return m_lines[i];
        }
    }
    QStringList out;
    if (!m_flat.isEmpty() && key > 0) {
        const QFontMetricsF fm(font());
        QTextLayout layout(m_flat, font());
        QTextOption option;
        // A long word (an address, a run of digits) breaks where it must instead of running out
        // of the label.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(key);
            // The last allowed line takes all the text still left and is cut to the width. With 3
            // lines allowed, two are stored as wrapped and the third starts where the second
            // ended; it gets "…" only if the rest is too wide. The constructor keeps the limit at
            // 1 or more, so this is always reached in a text long enough.
            if (out.size() == m_maxLines - 1) {
                const QString rest = m_flat.mid(line.textStart()).simplified();
                out << fm.elidedText(rest, Qt::ElideRight, key);
                break;
            }
            // Drops the space a line was broken at.
            out << m_flat.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    const int slot = m_next;
    m_next = (m_next + 1) % kSlots;
    m_widths[slot] = key;
    m_lines[slot] = std::move(out);
    return m_lines[slot];
}

void ClampedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    recut();
}

void ClampedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (isLayoutChange(event->type())) {
        forget();
        recut();
        updateGeometry();
    }
}

void ClampedLabel::recut()
{
    // The same subtraction as in heightForWidth(), so the lines counted for the height are the
    // lines drawn.
    const int width = textWidthFor(this->width());
    // Before the label has a width nothing is drawn; it reads as its whole text until then.
    const QString shown = width > 0 ? linesAt(width).join(u'\n') : m_flat;
    if (shown != text()) {
        QLabel::setText(shown);
    }
}
