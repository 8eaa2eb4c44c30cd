#include "ui/painted_list.h"

#include "ui/kit_accessibility.h"
#include "ui/plain_tooltip.h"
#include "ui/theme.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QDeadlineTimer>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

RowSteps RowSteps::between(const QList<QString>& before, const QList<QString>& after,
                           const std::function<bool(int, int)>& same)
{
    RowSteps change;
    if (before.isEmpty() || after.isEmpty()) {
        // Nothing to keep: one insertion or one removal says it all.
        if (!before.isEmpty()) {
            change.steps.append({Kind::Remove, 0, int(before.size()) - 1});
        } else if (!after.isEmpty()) {
            change.steps.append({Kind::Insert, 0, 0, int(after.size())});
        }
        return change;
    }
    QHash<QString, int> freshAt;
    freshAt.reserve(after.size());
    for (int i = 0; i < after.size(); ++i) {
        freshAt.insert(after[i], i);
    }
    auto tooMany = [&] {
        if (change.steps.size() <= kMaxSteps) {
            return false;
        }
        change.steps.clear();
        change.replaceAll = true;
        return true;
    };

    // The rows as they stand between steps, as indexes: >= 0 a shown row, < 0 a fresh one.
    std::vector<int> rows(size_t(before.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        rows[size_t(i)] = i;
    }
    auto keyOf = [&](int ref) -> const QString& {
        return ref >= 0 ? before[ref] : after[-ref - 1];
    };

    // Rows gone, from the end so that the indexes ahead stay right, a run at a time.
    for (int i = int(rows.size()) - 1; i >= 0;) {
        if (freshAt.contains(before[rows[size_t(i)]])) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !freshAt.contains(before[rows[size_t(first - 1)]])) {
            --first;
        }
        change.steps.append({Kind::Remove, first, i});
        if (tooMany()) {
            return change;
        }
        rows.erase(rows.begin() + first, rows.begin() + i + 1);
        i = first - 1;
    }

    // Where each remaining key stands now; kept right after every insertion or move.
    QHash<QString, int> at;
    at.reserve(int(rows.size()));
    auto reindex = [&](int from) {
        for (int i = from; i < int(rows.size()); ++i) {
            at.insert(keyOf(rows[size_t(i)]), i);
        }
    };
    reindex(0);
    // Changed rows next to each other are told in one step.
    auto changed = [&](int row) {
        if (!change.steps.isEmpty()) {
            Step& last = change.steps.last();
            if (last.kind == Kind::Change && last.b == row - 1) {
                last.b = row;
                return;
            }
        }
        change.steps.append({Kind::Change, row, row});
    };
    for (int i = 0; i < after.size();) {
        if (i < int(rows.size()) && keyOf(rows[size_t(i)]) == after[i]) {
            if (!same(rows[size_t(i)], i)) {
                changed(i);
                if (tooMany()) {
                    return change;
                }
            }
            rows[size_t(i)] = -i - 1;
            ++i;
            continue;
        }
        const auto known = at.constFind(after[i]);
        if (known == at.cend() || known.value() < i) {
            // New keys: a run of them in one insertion.
            int end = i;
            while (end < after.size()) {
                const auto found = at.constFind(after[end]);
                if (found != at.cend() && found.value() >= i) {
                    break;
                }
                ++end;
            }
            change.steps.append({Kind::Insert, i, i, end - i});
            if (tooMany()) {
                return change;
            }
            std::vector<int> inserted;
            inserted.reserve(size_t(end - i));
            for (int k = i; k < end; ++k) {
                inserted.push_back(-k - 1);
            }
            rows.insert(rows.begin() + i, inserted.begin(), inserted.end());
            reindex(i);
            i = end;
            continue;
        }
        // A key shown further down moves up here.
        const int from = known.value();
        change.steps.append({Kind::Move, from, i});
        if (tooMany()) {
            return change;
        }
        const int ref = rows[size_t(from)];
        std::rotate(rows.begin() + i, rows.begin() + from, rows.begin() + from + 1);
        reindex(i);
        if (!same(ref, i)) {
            changed(i);
            if (tooMany()) {
                return change;
            }
        }
        rows[size_t(i)] = -i - 1;
        ++i;
    }
    return change;
}

