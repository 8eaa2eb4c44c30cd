// The list's geometry: rows measured and laid out at the list's width, the scroll bar and the
// header above the cards, and the model's changes followed in place.
#include "ui/painted_list.h"

#include "ui/kit_accessibility.h"

#include <QDeadlineTimer>
#include <QScrollBar>
#include <algorithm>
#include <chrono>

namespace {
// How long one idle turn may spend learning the heights of rows out of view.
constexpr std::chrono::milliseconds kMeasureSlice{4};
// Cards kept laid out beyond the ones in view, for a short scroll back.
constexpr int kCacheMargin = 8;
} // namespace

PaintedList::PaintedList(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Read as a list of cards, and a control of the header the keyboard reaches comes into view.
    KitAccessibility::install();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    m_measureTimer.setSingleShot(true);
    m_measureTimer.setInterval(0);
    connect(&m_measureTimer, &QTimer::timeout, this, &PaintedList::measureSome);
    makeArrivalsSign();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const int before = std::exchange(m_lastScroll, value);
        if (!m_settingScroll) {
            rememberAnchor();
            // Scrolling up is going to see what came: the rows waiting show above.
            if (value < before) {
                showWaitingRows();
            }
        }
        syncVisible();
    });
}

PaintedList::~PaintedList()
{
    // A model the list is parent of goes after this, in QWidget's destructor.
    for (const auto& connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    for (QAccessible::Id id : std::as_const(m_actionIds)) {
        QAccessible::deleteAccessibleInterface(id);
    }
    for (QAccessible::Id id : std::as_const(m_rowIds)) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

void PaintedList::setModel(PaintedListModel* model)
{
    for (const auto& connection : std::as_const(m_connections)) {
        disconnect(connection);
    }
    m_connections.clear();
    m_model = model;
    if (model) {
        m_connections << connect(
            model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { onInserted(first, last); });
        m_connections << connect(
            model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { onRemoved(first, last); });
        m_connections << connect(model, &QAbstractItemModel::rowsMoved, this,
                                 [this](const QModelIndex&, int first, int, const QModelIndex&,
                                        int to) { onMoved(first, to); });
        m_connections << connect(model, &QAbstractItemModel::dataChanged, this,
                                 [this](const QModelIndex& from, const QModelIndex& to) {
                                     onChanged(from.row(), to.row());
                                 });
        m_connections << connect(model, &QAbstractItemModel::modelReset, this,
                                 [this] { structureChanged(); });
        m_connections << connect(model, &QObject::destroyed, this, [this] {
            m_model = nullptr;
            structureChanged();
        });
    }
    structureChanged();
}

void PaintedList::structureChanged()
{
    const int rows = count();
    m_measured.assign(rows, 0);
    m_measuredTotal = 0;
    m_measuredCount = 0;
    m_nextToMeasure = 0;
    m_cache.clear();
    // No row is measured now, so one estimate serves them all: asked row by row, it made a font
    // metrics object for each of a long list's rows.
    m_heights.assign(rows, rowHeight(-1));
    m_current = std::min(m_current, rows - 1);
    m_currentAction = -1;
    m_hoverRow = m_pressRow = -1;
    m_waiting.assign(rows, 0);
    m_waitingCount = 0;
    m_offsetsDirty = true;
    applyHeights();
    syncVisible();
    updateArrivals();
}

void PaintedList::setAnchoredToEnd(bool on)
{
    m_endAnchored = on;
    rememberAnchor();
}

void PaintedList::setMeasuresAhead(bool on)
{
    m_measureAhead = on;
    if (!on) {
        m_measureTimer.stop();
    } else {
        syncVisible();
    }
}

// Rows never measured take the mean of the measured ones again once it has moved well away
// from what they hold, so that an estimated scroll bar stays near the truth.
void PaintedList::reestimate()
{
    if (m_measureAhead || m_measuredCount == 0 || m_measuredCount == int(m_heights.size())) {
        return;
    }
    const int mean = int(m_measuredTotal / m_measuredCount);
    if (std::abs(mean - m_estimate) * 8 <= std::max(1, m_estimate)) {
        return;
    }
    m_estimate = mean;
    for (size_t i = 0; i < m_heights.size(); ++i) {
        if (!m_measured[i]) {
            m_heights[i] = mean;
        }
    }
    m_offsetsDirty = true;
}

void PaintedList::setHeader(QWidget* header)
{
    if (m_header) {
        m_header->removeEventFilter(this);
        m_header->deleteLater();
    }
    m_header = header;
    m_pointerOnHeader = false;
    if (header) {
        header->setParent(viewport());
        header->installEventFilter(this);
        header->show();
    }
    placeHeader();
    applyHeights();
}

int PaintedList::count() const
{
    return m_model ? m_model->rowCount() : 0;
}

int PaintedList::gap() const
{
    return qMax(1, qRound(QFontMetricsF(font()).height() * 0.6));
}

int PaintedList::cardWidth() const
{
    return qMax(1, viewport()->width() - 2 * gap());
}

int PaintedList::contentTop() const
{
    return gap() + (m_header ? m_headerHeight + gap() : 0);
}

// Before a row is measured: the mean of the rows measured so far, or a few lines.
int PaintedList::rowHeight(int row) const
{
    if (row >= 0 && row < int(m_measured.size()) && m_measured[row]) {
        return m_heights[row];
    }
    if (m_measuredCount > 0) {
        return int(m_measuredTotal / m_measuredCount);
    }
    return qRound(QFontMetricsF(font()).height() * 5);
}

void PaintedList::ensureOffsets()
{
    if (!m_offsetsDirty) {
        return;
    }
    m_offsetsDirty = false;
    const int rows = int(m_heights.size());
    m_offsets.resize(rows + 1);
    const int between = gap();
    int y = 0;
    for (int i = 0; i < rows; ++i) {
        m_offsets[i] = y;
        if (!m_waiting[i]) {
            y += m_heights[i] + between;
        }
    }
    m_offsets[rows] = y;
}

int PaintedList::rowTop(int row)
{
    ensureOffsets();
    return contentTop() + m_offsets[std::clamp<int>(row, 0, int(m_heights.size()))];
}

int PaintedList::rowAtY(int contentY)
{
    ensureOffsets();
    const int rows = int(m_heights.size());
    if (rows == 0) {
        return -1;
    }
    const int y = contentY - contentTop();
    auto it = std::upper_bound(m_offsets.begin(), m_offsets.begin() + rows, y);
    return std::clamp<int>(int(it - m_offsets.begin()) - 1, 0, rows - 1);
}

const PaintedList::Laid& PaintedList::laid(int row)
{
    auto it = m_cache.find(row);
    if (it == m_cache.end() || it->layout.room != cardWidth()) {
        Laid fresh;
        fresh.card = m_model->cardAt(row);
        fresh.layout = CardPainter::layOut(fresh.card, cardWidth(), font());
        it = m_cache.insert(row, std::move(fresh));
        if (!m_measured[row] || m_heights[row] != it->layout.height) {
            if (m_measured[row]) {
                m_measuredTotal -= m_heights[row];
                --m_measuredCount;
            }
            m_heights[row] = it->layout.height;
            m_measured[row] = 1;
            m_measuredTotal += it->layout.height;
            ++m_measuredCount;
            m_offsetsDirty = true;
        }
    }
    return *it;
}

int PaintedList::measure(int row)
{
    const int height = CardPainter::layOut(m_model->cardAt(row), cardWidth(), font()).height;
    if (m_measured[row]) {
        m_measuredTotal -= m_heights[row];
        --m_measuredCount;
    }
    const bool changed = m_heights[row] != height;
    m_heights[row] = height;
    m_measured[row] = 1;
    m_measuredTotal += height;
    ++m_measuredCount;
    if (changed) {
        m_offsetsDirty = true;
    }
    return height;
}

void PaintedList::rememberAnchor()
{
    const int value = verticalScrollBar()->value();
    // At its end, such a list follows its end; scrolled up, the reader stays on what they read
    // as in any list, whatever comes at the end.
    m_followingEnd = m_endAnchored && value >= verticalScrollBar()->maximum();
    if (m_followingEnd) {
        m_anchorRow = -1;
        m_anchorDelta = 0;
        return;
    }
    const int top = contentTop();
    if (value < top || count() == 0) {
        m_anchorRow = -1;
        m_anchorDelta = value;
        return;
    }
    m_anchorRow = rowAtY(value);
    m_anchorDelta = value - rowTop(m_anchorRow);
}

void PaintedList::applyHeights()
{
    ensureOffsets();
    updateScrollBar();
    const int target = m_followingEnd ? verticalScrollBar()->maximum()
                       : m_anchorRow >= 0 && m_anchorRow < count()
                           ? rowTop(m_anchorRow) + m_anchorDelta
                           : m_anchorDelta;
    m_settingScroll = true;
    verticalScrollBar()->setValue(target);
    m_settingScroll = false;
    placeHeader();
    viewport()->update();
}

void PaintedList::updateScrollBar()
{
    ensureOffsets();
    const int total = contentTop() + m_offsets.back();
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    m_settingScroll = true;
    bar->setRange(0, qMax(0, total - page));
    bar->setPageStep(page);
    bar->setSingleStep(qMax(1, qRound(QFontMetricsF(font()).height() * 1.5)));
    m_settingScroll = false;
}

void PaintedList::ensureWidgetVisible(QWidget* control)
{
    if (!m_header || !control || !m_header->isAncestorOf(control)) {
        return;
    }
    const int top = control->mapTo(m_header, QPoint(0, 0)).y() + gap();
    const int bottom = top + control->height();
    QScrollBar* bar = verticalScrollBar();
    if (top - gap() < bar->value()) {
        bar->setValue(std::max(0, top - gap()));
    } else if (bottom + gap() > bar->value() + viewport()->height()) {
        bar->setValue(bottom + gap() - viewport()->height());
    }
}

void PaintedList::placeHeader()
{
    if (!m_header) {
        return;
    }
    const int width = qMax(1, viewport()->width() - 2 * gap());
    const int height = m_header->hasHeightForWidth() ? m_header->heightForWidth(width)
                                                     : m_header->sizeHint().height();
    m_header->setGeometry(gap(), gap() - verticalScrollBar()->value(), width, height);
    if (height != m_headerHeight) {
        m_headerHeight = height;
        m_offsetsDirty = true;
        updateScrollBar();
        viewport()->update();
    }
    // The header's own controls come before the cards in the focus order, as they are drawn.
    QWidget* last = nullptr;
    for (QWidget* at = m_header->nextInFocusChain(); at && at != m_header && at != this;
         at = at->nextInFocusChain()) {
        if (!m_header->isAncestorOf(at)) {
            break;
        }
        if ((at->focusPolicy() & Qt::TabFocus) && !at->isHidden()) {
            last = at;
        }
    }
    if (last && last->nextInFocusChain() != this) {
        QWidget::setTabOrder(last, this);
    }
}

// Measures the rows coming into view and keeps the card at the top where it was.
void PaintedList::syncVisible()
{
    if (!m_model) {
        viewport()->update();
        return;
    }
    if (cardWidth() != m_measuredWidth) {
        m_measuredWidth = cardWidth();
        std::fill(m_measured.begin(), m_measured.end(), 0);
        m_measuredTotal = 0;
        m_measuredCount = 0;
        m_nextToMeasure = 0;
        m_cache.clear();
    }
    const int rows = count();
    for (int round = 0; round < 4 && rows > 0; ++round) {
        const int value = verticalScrollBar()->value();
        const int first = rowAtY(value);
        const int last = rowAtY(value + viewport()->height());
        bool changed = false;
        for (int row = first; row <= last; ++row) {
            if (!m_measured[row]) {
                const int before = m_heights[row];
                (void)laid(row);
                changed = changed || m_heights[row] != before;
            }
        }
        if (!changed) {
            break;
        }
        m_offsetsDirty = true;
        applyHeights();
    }
    reestimate();
    if (m_offsetsDirty) {
        applyHeights();
    }
    placeHeader();
    trimCache();
    viewport()->update();
    if (m_measureAhead && std::find(m_measured.begin() + std::min<int>(m_nextToMeasure, rows),
                                    m_measured.end(), 0) != m_measured.end()) {
        m_measureTimer.start();
    }
}

// An idle turn's share of learning the heights of rows out of view.
void PaintedList::measureSome()
{
    if (!m_model) {
        return;
    }
    const QDeadlineTimer until(kMeasureSlice);
    const int rows = count();
    bool changed = false;
    while (m_nextToMeasure < rows && !until.hasExpired()) {
        if (!m_measured[m_nextToMeasure]) {
            const int before = m_heights[m_nextToMeasure];
            changed = measure(m_nextToMeasure) != before || changed;
        }
        ++m_nextToMeasure;
    }
    if (changed) {
        applyHeights();
    }
    if (m_nextToMeasure < rows) {
        m_measureTimer.start();
    }
}

void PaintedList::trimCache()
{
    if (m_cache.size() < 64) {
        return;
    }
    const int value = verticalScrollBar()->value();
    const int first = rowAtY(value) - kCacheMargin;
    const int last = rowAtY(value + viewport()->height()) + kCacheMargin;
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if ((it.key() < first || it.key() > last) && it.key() != m_current) {
            it = m_cache.erase(it);
        } else {
            ++it;
        }
    }
}

void PaintedList::onInserted(int first, int last)
{
    const int n = last - first + 1;
    // Rows coming above the card under the pointer would slide another one under it.
    const bool wait = holdsStill() && first <= pointedRow();
    m_heights.insert(m_heights.begin() + first, n, rowHeight(-1));
    m_measured.insert(m_measured.begin() + first, n, 0);
    m_waiting.insert(m_waiting.begin() + first, n, wait ? 1 : 0);
    if (wait) {
        m_waitingCount += n;
    }
    m_cache.clear();
    m_nextToMeasure = std::min(m_nextToMeasure, first);
    // The rows shown and pointed at stay the same rows: a card arriving above the one the user
    // reads (or is pressing) does not slide another under the pointer. At the top of the list
    // (no anchor row) the new rows show.
    for (int* row : {&m_current, &m_anchorRow, &m_pressRow, &m_hoverRow}) {
        if (*row >= first) {
            *row += n;
        }
    }
    m_offsetsDirty = true;
    applyHeights();
    syncVisible();
    updateArrivals();
}

void PaintedList::onRemoved(int first, int last)
{
    // Called before the rows go: their accessible elements go with them.
    for (int row = first; row <= last; ++row) {
        const QString key = m_model->keyAt(row);
        if (const QAccessible::Id id = m_rowIds.take(key)) {
            QAccessible::deleteAccessibleInterface(id);
        }
        const QString prefix = key + QChar(0x1f);
        for (auto it = m_actionIds.begin(); it != m_actionIds.end();) {
            if (it.key().startsWith(prefix)) {
                QAccessible::deleteAccessibleInterface(it.value());
                it = m_actionIds.erase(it);
            } else {
                ++it;
            }
        }
        if (m_measured[row]) {
            m_measuredTotal -= m_heights[row];
            --m_measuredCount;
        }
        if (m_waiting[row]) {
            --m_waitingCount;
        }
    }
    const int n = last - first + 1;
    m_heights.erase(m_heights.begin() + first, m_heights.begin() + last + 1);
    m_measured.erase(m_measured.begin() + first, m_measured.begin() + last + 1);
    m_waiting.erase(m_waiting.begin() + first, m_waiting.begin() + last + 1);
    m_cache.clear();
    m_nextToMeasure = std::min(m_nextToMeasure, first);
    if (m_current > last) {
        m_current -= n;
    } else if (m_current >= first) {
        m_current = std::min<int>(first, int(m_heights.size()) - 1);
        m_currentAction = -1;
    }
    if (m_anchorRow > last) {
        m_anchorRow -= n;
    } else if (m_anchorRow >= first) {
        m_anchorRow = std::min<int>(first, int(m_heights.size()) - 1);
        m_anchorDelta = 0;
    }
    for (int* row : {&m_pressRow, &m_hoverRow}) {
        if (*row > last) {
            *row -= n;
        } else if (*row >= first) {
            *row = -1;
        }
    }
    m_offsetsDirty = true;
    // The model changes its rows after this returns: settle on the next turn.
    QTimer::singleShot(0, this, [this] {
        applyHeights();
        syncVisible();
    });
    updateArrivals();
}

void PaintedList::onMoved(int from, int to)
{
    // One row moves up from `from` to `to` (the only move PaintedRows makes), or down. A row
    // moving from below the card under the pointer to above it waits, as a new one does.
    const int pointed = holdsStill() ? pointedRow() : -1;
    const bool wait = pointed >= 0 && to < from && from > pointed && to <= pointed;
    auto shift = [&](auto& v) {
        if (to < from) {
            std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
        } else {
            std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to);
        }
    };
    shift(m_heights);
    shift(m_measured);
    shift(m_waiting);
    const int landed = to < from ? to : to - 1;
    if (wait && !m_waiting[landed]) {
        m_waiting[landed] = 1;
        ++m_waitingCount;
    }
    auto follow = [&](int& row) {
        if (row == from) {
            row = landed;
        } else if (to < from && row >= to && row < from) {
            ++row;
        } else if (to > from && row > from && row < to) {
            --row;
        }
    };
    follow(m_current);
    follow(m_anchorRow);
    follow(m_pressRow);
    follow(m_hoverRow);
    m_cache.clear();
    m_offsetsDirty = true;
    applyHeights();
    syncVisible();
    updateArrivals();
}

