#include "incidents/chat_bubble.h"

#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/plain_tooltip.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
// The widest a bubble grows, in logical pixels.
constexpr int kBubbleMaxWidth = 340;
} // namespace

// The bubble's rounded fill, painted rather than styled: a style sheet of its own per bubble
// costs each of hundreds of bubbles a style of its own and a polish of all its labels.
class BubbleFrame : public QFrame {
public:
    explicit BubbleFrame(QWidget* parent) : QFrame(parent) { setObjectName(u"bubble"_s); }
    void setFill(const QColor& fill)
    {
        if (fill != m_fill) {
            m_fill = fill;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        const qreal radius = Metrics::emF(this, 0.8);
        p.drawRoundedRect(QRectF(rect()), radius, radius);
    }

private:
    QColor m_fill;
};

ChatBubble::ChatBubble(const ChatBubbleRow& row, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new BubbleFrame(this);
    auto* layout = new QVBoxLayout(m_frame);
    const int pad = Metrics::em(this, 0.55);
    layout->setContentsMargins(pad, pad * 3 / 4, pad, pad * 3 / 4);
    layout->setSpacing(Metrics::em(this, 0.2));
    auto* top = new QHBoxLayout;
    top->setSpacing(Metrics::em(this, 0.5));
    m_name = new ElidedLabel(m_frame);
    QFont bold = m_name->font();
    bold.setWeight(QFont::Bold);
    m_name->setFont(bold);
    m_time = new QLabel(m_frame);
    m_time->setTextFormat(Qt::PlainText);
    QFont small = m_time->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_time->setFont(small);
    top->addWidget(m_name, 1);
    top->addWidget(m_time);
    layout->addLayout(top);
    m_text = new QLabel(m_frame);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text);
    // The spacer on the far side takes the free width: own bubbles go right, others left.
    outer->addStretch(0);
    outer->addWidget(m_frame);
    outer->addStretch(1);
    m_outer = outer;
    setRow(row);
}

void ChatBubble::setRow(const ChatBubbleRow& row)
{
    const bool own = row.own;
    m_outer->setStretch(0, own ? 1 : 0);
    m_outer->setStretch(2, own ? 0 : 1);
    m_frame->setFill(own ? QColor(0xFF, 0xAB, 0x40) : QColor(255, 255, 255, 20));
    const QColor fg = own ? QColor(0x1A, 0x1A, 0x1A) : Theme::textPrimary();
    for (QLabel* label : {static_cast<QLabel*>(m_name), m_time, m_text}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, label == m_time ? Theme::withAlpha(fg, 0.7) : fg);
        label->setPalette(palette);
    }
    m_name->setText(row.message.displayName());
    setPlainToolTip(m_name, row.message.displayName());
    m_time->setText(row.message.createdAt);
    m_time->setVisible(!row.message.createdAt.trimmed().isEmpty());
    m_text->setText(row.message.text);
    fitWidth();
}

void ChatBubble::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitWidth();
}

// As wide as its longest line needs, up to the bubble's limit and the list's width; the text
// wraps inside that.
void ChatBubble::fitWidth()
{
    const QMargins margins = m_frame->layout()->contentsMargins();
    const int chrome = margins.left() + margins.right();
    int natural = 0;
    const QFontMetrics fm(m_text->font());
    for (const QString& line : m_text->text().split(u'\n')) {
        natural = qMax(natural, fm.horizontalAdvance(line));
    }
    const int header = QFontMetrics(m_name->font()).horizontalAdvance(m_name->fullText()) +
                       (m_time->isVisibleTo(this) || !m_time->text().isEmpty()
                            ? QFontMetrics(m_time->font()).horizontalAdvance(m_time->text()) +
                                  Metrics::em(this, 0.5)
                            : 0);
    natural = qMax(natural, header) + chrome + Metrics::em(this, 0.6);
    const int limit = width() > 0 ? qMin(kBubbleMaxWidth, width()) : kBubbleMaxWidth;
    m_frame->setFixedWidth(qMax(Metrics::em(this, 4), qMin(natural, limit)));
}