int PaintedListModel::rowOfKey(const QString& key) const
{
    const int rows = rowCount();
    if (m_rowOf.size() != rows) {
        m_rowOf.clear();
        m_rowOf.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            m_rowOf.insert(keyAt(i), i);
        }
    }
    return m_rowOf.value(key, -1);
}

QVariant PaintedListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    switch (role) {
    case KeyRole:
        return keyAt(index.row());
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return CardPainter::accessibleName(cardAt(index.row()));
    default:
        return {};
    }
}

namespace {
// How long one idle turn may spend learning the heights of rows out of view.
constexpr std::chrono::milliseconds kMeasureSlice{4};
// Cards kept laid out beyond the ones in view, for a short scroll back.
constexpr int kCacheMargin = 8;

// The button that tells of rows waiting: Return and Enter press it, as Space does.
class ArrivalsButton final : public QPushButton {
public:
    explicit ArrivalsButton(QWidget* parent) : QPushButton(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};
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
    m_arrivals = new ArrivalsButton(viewport());
    m_arrivals->setObjectName(u"arrivals"_s);
    m_arrivals->setCursor(Qt::PointingHandCursor);
    m_arrivals->hide();
    // Drawn by the sign; read as a message of its own, shown while rows wait.
    m_arrivalsTold = new QLabel(viewport());
    m_arrivalsTold->setFixedSize(0, 0);
    m_arrivalsTold->setAttribute(Qt::WA_TransparentForMouseEvents);
    KitAccessibility::markAnnounced(m_arrivalsTold, m_arrivalsTold);
    m_arrivalsTold->hide();
    connect(m_arrivals, &QPushButton::clicked, this, [this] {
        setFocus(Qt::OtherFocusReason);
        showWaitingRows();
        verticalScrollBar()->setValue(0);
    });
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

void PaintedList::setCurrentRow(int row, int action)
{
    if (row < -1 || row >= count()) {
        return;
    }
    const int before = m_current;
    m_current = row;
    m_currentAction = -1;
    if (row >= 0 && action >= 0 && action < layoutOf(row).actions.size() &&
        layoutOf(row).actionOf(cardOf(row), action).enabled) {
        m_currentAction = action;
    }
    updateRow(before);
    updateRow(row);
    scrollToRow(row);
    notifyFocus();
}

void PaintedList::activate(int row)
{
    if (row < 0 || row >= count() || !cardOf(row).clickable) {
        return;
    }
    const QString key = m_model->keyAt(row);
    // What the screen does may remove this list: nothing of it is touched after.
    Q_EMIT activated(key);
}

void PaintedList::trigger(int row, int action)
{
    if (row < 0 || row >= count()) {
        return;
    }
    const Laid& at = laid(row);
    if (action < 0 || action >= at.layout.actions.size() ||
        !at.layout.actionOf(at.card, action).enabled ||
        at.layout.actionOf(at.card, action).isBusy) {
        // A busy one waits for the answer to its press: a second press would send again.
        return;
    }
    const QString key = m_model->keyAt(row);
    const QString actionKey = at.layout.actionOf(at.card, action).key;
    Q_EMIT actionTriggered(key, actionKey);
}

void PaintedList::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    if (!m_model || count() == 0) {
        return;
    }
    ensureOffsets();
    const int value = verticalScrollBar()->value();
    const int bottom = value + viewport()->height();
    const bool focused = hasFocus();
    bool grew = false;
    for (int row = rowAtY(value); row >= 0 && row < count(); ++row) {
        const int top = rowTop(row);
        if (top >= bottom) {
            break;
        }
        if (waits(row)) {
            continue;
        }
        const int before = m_heights[row];
        const Laid& at = laid(row);
        grew = grew || before != m_heights[row];
        CardPaintState state;
        if (row == m_hoverRow) {
            state.hovered = true;
            state.hoveredAction = m_hoverAction;
        }
        if (row == m_pressRow) {
            state.pressedAction = m_pressAction;
        }
        if (focused && row == m_current) {
            state.focusedAction = m_currentAction;
            state.cardFocused = m_currentAction < 0;
        }
        painter.save();
        painter.translate(gap() + at.layout.left, top - value);
        CardPainter::paint(painter, at.card, at.layout, font(), state);
        painter.restore();
    }
    if (grew) {
        // A row measured only now: lay the rest out again on the next turn.
        QTimer::singleShot(0, this, [this] {
            applyHeights();
            syncVisible();
        });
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

void PaintedList::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    m_pointerIn = false;
    m_pressing = false;
    showWaitingRows();
}

bool PaintedList::holdsStill() const
{
    if (m_arrivalOne.isEmpty()) {
        return false;
    }
    if (m_pressing) {
        return true;
    }
    if (!m_pointerIn || !isVisible()) {
        return false;
    }
    // Over the header (filters, search) no card is under the pointer.
    return !m_pointerOnHeader;
}

int PaintedList::pointedRow()
{
    if (m_pressing && m_pressRow >= 0) {
        return m_pressRow;
    }
    return rowAtY(m_pointer.y() + verticalScrollBar()->value());
}

void PaintedList::pointerChanged()
{
    if (m_waitingCount > 0 && !holdsStill()) {
        showWaitingRows();
    }
}

void PaintedList::setArrivalWords(const QString& one, const QString& many)
{
    m_arrivalOne = one;
    m_arrivalMany = many;
    updateArrivals();
}

void PaintedList::showWaitingRows()
{
    if (m_waitingCount == 0) {
        return;
    }
    std::fill(m_waiting.begin(), m_waiting.end(), 0);
    m_waitingCount = 0;
    m_offsetsDirty = true;
    applyHeights();
    syncVisible();
    updateArrivals();
}

void PaintedList::updateArrivals()
{
    if (m_waitingCount <= 0) {
        if (m_arrivals->isVisible()) {
            if (m_arrivals->hasFocus()) {
                setFocus(Qt::OtherFocusReason);
            }
            m_arrivals->hide();
        }
        m_arrivalsTold->hide();
        return;
    }
    const QString words = m_waitingCount == 1
                              ? u"1 "_s + m_arrivalOne
                              : QString::number(m_waitingCount) + u' ' + m_arrivalMany;
    m_arrivals->setText(u"\u2191 "_s + words);
    m_arrivals->setAccessibleName(u"Show "_s + words);
    const QString told = words + u" waiting above"_s;
    if (m_arrivalsTold->text() != told || !m_arrivalsTold->isVisible()) {
        m_arrivalsTold->setText(told);
        // Spoken as it shows, and again when more have come while it shows.
        if (m_arrivalsTold->isVisible()) {
            KitAccessibility::announce(m_arrivalsTold);
        } else {
            m_arrivalsTold->show();
        }
    }
    const QColor accent = Theme::current().accent;
    const int height = qRound(QFontMetricsF(font()).height() * 1.9);
    m_arrivals->setStyleSheet(
        u"QPushButton { background: %1; color: %2; border: 2px solid %1; border-radius: %3px;"
        u" padding: 0 %4px; font-weight: bold; } QPushButton:focus { border-color: %2; }"_s.arg(
            accent.name(), Theme::onColor(accent).name(), QString::number(height / 2),
            QString::number(height / 2)));
    m_arrivals->setFixedHeight(height);
    m_arrivals->adjustSize();
    if (!m_arrivals->isVisible()) {
        m_arrivalsAtFoot = false;
        placeArrivals();
        const int margin = gap();
        if (m_pointerIn &&
            m_arrivals->geometry().adjusted(-margin, -margin, margin, margin).contains(m_pointer)) {
            m_arrivalsAtFoot = true;
        }
        placeArrivals();
        m_arrivals->show();
        m_arrivals->raise();
        return;
    }
    placeArrivals();
}

// Centred at the top of the cards in view, between the header and the first card while the
// header shows.
void PaintedList::placeArrivals()
{
    if (m_waitingCount <= 0) {
        return;
    }
    const QSize size = m_arrivals->size();
    const int x = (viewport()->width() - size.width()) / 2;
    int y = 0;
    if (m_arrivalsAtFoot) {
        y = viewport()->height() - size.height() - gap();
    } else {
        const int cardsTop = contentTop() - verticalScrollBar()->value() - gap() / 2;
        y = std::max(gap(), cardsTop - size.height() / 2);
    }
    m_arrivals->move(x, y);
}

std::pair<int, int> PaintedList::hit(QPoint pos)
{
    if (!m_model || count() == 0) {
        return {-1, -1};
    }
    const int y = pos.y() + verticalScrollBar()->value();
    const int row = rowAtY(y);
    if (!bandRect(row).contains(pos)) {
        return {-1, -1};
    }
    const QRect rect = rowRect(row);
    if (!rect.contains(pos)) {
        return {-1, -1};
    }
    const int action = CardPainter::actionAt(layoutOf(row), QPointF(pos - rect.topLeft()));
    return {row, action};
}

void PaintedList::setHover(int row, int action)
{
    if (row == m_hoverRow && action == m_hoverAction) {
        return;
    }
    updateRow(m_hoverRow);
    m_hoverRow = row;
    m_hoverAction = action;
    updateRow(row);
    const bool pointer =
        row >= 0 &&
        (action >= 0 ? layoutOf(row).actionOf(cardOf(row), action).enabled : cardOf(row).clickable);
    viewport()->setCursor(pointer ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool PaintedList::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The viewport hears a move only while no child of it is under the pointer.
        m_pointerIn = true;
        m_pointerOnHeader = false;
        m_pointer = mouse->position().toPoint();
        if (m_arrivals->isVisible() && m_arrivals->geometry().contains(m_pointer)) {
            setHover(-1, -1);
        } else {
            const auto [row, action] = hit(m_pointer);
            setHover(row, action);
        }
        pointerChanged();
        return true;
    }
    case QEvent::Enter:
        m_pointerIn = true;
        m_pointer = static_cast<QEnterEvent*>(event)->position().toPoint();
        break;
    case QEvent::Leave:
        setHover(-1, -1);
        m_pointerIn = false;
        m_pointerOnHeader = false;
        pointerChanged();
        break;
    case QEvent::Wheel:
        // Turned up, even at the top: the user goes to see what came.
        if (static_cast<QWheelEvent*>(event)->angleDelta().y() > 0) {
            showWaitingRows();
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            break;
        }
        m_pointerIn = true;
        m_pointerOnHeader = false;
        m_pointer = mouse->position().toPoint();
        m_pressing = false;
        m_pressing = holdsStill();
        const auto [row, action] = hit(mouse->position().toPoint());
        if (action >= 0 && (!layoutOf(row).actionOf(cardOf(row), action).enabled ||
                            layoutOf(row).actionOf(cardOf(row), action).isBusy)) {
            // A disabled or busy button takes the click and does nothing with it, nor does its
            // card.
            m_pressRow = m_pressAction = -1;
            return true;
        }
        m_pressRow = row;
        m_pressAction = action;
        if (row >= 0) {
            setFocus(Qt::MouseFocusReason);
            const int before = m_current;
            m_current = row;
            m_currentAction = action;
            updateRow(before);
            updateRow(row);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            break;
        }
        const auto [row, action] = hit(mouse->position().toPoint());
        const int pressedRow = std::exchange(m_pressRow, -1);
        const int pressedAction = std::exchange(m_pressAction, -1);
        updateRow(pressedRow);
        // Rows that wait keep their places in the model: showing them moves no index.
        m_pressing = false;
        m_pointer = mouse->position().toPoint();
        m_pointerIn = viewport()->rect().contains(m_pointer);
        pointerChanged();
        if (row < 0 || row != pressedRow || action != pressedAction) {
            return true;
        }
        if (action >= 0) {
            trigger(row, action);
        } else {
            activate(row);
        }
        return true;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto [row, action] = hit(help->pos());
        QString tip;
        if (row >= 0) {
            const Laid& at = laid(row);
            const QPointF inCard = QPointF(help->pos() - rowRect(row).topLeft());
            const int span = CardPainter::spanAt(at.layout, inCard);
            if (span >= 0) {
                const CardSpan& item = at.layout.spanOf(at.card, span);
                // A text button's label already says what it does.
                tip = !item.toolTip.isEmpty()                                 ? item.toolTip
                      : item.kind == CardSpan::Kind::Action && !item.labelled ? item.text
                                                                              : QString();
            }
        }
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport());
        }
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool PaintedList::isStop(int row)
{
    if (row < 0 || row >= count()) {
        return false;
    }
    if (waits(row)) {
        return false;
    }
    const Laid& at = laid(row);
    return at.card.clickable || !at.layout.actions.isEmpty() ||
           !CardPainter::accessibleName(at.card).trimmed().isEmpty();
}

int PaintedList::stopFrom(int row, int step)
{
    const int rows = count();
    if (rows == 0) {
        return -1;
    }
    row = std::clamp(row, 0, rows - 1);
    for (int r = row; r >= 0 && r < rows; r += step) {
        if (isStop(r)) {
            return r;
        }
    }
    for (int r = row - step; r >= 0 && r < rows; r -= step) {
        if (isStop(r)) {
            return r;
        }
    }
    return -1;
}

void PaintedList::moveCurrent(int row, int step)
{
    const int target = stopFrom(row, step);
    if (target >= 0) {
        setCurrentRow(target);
    }
}

void PaintedList::keyPressEvent(QKeyEvent* event)
{
    const int rows = count();
    const int current = m_current < 0 ? rowAtY(verticalScrollBar()->value()) : m_current;
    switch (event->key()) {
    case Qt::Key_Up:
        moveCurrent(m_current < 0 ? current : current - 1, -1);
        return;
    case Qt::Key_Down:
        moveCurrent(m_current < 0 ? current : current + 1, 1);
        return;
    case Qt::Key_Home:
        moveCurrent(0, 1);
        verticalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        moveCurrent(rows - 1, -1);
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        if (current < 0) {
            return;
        }
        const int step = viewport()->height() * (event->key() == Qt::Key_PageUp ? -1 : 1);
        int target = rowAtY(rowTop(current) + step);
        const int direction = event->key() == Qt::Key_PageUp ? -1 : 1;
        if (target == current) {
            target += direction;
        }
        moveCurrent(target, direction);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_current >= 0) {
            if (m_currentAction >= 0) {
                trigger(m_current, m_currentAction);
            } else {
                activate(m_current);
            }
            return;
        }
        break;
    case Qt::Key_Space:
        if (m_current >= 0 && m_currentAction >= 0) {
            trigger(m_current, m_currentAction);
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void PaintedList::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (count() > 0 && event->reason() != Qt::MouseFocusReason) {
        if (m_current < 0 || m_current >= count()) {
            m_current = stopFrom(rowAtY(verticalScrollBar()->value()), 1);
        }
    }
    if (m_current >= 0 && event->reason() != Qt::MouseFocusReason) {
        const CardLayout& layout = layoutOf(m_current);
        m_currentAction = event->reason() == Qt::BacktabFocusReason
                              ? CardPainter::nextEnabledAction(cardOf(m_current), layout,
                                                               int(layout.actions.size()), -1)
                              : -1;
        scrollToRow(m_current);
    }
    updateRow(m_current);
    notifyFocus();
}

void PaintedList::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    updateRow(m_current);
}

bool PaintedList::focusNextPrevChild(bool next)
{
    if (hasFocus() && m_current >= 0 && m_current < count()) {
        // Disabled actions are passed over, as disabled buttons are.
        const int target = CardPainter::nextEnabledAction(cardOf(m_current), layoutOf(m_current),
                                                          m_currentAction, next ? 1 : -1);
        if (target >= 0 || (!next && m_currentAction >= 0)) {
            m_currentAction = target;
            updateRow(m_current);
            notifyFocus();
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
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

// Assistive technology: the list, each card, each action of a card.

class PaintedListAccessible : public QAccessibleWidget {
public:
    explicit PaintedListAccessible(PaintedList* list) : QAccessibleWidget(list, QAccessible::List)
    {
    }
    PaintedList* list() const { return static_cast<PaintedList*>(widget()); }
    int headerCount() const { return list()->header() ? 1 : 0; }
    int childCount() const override { return headerCount() + list()->count(); }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
};

class PaintedRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedRowAccessible(PaintedList* list, QString key) : m_list(list), m_key(std::move(key)) {}

    int row() const { return m_list && m_list->model() ? m_list->model()->rowOfKey(m_key) : -1; }
    bool isValid() const override { return row() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_list.data());
    }
    int childCount() const override
    {
        return isValid() ? int(m_list->layoutOf(row()).actions.size()) : 0;
    }
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* action = child(i);
            if (action && action->rect().contains(x, y)) {
                return action;
            }
        }
        return nullptr;
    }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name) {
            return {};
        }
        return CardPainter::accessibleName(m_list->cardOf(row()));
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        const QRect inView = m_list->rowRect(row());
        return QRect(m_list->viewport()->mapToGlobal(inView.topLeft()), inView.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.focusable = m_list->isStop(row());
        state.selectable = state.focusable;
        const bool current = m_list->currentRow() == row();
        state.focused = current && m_list->hasFocus() && m_list->currentAction() < 0;
        state.selected = current;
        const QRect shown = m_list->bandRect(row());
        state.offscreen = !m_list->viewport()->rect().intersects(shown);
        // A row waiting for the pointer to leave is not drawn yet.
        state.invisible = m_list->waits(row());
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override
    {
        if (!isValid() || !m_list->cardOf(row()).clickable) {
            return {};
        }
        return {pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction() && isValid()) {
            m_list->activate(row());
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QPointer<PaintedList> m_list;
    QString m_key;
};

class PaintedActionAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    PaintedActionAccessible(PaintedList* list, QString key, QString action)
        : m_list(list), m_key(std::move(key)), m_action(std::move(action))
    {
    }
    int row() const { return m_list && m_list->model() ? m_list->model()->rowOfKey(m_key) : -1; }
    int index() const
    {
        const int at = row();
        if (at < 0) {
            return -1;
        }
        const CardLayout& layout = m_list->layoutOf(at);
        const PaintedCard& card = m_list->cardOf(at);
        for (int i = 0; i < layout.actions.size(); ++i) {
            if (layout.spanOf(card, layout.actions[i]).key == m_action) {
                return i;
            }
        }
        return -1;
    }
    bool isValid() const override { return index() >= 0; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        const int at = index();
        if (at < 0 || (t != QAccessible::Name && t != QAccessible::Description)) {
            return {};
        }
        const CardLayout& layout = m_list->layoutOf(row());
        const CardSpan& span = layout.actionOf(m_list->cardOf(row()), at);
        if (t == QAccessible::Description && span.isBusy) {
            return u"busy"_s;
        }
        return t == QAccessible::Name ? span.actionName() : span.toolTip;
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const int at = index();
        if (at < 0) {
            return {};
        }
        const CardLayout& layout = m_list->layoutOf(row());
        const QRect inCard = layout.spans[layout.actions[at]].rect.toAlignedRect();
        const QRect card = m_list->rowRect(row());
        return QRect(m_list->viewport()->mapToGlobal(card.topLeft() + inCard.topLeft()),
                     inCard.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const int at = index();
        if (at < 0) {
            state.invalid = true;
            return state;
        }
        const CardSpan& action = m_list->layoutOf(row()).actionOf(m_list->cardOf(row()), at);
        const bool enabled = action.enabled;
        state.focusable = enabled;
        state.disabled = !enabled;
        state.busy = action.isBusy;
        state.focused =
            m_list->hasFocus() && m_list->currentRow() == row() && m_list->currentAction() == at;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override
    {
        if (!isValid() || state().disabled) {
            return {};
        }
        return {pressAction()};
    }
    void doAction(const QString& name) override
    {
        const int at = index();
        if (name == pressAction() && at >= 0) {
            m_list->trigger(row(), at);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QPointer<PaintedList> m_list;
    QString m_key;
    QString m_action;
};

QAccessibleInterface* PaintedList::accessibleRow(const QString& key)
{
    QAccessible::Id id = m_rowIds.value(key);
    if (!id) {
        id = QAccessible::registerAccessibleInterface(new PaintedRowAccessible(this, key));
        m_rowIds.insert(key, id);
    }
    return QAccessible::accessibleInterface(id);
}

QAccessibleInterface* PaintedList::accessibleAction(const QString& key, const QString& action)
{
    const QString id = key + QChar(0x1f) + action;
    QAccessible::Id known = m_actionIds.value(id);
    if (!known) {
        known = QAccessible::registerAccessibleInterface(
            new PaintedActionAccessible(this, key, action));
        m_actionIds.insert(id, known);
    }
    return QAccessible::accessibleInterface(known);
}

QAccessibleInterface* PaintedListAccessible::child(int index) const
{
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    if (index < headerCount()) {
        return QAccessible::queryAccessibleInterface(list()->header());
    }
    const int row = index - headerCount();
    return list()->accessibleRow(list()->model()->keyAt(row));
}

int PaintedListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child) {
        return -1;
    }
    if (headerCount() && child->object() == list()->header()) {
        return 0;
    }
    if (child->role() == QAccessible::ListItem) {
        const auto* row = static_cast<const PaintedRowAccessible*>(child);
        if (row->m_list == list() && row->row() >= 0) {
            return headerCount() + row->row();
        }
    }
    return -1;
}

QAccessibleInterface* PaintedListAccessible::childAt(int x, int y) const
{
    const QPoint at = list()->viewport()->mapFromGlobal(QPoint(x, y));
    if (list()->header() && list()->header()->geometry().contains(at)) {
        return QAccessible::queryAccessibleInterface(list()->header());
    }
    const auto [row, action] = list()->hit(at);
    return row >= 0 ? list()->accessibleRow(list()->model()->keyAt(row)) : nullptr;
}

QAccessibleInterface* PaintedListAccessible::focusChild() const
{
    PaintedList* view = list();
    if (!view->hasFocus() || view->currentRow() < 0) {
        return QAccessibleWidget::focusChild();
    }
    QAccessibleInterface* row = view->accessibleRow(view->model()->keyAt(view->currentRow()));
    if (view->currentAction() >= 0) {
        return row->child(view->currentAction());
    }
    return row;
}

QAccessibleInterface* PaintedRowAccessible::child(int index) const
{
    if (!isValid() || index < 0) {
        return nullptr;
    }
    const CardLayout& layout = m_list->layoutOf(row());
    if (index >= layout.actions.size()) {
        return nullptr;
    }
    const QString action = layout.spanOf(m_list->cardOf(row()), layout.actions[index]).key;
    return m_list->accessibleAction(m_key, action);
}

int PaintedRowAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child || child->role() != QAccessible::Button) {
        return -1;
    }
    const auto* action = static_cast<const PaintedActionAccessible*>(child);
    return action->m_list == m_list && action->m_key == m_key ? action->index() : -1;
}

QAccessibleInterface* PaintedActionAccessible::parent() const
{
    return m_list ? m_list->accessibleRow(m_key) : nullptr;
}

void PaintedList::notifyFocus()
{
    if (!QAccessible::isActive() || !isVisible() || !hasFocus() || m_current < 0 ||
        m_current >= count()) {
        return;
    }
    QAccessibleInterface* row = accessibleRow(m_model->keyAt(m_current));
    QAccessibleInterface* target = m_currentAction >= 0 ? row->child(m_currentAction) : row;
    if (target) {
        QAccessibleEvent event(target, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

QAccessibleInterface* PaintedListAccessibility::listInterface(PaintedList* list)
{
    return new PaintedListAccessible(list);
}