void PaintedList::onChanged(int first, int last)
{
    for (int row = std::max(first, 0); row <= last && row < int(m_heights.size()); ++row) {
        m_cache.remove(row);
        if (m_measured[row]) {
            m_measured[row] = 0;
            m_measuredTotal -= m_heights[row];
            --m_measuredCount;
        }
        m_nextToMeasure = std::min(m_nextToMeasure, row);
        updateRow(row);
    }
    if (m_current >= first && m_current <= last && m_currentAction >= 0) {
        // The focused action may be gone or disabled now: the focus goes back to its card.
        const Laid& at = laid(m_current);
        if (m_currentAction >= at.layout.actions.size() ||
            !at.layout.actionOf(at.card, m_currentAction).enabled) {
            m_currentAction = -1;
        }
    }
    syncVisible();
}

void PaintedList::updateRow(int row)
{
    if (row >= 0 && row < count()) {
        viewport()->update(bandRect(row).adjusted(-2, -2, 2, 2));
    }
}

// The row's whole width, whatever the card's own: no card needs laying out for it.
QRect PaintedList::bandRect(int row)
{
    if (row < 0 || row >= int(m_heights.size()) || waits(row)) {
        return {};
    }
    return QRect(gap(), rowTop(row) - verticalScrollBar()->value(), cardWidth(),
                 m_heights.empty() ? 0 : m_heights[row]);
}

