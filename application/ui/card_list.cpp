#include "ui/card_list.h"

#include "ui/banner.h"
#include "ui/metrics.h"

#include <QLabel>
#include <QResizeEvent>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

void LoadableListBase::setLoading(bool loading)
{
    if (loading == m_loading) {
        return;
    }
    m_loading = loading;
    Q_EMIT stateChanged();
}

void LoadableListBase::setFailure(std::exception_ptr failure, QString text)
{
    m_failure = std::move(failure);
    if (text == m_error) {
        return;
    }
    m_error = std::move(text);
    Q_EMIT stateChanged();
}

CardListView::CardListView(QWidget* parent) : QScrollArea(parent)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);

    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    auto* outer = new QVBoxLayout(m_column);
    const int gap = Metrics::em(this, 0.6);
    outer->setContentsMargins(gap, gap, gap, gap);
    outer->setSpacing(gap);

    m_error = new Banner(Banner::Kind::Error, {}, m_column);
    m_error->hide();
    outer->addWidget(m_error);

    m_empty = new QLabel(m_column);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->hide();
    outer->addWidget(m_empty);

    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(gap);
    outer->addLayout(m_cardsLayout);
    outer->addStretch(1);
    setWidget(m_column);
}

void CardListView::setError(const QString& text)
{
    if (text == m_error->text() && m_error->isHidden() == text.isEmpty()) {
        return;
    }
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    refreshEmpty();
}

QString CardListView::error() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void CardListView::setEmptyText(const QString& text)
{
    m_empty->setText(text);
    refreshEmpty();
}

void CardListView::refreshEmpty()
{
    // A refresh that failed says only that it failed: that there are none is not known.
    const bool show = m_order.isEmpty() && !m_empty->text().isEmpty() && m_error->isHidden();
    if (m_empty->isHidden() == show) {
        m_empty->setVisible(show);
    }
}

int CardListView::cardsToFill(int minCardHeight) const
{
    // The view may not be laid out yet (a page not shown so far): the window bounds it.
    const int height = qMax(viewport()->height(), window()->height());
    return height / qMax(1, minCardHeight) + 2;
}

namespace {
// Cards per block: a stage relays out the one or two blocks it adds to (a few dozen cards) and
// the column of blocks (a few hundred for the longest lists), never every card.
constexpr qsizetype kBlockSize = 32;
} // namespace

// The column of blocks is asked for its height at two widths after each change: the width it
// has and the least it could take. A box layout remembers its height for one width only, so
// every block laid out all its cards' text twice for each stage, however few cards the stage
// added; a block's layout remembers both until its cards change.
class BlockLayout : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    int heightForWidth(int width) const override
    {
        // The box layout's least height asks for its height first.
        return m_measuring ? QVBoxLayout::heightForWidth(width) : heightsFor(width).first;
    }
    int minimumHeightForWidth(int width) const override { return heightsFor(width).second; }
    void invalidate() override
    {
        m_heights.clear();
        QVBoxLayout::invalidate();
    }

private:
    std::pair<int, int> heightsFor(int width) const
    {
        for (const auto& [at, heights] : m_heights) {
            if (at == width) {
                return heights;
            }
        }
        if (m_heights.size() == 4) {
            m_heights.removeFirst();
        }
        m_measuring = true;
        const std::pair<int, int> heights{QVBoxLayout::heightForWidth(width),
                                          QVBoxLayout::minimumHeightForWidth(width)};
        m_measuring = false;
        m_heights.append({width, heights});
        return heights;
    }

    mutable QList<std::pair<int, std::pair<int, int>>> m_heights;
    mutable bool m_measuring = false;
};

struct CardListView::Block : QWidget {
    explicit Block(QWidget* parent, int gap) : QWidget(parent), layout(new BlockLayout(this))
    {
        setAutoFillBackground(false);
        // As tall as its cards, whatever the column's height while it is laid out: a column
        // laid out before it grew would otherwise squeeze every block, and each block would lay
        // out its cards again.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(gap);
    }
    QVBoxLayout* layout;
    QList<QWidget*> cards;
};

