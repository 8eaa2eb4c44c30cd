#include "platform/errors.h"
#include "support/manual_scheduler.h"
#include "support/widget_helpers.h"
#include "ui/card_list.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

struct Row {
    QString id;
    QString text;
    bool operator==(const Row&) const = default;
};

QList<Row> rowsOf(const QStringList& spec)
{
    // "a=text" per row
    QList<Row> rows;
    for (const auto& s : spec) {
        const auto parts = s.split(u'=');
        rows.append(Row{parts.value(0), parts.value(1)});
    }
    return rows;
}

// What a list of `spec` rows ends with: its keys in order, and the text each card draws.
struct Shown {
    QStringList keys;
    QStringList texts;
};
Shown shownOf(const QStringList& spec)
{
    Shown out;
    for (const auto& row : rowsOf(spec)) {
        out.keys << row.id;
        out.texts << row.id + u": "_s + row.text;
    }
    return out;
}

QStringList clicked;

// A card with a text and a button, as a dispatcher's card has.
class Card : public QFrame {
public:
    explicit Card(const Row& row)
    {
        auto* layout = new QVBoxLayout(this);
        m_label = new QLabel(this);
        m_label->setTextFormat(Qt::PlainText);
        layout->addWidget(m_label);
        auto* respond = new QPushButton(u"Respond"_s, this);
        layout->addWidget(respond);
        connect(respond, &QPushButton::clicked, this, [this]() { clicked.append(m_id); });
        setRow(row);
        fills = 1;
    }
    void setRow(const Row& row)
    {
        ++fills;
        m_id = row.id;
        m_label->setText(row.id + u": "_s + row.text);
    }
    int fills = 0;

private:
    QLabel* m_label = nullptr;
    QString m_id;
};

// What the list shows, top to bottom: the banner, the empty text, the cards' labels.
QStringList shownTexts(const CardListView* view)
{
    const QPointer<const CardListView> held = view;
    QApplication::processEvents(); // layouts of newly shown widgets
    return held ? WidgetHelpers::labelTextsInReadingOrder(held->column()) : QStringList();
}

// Rows "k000=text" .. for the given numbers, in that order.
QStringList numbered(const QList<int>& numbers, const QString& text = u"text"_s)
{
    QStringList spec;
    for (const int n : numbers) {
        spec << u"k%1="_s.arg(n, 3, 10, QLatin1Char('0')) + text;
    }
    return spec;
}

QList<int> range(int from, int to)
{
    QList<int> out;
    for (int n = from; n < to; ++n) {
        out << n;
    }
    return out;
}

// Counts the times it is laid out at a new size.
class SizedCard : public Card {
public:
    using Card::Card;
    int resizes = 0;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        ++resizes;
        Card::resizeEvent(event);
    }
};

// A card whose text wraps to the list's width.
class WrapCard : public QLabel {
public:
    explicit WrapCard(const Row& row)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setRow(row);
    }
    void setRow(const Row& row) { setText(row.text); }
};

// Slower to make than a turn may take: each turn after the first makes exactly one. Notes how
// many cards the list showed when it was made, the same for every card made in one turn.
class SlowCard : public Card {
public:
    SlowCard(const Row& row, const CardListView* view) : Card(row)
    {
        shownBefore = view->keys().size();
        QThread::msleep(10);
    }
    qsizetype shownBefore = 0;
};

} // namespace