QRect PaintedList::rowRect(int row)
{
    if (row < 0 || row >= int(m_heights.size()) || waits(row)) {
        return {};
    }
    const CardLayout& layout = laid(row).layout;
    return QRect(gap() + layout.left, rowTop(row) - verticalScrollBar()->value(), layout.width,
                 m_heights[row]);
}

const PaintedCard& PaintedList::cardOf(int row)
{
    return laid(row).card;
}

const CardLayout& PaintedList::layoutOf(int row)
{
    return laid(row).layout;
}

void PaintedList::scrollToRow(int row)
{
    if (row < 0 || row >= count() || waits(row)) {
        return;
    }
    (void)laid(row);
    if (m_offsetsDirty) {
        applyHeights();
    }
    QScrollBar* bar = verticalScrollBar();
    const int top = rowTop(row) - gap();
    const int bottom = rowTop(row) + m_heights[row] + gap();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (bottom > bar->value() + viewport()->height()) {
        bar->setValue(std::min(top, bottom - viewport()->height()));
    }
}

void PaintedList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    placeHeader();
    syncVisible();
    placeArrivals();
}

void PaintedList::scrollContentsBy(int, int)
{
    placeHeader();
    placeArrivals();
    viewport()->update();
}
bool PaintedList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header && event->type() == QEvent::LayoutRequest) {
        placeHeader();
    }
    // The viewport hears no move while the pointer is over the header's own widgets: their
    // Enter and Leave say where it is.
    if (watched == m_header && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        m_pointerOnHeader = event->type() == QEvent::Enter;
        pointerChanged();
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void PaintedList::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_measuredWidth = -1;
        syncVisible();
    }
}
