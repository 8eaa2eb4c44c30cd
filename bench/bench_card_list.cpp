// Two ways of showing 200 server records as cards, measured side by side so the kit keeps the
// cheaper one: the kit's CardList (one reused widget per card in a scroll area, refilled only
// when its row changed) and a QListView over a model with a delegate that paints each card,
// buttons included. Floor: an empty window of the same size, shown and drawn.
//
// Run under the offscreen platform. Resident memory is read from /proc; run the Memory
// benchmarks one per process for clean figures:
//   QT_QPA_PLATFORM=offscreen bench_card_list --benchmark_filter=Memory_Cards
#include "ui/card_list.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>
#include <unistd.h>

namespace {

// The same count is used for each design, so their figures can be compared directly.
constexpr int kRows = 200;

// The key says which row this is, while the defaulted comparison covers all five fields. RowModel
// needs both: keys decide between a reset and an in-place update, and full equality picks the rows
// to announce.
struct CardRow {
    QString key;
    QString title;
    QString place;
    QString time;
    QString text;
    bool operator==(const CardRow&) const = default;
};

// The content depends on the index alone, so two calls give equal rows with unique keys. Row 65
// has key "100065", place "165 Main St, Mount Clemens, MI" and time "12:05", since 65 % 60 is 5,
// padded to two digits.
QList<CardRow> makeRows()
{
    QList<CardRow> rows;
    for (int i = 0; i < kRows; ++i) {
        rows.append(CardRow{
            QString::number(100000 + i),
            QStringLiteral("Structure Fire"),
            QStringLiteral("%1 Main St, Mount Clemens, MI").arg(100 + i),
            QStringLiteral("12:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
            QStringLiteral("Engine 1, Ladder 2 responding to a reported structure fire with smoke "
                           "showing from the second floor; caller reports everyone out (%1).")
                .arg(i),
        });
    }
    return rows;
}

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const auto fields = f.readAll().split(' ');
    // The second field of statm counts resident pages, so it is scaled by the page size in KB:
    // with 4096-byte pages, 2500 pages give 10000. A missing field reads as 0.
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// ---- design A: the kit's card widgets --------------------------------------------------------

class IncidentCard : public QFrame {
public:
    explicit IncidentCard(const CardRow& row)
    {
        setFrameShape(QFrame::StyledPanel);
        auto* col = new QVBoxLayout(this);
        auto* top = new QHBoxLayout;
        m_title = new QLabel(this);
        QFont bold = m_title->font();
        bold.setBold(true);
        m_title->setFont(bold);
        m_time = new QLabel(this);
        top->addWidget(m_title, 1);
        top->addWidget(m_time);
        col->addLayout(top);
        m_place = new QLabel(this);
        col->addWidget(m_place);
        m_text = new QLabel(this);
        // Wrapping makes the label's height depend on its width, so the final card height is known
        // only once the layout has given it a width.
        m_text->setWordWrap(true);
        col->addWidget(m_text);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(new QPushButton(QStringLiteral("Details"), this));
        buttons->addWidget(new QPushButton(QStringLiteral("Respond"), this));
        col->addLayout(buttons);
        // A label guesses by default whether its text is rich text. Fixing the format before the
        // first setRow shows record text literally, markup included.
        for (auto* l : {m_title, m_time, m_place, m_text}) {
            l->setTextFormat(Qt::PlainText);
        }
        setRow(row);
    }
    // Overwrites all four labels, so a card given another row keeps nothing of the old one. A
    // field added to the card must be set here too, or it would go stale on reuse.
    void setRow(const CardRow& row)
    {
        m_title->setText(row.title);
        m_time->setText(row.time);
        m_place->setText(row.place);
        m_text->setText(row.text);
    }

private:
    QLabel* m_title;
    QLabel* m_time;
    QLabel* m_place;
    QLabel* m_text;
};

// The benchmark templates expect a design to be default constructible and to have a `window` and a
// `show(rows)` that can be called repeatedly. The window is the view's parent and frees it.
struct CardsDesign {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CardListView* view = nullptr;
    CardList<CardRow, IncidentCard>* cards = nullptr;

    CardsDesign()
    {
        window->resize(480, 800);
        auto* layout = new QVBoxLayout(window.get());
        view = new CardListView(window.get());
        layout->addWidget(view);
        cards = new CardList<CardRow, IncidentCard>(view, [](const CardRow& r) { return r.key; });
    }
    void show(const QList<CardRow>& rows) { cards->show(rows); }
};

// ---- design B: a list view with a painted delegate -------------------------------------------

class RowModel : public QAbstractListModel {
public:
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The list is flat: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    // No role carries data, because CardDelegate reads the record through row(). Whatever asks the
    // model for display text gets an empty value.
    QVariant data(const QModelIndex&, int) const override { return {}; }
    // The index must be within the list. The reference is good only until the next setRows.
    const CardRow& row(int i) const { return m_rows[i]; }

    // Same keys in the same order: only changed rows are announced; otherwise a reset.
    void setRows(const QList<CardRow>& rows)
    {
        // Comparing sizes first keeps the loop from indexing past the shorter list. Two empty
        // lists count as the same and announce nothing.
        bool sameKeys = rows.size() == m_rows.size();
        for (qsizetype i = 0; sameKeys && i < rows.size(); ++i) {
            sameKeys = rows[i].key == m_rows[i].key;
        }
        if (!sameKeys) {
            // The first show goes from 0 to 200 rows and takes this path. The assignment must stay
            // between the two calls, so that views drop their old indexes before they read the new
            // rows.
            beginResetModel();
            m_rows = rows;
            endResetModel();
            return;
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!(rows[i] == m_rows[i])) {
                m_rows[i] = rows[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        }
    }

private:
    QList<CardRow> m_rows;
};

// Holds the concrete model to reach whole records without going through QVariant. The view must
// use that same model directly: a sorting or filtering proxy would make index.row() name a
// different record.
class CardDelegate : public QStyledItemDelegate {
public:
    explicit CardDelegate(const RowModel* model) : m_model(model) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        const int line = option.fontMetrics.height();
        // Seven lines hold title, place, two lines of text and the buttons. With a 20-pixel line
        // the item is 140 high and the inner area 126: the text ends at 80 and the 32-pixel
        // buttons start at about 93. Changes to the offsets in paint must still fit this height.
        return QSize(option.rect.width(), line * 7);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const CardRow& row = m_model->row(index.row());
        const int line = option.fontMetrics.height();
        const QRect card = option.rect.adjusted(6, 3, -6, -3);
        // The view paints its items with one painter, so pen, font and render hint must be
        // restored before the next item.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(option.palette.color(QPalette::Mid));
        p->drawRoundedRect(card, 6, 6);
        QRect r = card.adjusted(8, 4, -8, -4);
        QFont bold = option.font;
        bold.setBold(true);
        p->setPen(option.palette.color(QPalette::Text));
        p->setFont(bold);
        p->drawText(QRect(r.left(), r.top(), r.width(), line), Qt::AlignLeft, row.title);
        p->setFont(option.font);
        p->drawText(QRect(r.left(), r.top(), r.width(), line), Qt::AlignRight, row.time);
        p->drawText(QRect(r.left(), r.top() + line, r.width(), line), Qt::AlignLeft, row.place);
        // Only two lines are reserved; longer text is clipped, where a card widget would grow.
        p->drawText(QRect(r.left(), r.top() + 2 * line, r.width(), 2 * line),
                    Qt::AlignLeft | Qt::TextWordWrap, row.text);
        // The buttons are drawn, not widgets: clicks would be hit-tested in editorEvent, and
        // they take no focus and have no accessible name of their own.
        QStyleOptionButton button;
        // A fresh style option has no state flags, and without this one the button would be drawn
        // as disabled.
        button.state = QStyle::State_Enabled;
        button.rect = QRect(r.right() - 170, r.bottom() - int(1.6 * line), 80, int(1.6 * line));
        button.text = QStringLiteral("Details");
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, p);
        // The 80-pixel button moved by 88 leaves a gap of 8, and the second one ends 2 pixels
        // short of the inner right edge.
        button.rect.translate(88, 0);
        button.text = QStringLiteral("Respond");
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, p);
        p->restore();
    }

private:
    const RowModel* m_model;
};