CardListView::Cursor CardListView::cursorAt(qsizetype at) const
{
    for (qsizetype b = 0; b < m_blocks.size(); ++b) {
        if (at < m_blocks[b]->cards.size()) {
            return {b, at};
        }
        at -= m_blocks[b]->cards.size();
    }
    return m_blocks.isEmpty() ? Cursor{}
                              : Cursor{m_blocks.size() - 1, m_blocks.last()->cards.size()};
}

void CardListView::normalize(Cursor& cursor) const
{
    while (cursor.block + 1 < m_blocks.size() &&
           cursor.pos >= m_blocks[cursor.block]->cards.size()) {
        ++cursor.block;
        cursor.pos = 0;
    }
}

QWidget* CardListView::cardAt(const Cursor& cursor) const
{
    if (cursor.block >= m_blocks.size()) {
        return nullptr;
    }
    const QList<QWidget*>& cards = m_blocks[cursor.block]->cards;
    return cursor.pos < cards.size() ? cards[cursor.pos] : nullptr;
}

void CardListView::touch(Block* block)
{
    if (!m_touched.contains(block)) {
        // Showing a card in a shown block lays the block out at once, every card again for each
        // new card; it is laid out once, when the change ends.
        block->layout->setEnabled(false);
        m_touched.append(block);
    }
}

CardListView::Block* CardListView::addBlock(qsizetype index)
{
    auto* block = new Block(m_column, m_cardsLayout->spacing());
    m_blocks.insert(index, block);
    m_cardsLayout->insertWidget(int(index), block);
    touch(block);
    block->show();
    return block;
}

void CardListView::putInto(Block* block, qsizetype index, QWidget* card)
{
    touch(block);
    if (card->parentWidget() != block) {
        // A card hidden by its screen stays hidden in its new block.
        const bool hidden = card->isHidden();
        card->setParent(block);
        if (!hidden) {
            card->show();
        }
    }
    block->cards.insert(index, card);
    block->layout->insertWidget(int(index), card);
}

void CardListView::detach(QWidget* card)
{
    auto* block = static_cast<Block*>(card->parentWidget());
    touch(block);
    block->cards.removeOne(card);
    block->layout->removeWidget(card);
}

void CardListView::place(QWidget* card, Cursor& cursor)
{
    normalize(cursor);
    if (m_blocks.isEmpty()) {
        addBlock(0);
        cursor = {};
    }
    if (cursor.pos == 0 && cursor.block > 0 &&
        m_blocks[cursor.block - 1]->cards.size() < kBlockSize) {
        // Between two blocks: the end of the one before, which has room.
        Block* before = m_blocks[cursor.block - 1];
        putInto(before, before->cards.size(), card);
        return;
    }
    Block* block = m_blocks[cursor.block];
    if (block->cards.size() < kBlockSize) {
        putInto(block, cursor.pos, card);
        ++cursor.pos;
        return;
    }
    // A full block splits where the card goes; the smaller side moves to a new block, so that
    // cards made long ago (those on screen, most often) keep their block.
    if (cursor.pos <= block->cards.size() / 2) {
        Block* head = addBlock(cursor.block);
        while (cursor.pos > 0) {
            QWidget* moved = block->cards.first();
            detach(moved);
            putInto(head, head->cards.size(), moved);
            --cursor.pos;
        }
        putInto(head, head->cards.size(), card);
        cursor = {cursor.block + 1, 0};
    } else {
        Block* tail = addBlock(cursor.block + 1);
        while (block->cards.size() > cursor.pos) {
            QWidget* moved = block->cards.last();
            detach(moved);
            putInto(tail, 0, moved);
        }
        putInto(tail, 0, card);
        cursor = {cursor.block + 1, 1};
    }
}