class TestCardList : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    CardListView* m_view = nullptr;
    CardList<Row, Card>* m_cards = nullptr;

    QHash<QString, QPointer<Card>> snapshot() const
    {
        QHash<QString, QPointer<Card>> out;
        for (const auto& key : m_view->keys()) {
            out.insert(key, m_cards->card(key));
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_window.reset(WidgetHelpers::makeWindow(400, 600));
        auto* layout = new QVBoxLayout(m_window.get());
        m_view = new CardListView(m_window.get());
        layout->addWidget(m_view);
        m_view->show();
        m_cards = new CardList<Row, Card>(m_view, [](const Row& r) { return r.id; });
        clicked.clear();
    }
    void cleanup()
    {
        m_window.reset();
        WidgetHelpers::settle();
    }

    // Each refresh shows the new rows, in order; cards whose key stays are kept (same widget),
    // and only the ones whose row changed are filled again.
    void refreshUpdatesInPlace_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QStringList>("refilled"); // kept cards filled again
        QTest::newRow("no change") << QStringList{u"a=1"_s, u"b=2"_s, u"c=3"_s}
                                   << QStringList{u"a=1"_s, u"b=2"_s, u"c=3"_s} << QStringList{};
        QTest::newRow("one row changed")
            << QStringList{u"a=1"_s, u"b=2"_s, u"c=3"_s}
            << QStringList{u"a=1"_s, u"b=two"_s, u"c=3"_s} << QStringList{u"b"_s};
        QTest::newRow("new on top, one gone")
            << QStringList{u"a=1"_s, u"b=2"_s, u"c=3"_s}
            << QStringList{u"n=0"_s, u"a=1"_s, u"c=3"_s} << QStringList{};
        QTest::newRow("reordered") << QStringList{u"a=1"_s, u"b=2"_s, u"c=3"_s}
                                   << QStringList{u"c=3"_s, u"a=1"_s, u"b=2"_s} << QStringList{};
        QTest::newRow("repeated key shown once")
            << QStringList{u"a=1"_s} << QStringList{u"a=1"_s, u"b=2"_s, u"a=9"_s} << QStringList{};
    }
    void refreshUpdatesInPlace()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QStringList, refilled);
        m_cards->show(rowsOf(before));
        const auto cardsBefore = snapshot();
        QHash<QString, int> fillsBefore;
        for (auto it = cardsBefore.cbegin(); it != cardsBefore.cend(); ++it) {
            fillsBefore.insert(it.key(), it.value()->fills);
        }

        m_cards->show(rowsOf(after));

        QStringList expected;
        QStringList keys;
        for (const auto& row : rowsOf(after)) {
            if (!keys.contains(row.id)) {
                keys.append(row.id);
                expected.append(row.id + u": "_s + row.text);
            }
        }
        QCOMPARE(m_view->keys(), keys);
        QCOMPARE(shownTexts(m_view), expected);
        for (auto it = cardsBefore.cbegin(); it != cardsBefore.cend(); ++it) {
            if (!keys.contains(it.key())) {
                QVERIFY(!m_cards->card(it.key()));
                continue;
            }
            QCOMPARE(m_cards->card(it.key()), it.value().data()); // the same widget
            const int extra = refilled.contains(it.key()) ? 1 : 0;
            QCOMPARE(it.value()->fills, fillsBefore.value(it.key()) + extra);
        }
    }

    // A long list built in stages: the cards that fill the window at once, the rest on later
    // event loop turns below them, each card made once, and nothing already shown moves.
    void stagedBuildShowsTheTopFirst()
    {
        const int cardHeight = 100; // the window is 600 high: 8 cards overflow it
        m_cards->buildInStages(cardHeight);
        QStringList spec;
        QStringList keys;
        QStringList texts;
        for (int i = 0; i < 30; ++i) {
            const QString key = u"r%1"_s.arg(i, 2, 10, QLatin1Char('0'));
            spec << key + u"=text"_s;
            keys << key;
            texts << key + u": text"_s;
        }
        m_cards->show(rowsOf(spec));
        QCOMPARE(m_view->cardsToFill(cardHeight), 8);
        QCOMPARE(m_view->keys(), keys.first(8));
        QVERIFY(m_cards->isBuilding());
        QCOMPARE(WidgetHelpers::labelTextsInReadingOrder(m_view->column()), texts.first(8));
        const QPointer<Card> top = m_cards->card(u"r00"_s);
        const QPointer<Card> eighth = m_cards->card(u"r07"_s);
        const QPoint eighthAt = eighth->mapTo(m_view->column(), QPoint(0, 0));

        QTRY_VERIFY(!m_cards->isBuilding());
        QCOMPARE(m_view->keys(), keys);
        QCOMPARE(shownTexts(m_view), texts);
        QCOMPARE(m_cards->card(u"r00"_s), top.data());
        QCOMPARE(eighth->mapTo(m_view->column(), QPoint(0, 0)), eighthAt);
        for (const QString& key : keys) {
            QCOMPARE(m_cards->card(key)->fills, 1);
        }
    }

    // Long lists change in every way between refreshes: whatever the change, the cards show in
    // the new order, top to bottom on screen, and a card whose key stays is the same widget.
    void refreshReordersLongLists_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        const QList<int> hundred = range(0, 100);
        QList<int> reversed(hundred.crbegin(), hundred.crend());
        QList<int> thinned;
        for (const int n : hundred) {
            if (n % 3 != 0) {
                thinned << n;
            }
        }
        QList<int> shuffled;
        for (int i = 0; i < 100; ++i) {
            shuffled << (i * 37) % 100;
        }
        QTest::newRow("reversed") << numbered(hundred) << numbered(reversed);
        QTest::newRow("every third gone") << numbered(hundred) << numbered(thinned);
        QTest::newRow("forty new on top")
            << numbered(hundred) << numbered(range(100, 140) + hundred);
        QTest::newRow("forty new in the middle")
            << numbered(hundred) << numbered(range(0, 50) + range(100, 140) + range(50, 100));
        QTest::newRow("last thirty moved to the top")
            << numbered(hundred) << numbered(range(70, 100) + range(0, 70));
        QTest::newRow("shuffled") << numbered(hundred) << numbered(shuffled);
        QTest::newRow("grown from a few") << numbered({5, 50, 95}) << numbered(hundred);
        QTest::newRow("shrunk to one") << numbered(hundred) << numbered({64});
    }
    void refreshReordersLongLists()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        m_cards->show(rowsOf(before));
        const auto cardsBefore = snapshot();

        m_cards->show(rowsOf(after));

        const auto [keys, texts] = shownOf(after);
        QCOMPARE(m_view->keys(), keys);
        QCOMPARE(shownTexts(m_view), texts);
        for (auto it = cardsBefore.cbegin(); it != cardsBefore.cend(); ++it) {
            if (keys.contains(it.key())) {
                QCOMPARE(m_cards->card(it.key()), it.value().data());
                QCOMPARE(it.value()->fills, 1);
            } else {
                QTRY_VERIFY(it.value().isNull()); // removed cards are deleted
            }
        }
        // The cards stack without gaps or overlaps: each starts below the one before.
        int bottom = -1;
        for (const QString& key : keys) {
            const QRect at(m_cards->card(key)->mapTo(m_view->column(), QPoint(0, 0)),
                           m_cards->card(key)->size());
            QVERIFY2(at.top() > bottom, qPrintable(key));
            QVERIFY(at.height() > 0);
            bottom = at.bottom();
        }
    }

    // A stage lays out its own cards, not the ones built before: the first screenful is laid
    // out a few times at most, however many stages follow.
    void laterStagesLeaveEarlierCardsAlone()
    {
        const QPointer cards =
            new CardList<Row, SizedCard>(m_view, [](const Row& r) { return r.id; });
        cards->buildInStages(100);
        cards->show(rowsOf(numbered(range(0, 320))));
        QList<QPointer<SizedCard>> first;
        for (const QString& key : m_view->keys()) {
            first << cards->card(key);
        }
        QCOMPARE(first.size(), 8);
        QTRY_VERIFY(cards && !cards->isBuilding());
        QCOMPARE(m_view->keys().size(), 320);
        QApplication::processEvents();
        for (const auto& card : first) {
            QVERIFY2(card->resizes <= 4, qPrintable(u"%1 laid out at %2 sizes over 40 stages"_s
                                                        .arg(m_view->keys().at(first.indexOf(card)))
                                                        .arg(card->resizes)));
        }
    }

    // From the end: the last rows' cards come first, and later turns add the rows above them;
    // every card is made once and the list ends in the rows' order.
    void stagedBuildFromTheEnd()
    {
        m_cards->buildInStages(100, BuildFrom::End);
        const QStringList spec = numbered(range(0, 30));
        const auto [keys, texts] = shownOf(spec);
        m_cards->show(rowsOf(spec));
        QCOMPARE(m_view->keys(), keys.last(8));
        QVERIFY(m_cards->isBuilding());
        QCOMPARE(WidgetHelpers::labelTextsInReadingOrder(m_view->column()), texts.last(8));
        const QPointer<Card> last = m_cards->card(u"k029"_s);

        QTRY_VERIFY(!m_cards->isBuilding());
        QCOMPARE(m_view->keys(), keys);
        QCOMPARE(shownTexts(m_view), texts);
        QCOMPARE(m_cards->card(u"k029"_s), last.data());
        for (const QString& key : keys) {
            QCOMPARE(m_cards->card(key)->fills, 1);
        }

        // A row added at the end while the list is whole is shown at once, below the others.
        m_cards->show(rowsOf(spec + numbered({30})));
        QVERIFY(!m_cards->isBuilding());
        QCOMPARE(shownTexts(m_view), texts + QStringList{u"k030: text"_s});
    }

    // A card whose text grows, or a list made narrower, takes the height its text needs at its
    // width, and the cards below it move down: no block keeps a height measured before.
    void wrappedCardsTakeTheirHeight()
    {
        const QPointer cards =
            new CardList<Row, WrapCard>(m_view, [](const Row& r) { return r.id; });
        QList<Row> rows = rowsOf(numbered(range(0, 40), u"short"_s));
        cards->show(rows);
        const auto fits = [&](const QString& key) {
            QApplication::processEvents();
            const WrapCard* card = cards->card(key);
            const WrapCard* next =
                cards->card(m_view->keys().value(m_view->keys().indexOf(key) + 1));
            return card->height() >= card->heightForWidth(card->width()) &&
                   next->mapTo(m_view->column(), QPoint(0, 0)).y() >
                       card->mapTo(m_view->column(), QPoint(0, card->height() - 1)).y();
        };
        const int shortHeight = cards->card(u"k005"_s)->height();

        rows[5].text = u"word "_s.repeated(120);
        cards->show(rows);
        QTRY_VERIFY(fits(u"k005"_s));
        const int grown = cards->card(u"k005"_s)->height();
        QVERIFY(grown > 2 * shortHeight);

        m_window->resize(250, 600);
        QTRY_VERIFY(cards->card(u"k005"_s)->height() > grown);
        QTRY_VERIFY(fits(u"k005"_s));
        QTRY_VERIFY(fits(u"k036"_s)); // in the second block too
    }

    // Cards that take longer to make than a turn may last come one per turn after the first
    // screenful, nearest to the cards already shown first; the list still ends with every card,
    // in order, as drawn.
    void slowCardsComeOnePerTurn_data()
    {
        QTest::addColumn<bool>("fromEnd");
        QTest::newRow("from the top") << false;
        QTest::newRow("from the end") << true;
    }
    void slowCardsComeOnePerTurn()
    {
        QFETCH(bool, fromEnd);
        const QPointer cards = new CardList<Row, SlowCard>(
            m_view, [](const Row& r) { return r.id; },
            [this](const Row& r) { return new SlowCard(r, m_view); });
        cards->buildInStages(100, fromEnd ? BuildFrom::End : BuildFrom::Top);
        const QStringList spec = numbered(range(0, 14));
        const auto [keys, texts] = shownOf(spec);
        cards->show(rowsOf(spec));
        QCOMPARE(m_view->keys(), fromEnd ? keys.last(8) : keys.first(8));

        QTRY_VERIFY(!cards->isBuilding());
        QCOMPARE(m_view->keys(), keys);
        QCOMPARE(shownTexts(m_view), texts);
        // The first screenful made together, then one card a turn, each next to the ones shown:
        // the card made in a later turn found as many shown as were made before it.
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const SlowCard* card = cards->card(keys[i]);
            QCOMPARE(card->fills, 1);
            const qsizetype madeBefore = fromEnd ? keys.size() - 1 - i : i;
            QCOMPARE(card->shownBefore, madeBefore < 8 ? 0 : madeBefore);
        }
    }

    // Rows given while cards are still being made replace the plan: the list ends as the last
    // rows say, and cards made for the earlier rows are kept or refilled, not made again.
    void rowsChangedWhileBuilding()
    {
        m_cards->buildInStages(100);
        QStringList spec;
        for (int i = 0; i < 30; ++i) {
            spec << u"r%1=text"_s.arg(i, 2, 10, QLatin1Char('0'));
        }
        m_cards->show(rowsOf(spec));
        const QPointer<Card> top = m_cards->card(u"r00"_s);
        QStringList later = spec.mid(0, 12);
        later[0] = u"r00=changed"_s;
        m_cards->show(rowsOf(later));
        QTRY_VERIFY(!m_cards->isBuilding());
        QCOMPARE(m_view->keys().size(), 12);
        QCOMPARE(shownTexts(m_view).first(), u"r00: changed"_s);
        QCOMPARE(m_cards->card(u"r00"_s), top.data());
        QCOMPARE(top->fills, 2);
        QCOMPARE(m_cards->card(u"r11"_s)->fills, 1);
    }

    void cardButtonsReachTheirRow()
    {
        m_cards->show(rowsOf({u"a=1"_s, u"b=2"_s}));
        m_cards->show(rowsOf({u"b=2"_s, u"a=1"_s})); // moved cards still answer for their row
        WidgetHelpers::click(WidgetHelpers::button(m_cards->card(u"a"_s), u"Respond"_s));
        WidgetHelpers::click(WidgetHelpers::button(m_cards->card(u"b"_s), u"Respond"_s));
        QCOMPARE(clicked, (QStringList{u"a"_s, u"b"_s}));
    }

    void emptyTextOnlyWithoutCards()
    {
        m_view->setEmptyText(u"No incidents"_s);
        QCOMPARE(shownTexts(m_view), QStringList{u"No incidents"_s});
        m_cards->show(rowsOf({u"a=1"_s}));
        QCOMPARE(shownTexts(m_view), QStringList{u"a: 1"_s});
        m_cards->show({});
        QCOMPARE(shownTexts(m_view), QStringList{u"No incidents"_s});
    }

    // A failed refresh keeps the cards and shows its text above them; the next good one
    // replaces the cards and the text goes.
    void failedRefreshKeepsTheList()
    {
        ManualScheduler time;
        LoadableList<Row> list;
        m_cards->follow(&list);
        QList<Row> next = rowsOf({u"a=1"_s, u"b=2"_s});
        bool fail = false;
        auto fetch = [&]() -> QCoro::Task<QList<Row>> {
            co_await sleepFor(1s);
            if (fail) {
                throw AppError(u"Server busy"_s);
            }
            co_return next;
        };
        auto first = list.refresh(fetch);
        QVERIFY(list.isLoading());
        time.advance(1s);
        QVERIFY(!list.isLoading());
        QCOMPARE(shownTexts(m_view), (QStringList{u"a: 1"_s, u"b: 2"_s}));
        const auto cards = snapshot();

        fail = true;
        QSignalSpy rowsChanged(&list, &LoadableListBase::rowsChanged);
        auto second = list.refresh(fetch);
        time.advance(1s);
        QCOMPARE(list.error(), u"Server busy"_s);
        QVERIFY(list.failure());
        QCOMPARE(rowsChanged.count(), 0);
        QCOMPARE(list.rows(), rowsOf({u"a=1"_s, u"b=2"_s}));
        QCOMPARE(shownTexts(m_view), (QStringList{u"Server busy"_s, u"a: 1"_s, u"b: 2"_s}));
        QCOMPARE(snapshot(), cards);

        fail = false;
        next = rowsOf({u"b=2"_s});
        auto third = list.refresh(fetch);
        time.advance(1s);
        QVERIFY(list.error().isEmpty());
        QVERIFY(!list.failure());
        QCOMPARE(shownTexts(m_view), QStringList{u"b: 2"_s});
    }

    // Two refreshes in flight: the one started last wins, whatever order they end in.
    void laterRefreshWins()
    {
        ManualScheduler time;
        LoadableList<Row> list;
        auto slow = [&]() -> QCoro::Task<QList<Row>> {
            co_await sleepFor(5s);
            co_return rowsOf({u"old=1"_s});
        };
        auto fast = [&]() -> QCoro::Task<QList<Row>> {
            co_await sleepFor(1s);
            co_return rowsOf({u"new=1"_s});
        };
        auto a = list.refresh(slow);
        auto b = list.refresh(fast);
        time.advance(5s);
        QCOMPARE(list.rows(), rowsOf({u"new=1"_s}));
        QVERIFY(!list.isLoading());
    }
};

QTEST_MAIN(TestCardList)
#include "test_card_list.moc"