struct DelegateDesign {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    RowModel* model = nullptr;
    QListView* view = nullptr;

    DelegateDesign()
    {
        window->resize(480, 800);
        auto* layout = new QVBoxLayout(window.get());
        model = new RowModel;
        // setModel does not take ownership, so the window is made the owner.
        model->setParent(window.get());
        view = new QListView(window.get());
        view->setModel(model);
        auto* delegate = new CardDelegate(model);
        delegate->setParent(view); // a view does not own its delegate
        view->setItemDelegate(delegate);
        // Lets the view measure one item and use that size for the rest. This holds because
        // sizeHint ignores the row; a height that depended on the text would break it.
        view->setUniformItemSizes(true);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        layout->addWidget(view);
    }
    void show(const QList<CardRow>& rows) { model->setRows(rows); }
};

struct FloorDesign {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    FloorDesign() { window->resize(480, 800); }
    // Ignores the rows, so the shared templates measure just the window.
    void show(const QList<CardRow>&) {}
};

// Shows the window and draws what is visible, as the first frame does.
template <typename Design> void display(Design& d, const QList<CardRow>& rows)
{
    d.show(rows);
    d.window->show();
    // grab renders the window at once instead of waiting for a paint event, which puts the drawing
    // inside the caller's timed span.
    QImage frame = d.window->grab().toImage();
    benchmark::DoNotOptimize(frame);
}