void CardListView::finishLayout()
{
    for (qsizetype b = m_blocks.size() - 1; b >= 0; --b) {
        Block* block = m_blocks[b];
        if (block->cards.isEmpty()) {
            m_blocks.removeAt(b);
            m_touched.removeOne(block);
            m_cardsLayout->removeWidget(block);
            block->hide();
            // Later: it may still hold a removed card whose own button led here.
            block->deleteLater();
        }
    }
    for (Block* block : std::as_const(m_touched)) {
        // A block whose cards are all hidden by their screen would still take a gap.
        const bool anyShown = std::any_of(block->cards.cbegin(), block->cards.cend(),
                                          [](const QWidget* card) { return !card->isHidden(); });
        if (block->isHidden() == anyShown) {
            block->setVisible(anyShown);
        }
        block->layout->setEnabled(true);
        holdHeight(block);
        block->layout->activate();
    }
    m_touched.clear();
    refreshEmpty();
    QLayout* columnLayout = m_column->layout();
    columnLayout->setEnabled(true);
    columnLayout->activate();
}

void CardListView::holdHeight(Block* block) const
{
    // The column is laid out in the height it had before the scroll area grows it; a block that
    // could be squeezed there would lay out its cards again, once squeezed and once grown back.
    // It is held at the height its cards take.
    const int width = m_column->width() - m_column->layout()->contentsMargins().left() -
                      m_column->layout()->contentsMargins().right();
    const int needed = block->layout->hasHeightForWidth()
                           ? block->layout->totalHeightForWidth(width)
                           : block->layout->totalSizeHint().height();
    block->setMinimumHeight(needed);
    if (needed > block->height()) {
        block->resize(block->width(), needed);
    }
}

bool CardListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_column && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width()) {
            // Cards that wrap their text take another height at another width.
            for (Block* block : std::as_const(m_blocks)) {
                holdHeight(block);
            }
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void CardListView::sync(const QStringList& keys,
                        const std::function<QWidget*(qsizetype index)>& create,
                        const std::function<void(QWidget* card, qsizetype index)>& update)
{
    // Showing a block in the shown column lays the column out at once; it is laid out once,
    // after the last change.
    m_column->layout()->setEnabled(false);
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (!wanted.contains(it.key())) {
            QWidget* gone = it.value();
            detach(gone);
            gone->hide();
            // Later: the removal may come from a click on one of the card's own buttons.
            gone->deleteLater();
            it = m_cards.erase(it);
        } else {
            ++it;
        }
    }
    // Every card before the cursor is in its place; the ones still to place are after it.
    Cursor cursor;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        normalize(cursor);
        QWidget* card = m_cards.value(keys[i]);
        if (card) {
            update(card, i);
            if (card == cardAt(cursor)) {
                ++cursor.pos;
                continue;
            }
            detach(card);
            place(card, cursor);
        } else {
            card = create(i);
            m_cards.insert(keys[i], card);
            place(card, cursor);
            card->show();
        }
    }
    m_order = keys;
    finishLayout();
}

void CardListView::changeShownCards(const std::function<void()>& change)
{
    // The blocks are held at the height of the cards they showed; every block is measured
    // again once the change is over, and laid out once.
    m_column->layout()->setEnabled(false);
    for (Block* block : std::as_const(m_blocks)) {
        touch(block);
    }
    change();
    finishLayout();
}

void CardListView::add(const QString& key, QWidget* card, Cursor& cursor)
{
    m_cards.insert(key, card);
    place(card, cursor);
    card->show();
}

qsizetype CardListView::insertCards(qsizetype at, const QStringList& keys,
                                    const std::function<QWidget*(qsizetype index)>& create,
                                    QDeadlineTimer until, bool upwards)
{
    if (keys.isEmpty()) {
        return 0;
    }
    m_column->layout()->setEnabled(false);
    qsizetype made = 0;
    if (upwards) {
        // Each card goes above the one made before it, the nearest to the cards shown first.
        for (qsizetype i = keys.size() - 1; i >= 0 && (made == 0 || !until.hasExpired()); --i) {
            Cursor cursor = cursorAt(at);
            add(keys[i], create(i), cursor);
            ++made;
        }
    } else {
        Cursor cursor = cursorAt(at);
        for (qsizetype i = 0; i < keys.size() && (made == 0 || !until.hasExpired()); ++i) {
            add(keys[i], create(i), cursor);
            ++made;
        }
    }
    QStringList order;
    order.reserve(m_order.size() + made);
    order << m_order.first(at) << (upwards ? keys.last(made) : keys.first(made))
          << m_order.sliced(at);
    m_order = std::move(order);
    finishLayout();
    return made;
}