// Word-wrapped text settles its height over a few layout passes after the first frame; the
// refresh benchmarks start once that is over.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        // main never enters an event loop, and processEvents alone would leave objects passed to
        // deleteLater waiting, so their deletion is requested by type.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

template <typename Design> void FirstDisplay(benchmark::State& state)
{
    const auto rows = makeRows();
    for (auto _ : state) {
        auto d = std::make_unique<Design>();
        display(*d, rows);
        QCoreApplication::processEvents();
        state.PauseTiming();
        // Teardown and its leftover events are handled while the clock is stopped, so they count
        // neither here nor in the next iteration.
        d.reset();
        settle();
        state.ResumeTiming();
    }
}

template <typename Design> void RefreshNoChange(benchmark::State& state)
{
    const auto rows = makeRows();
    Design d;
    display(d, rows);
    settle();
    for (auto _ : state) {
        // Built inside the timed span, so both designs' figures include making 200 rows.
        const QList<CardRow> again = makeRows(); // a fresh reply with the same content
        d.show(again);
        QCoreApplication::processEvents();
    }
}

template <typename Design> void RefreshOneRow(benchmark::State& state)
{
    auto rows = makeRows();
    Design d;
    display(d, rows);
    settle();
    int flip = 0;
    for (auto _ : state) {
        // A visible row changes its text, as a status update does.
        rows[2].text = QStringLiteral("Update %1: units on scene, fire knocked down.").arg(++flip);
        d.show(rows);
        QCoreApplication::processEvents();
    }
}

template <typename Design> void Memory(benchmark::State& state)
{
    const auto rows = makeRows();
    settle();
    // Read after the rows are made, so their memory is not charged to the design.
    const long before = residentKb();
    // Declared outside the loop so that the design is still alive when memory is read at the end.
    std::unique_ptr<Design> d;
    for (auto _ : state) {
        d = std::make_unique<Design>();
        display(*d, rows);
        QCoreApplication::processEvents();
    }
    state.counters["resident_kb"] = double(residentKb() - before);
}

} // namespace

BENCHMARK(FirstDisplay<FloorDesign>)->Name("FirstDisplay_Floor")->Unit(benchmark::kMillisecond);
BENCHMARK(FirstDisplay<CardsDesign>)->Name("FirstDisplay_Cards")->Unit(benchmark::kMillisecond);
BENCHMARK(FirstDisplay<DelegateDesign>)
    ->Name("FirstDisplay_Delegate")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RefreshNoChange<CardsDesign>)
    ->Name("RefreshNoChange_Cards")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshNoChange<DelegateDesign>)
    ->Name("RefreshNoChange_Delegate")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshOneRow<CardsDesign>)->Name("RefreshOneRow_Cards")->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshOneRow<DelegateDesign>)
    ->Name("RefreshOneRow_Delegate")
    ->Unit(benchmark::kMicrosecond);
// One iteration, because a second would build a new design while the old one is still held.
BENCHMARK(Memory<FloorDesign>)->Name("Memory_Floor")->Iterations(1);
BENCHMARK(Memory<CardsDesign>)->Name("Memory_Cards")->Iterations(1);
BENCHMARK(Memory<DelegateDesign>)->Name("Memory_Delegate")->Iterations(1);

int main(int argc, char** argv)
{
    // Widgets need a QApplication, so it is created before any benchmark runs. It also takes Qt's
    // own options out of the arguments before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
