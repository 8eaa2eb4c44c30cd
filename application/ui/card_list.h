#pragma once

#include "platform/errors.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

class Banner;
class QLabel;
class QVBoxLayout;

// Short lists of server records shown as widget cards whose cards hold live child widgets (the
// Control Panel's users, transcription review, the scanner's recent calls), and a page's record
// with its loading state. A long list of records is a PaintedList (painted_list.h) instead: it
// paints only what is in view.
//
// LoadableList<Row> holds the rows and the state of their loading. A refresh that fails keeps
// the rows it had and keeps the failure's text for the screen to show; a refresh that succeeds
// replaces them and clears the failure. CardList<Row, Card> shows the rows as card widgets in a
// CardListView and updates them in place: a card is made once per key and re-filled only when
// its row changed, so a refresh that changes nothing touches no widget.
//
//   m_users = new LoadableList<UserRow>(this);
//   auto* cards = new CardList<UserRow, UserCard>(m_view, &UserRow::key);
//   cards->follow(m_users);
//   launch(this, m_users->refresh([token]() { return loadRows(token); }), "[users]");
//
// Row is a value type with operator==. Card is a QWidget with a constructor taking the row and
// `void setRow(const Row&)`. Rows whose key repeats an earlier row's are not shown twice.
//
// A long list of heavy cards can be built in stages (buildInStages): the cards that can fill
// the window come at once, the rest a batch per event loop turn below them (or above them, for a
// list read from its end such as a chat room), so the first frame does not wait for cards nobody
// can see yet. A later stage also ends after a few milliseconds of making cards (with at least
// one), however heavy they are, so the window answers input while the list fills. A stage costs
// what its own cards cost, however many are already built: the view keeps its cards in blocks of a
// few dozen, and a stage lays out only the blocks it touched and the short column of blocks.

class LoadableListBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isLoading() const { return m_loading; }
    // True once a refresh succeeded or rows were set.
    bool hasLoaded() const { return m_loaded; }
    // The text of the last refresh's failure ("Exception: " removed); empty after a success.
    const QString& error() const { return m_error; }
    // The failure itself, for screens that treat some kinds differently (a rejected session).
    std::exception_ptr failure() const { return m_failure; }

Q_SIGNALS:
    // The rows differ from the ones before.
    void rowsChanged();
    // Loading started or ended, or the failure changed.
    void stateChanged();

protected:
    void setLoading(bool loading);
    void setFailure(std::exception_ptr failure, QString text);
    void markLoaded() { m_loaded = true; }

    int m_generation = 0;

private:
    bool m_loading = false;
    bool m_loaded = false;
    QString m_error;
    std::exception_ptr m_failure;
};

template <typename Row> class LoadableList : public LoadableListBase {
public:
    using Fetch = std::function<QCoro::Task<QList<Row>>()>;

    explicit LoadableList(QObject* parent = nullptr) : LoadableListBase(parent) {}

    const QList<Row>& rows() const { return m_rows; }

    void setRows(QList<Row> rows)
    {
        markLoaded();
        if (rows == m_rows) {
            return;
        }
        m_rows = std::move(rows);
        Q_EMIT rowsChanged();
    }

    // Never throws: the outcome is in rows(), error() and failure(). When refreshes overlap,
    // only the one started last applies its outcome.
    QCoro::Task<> refresh(Fetch fetch)
    {
        QPointer<LoadableListBase> self(this);
        const int generation = ++m_generation;
        setLoading(true);
        std::optional<QList<Row>> fresh;
        std::exception_ptr failure;
        QString failureText;
        try {
            fresh = co_await fetch();
        } catch (const std::exception& e) {
            failure = std::current_exception();
            failureText = displayText(e);
        }
        if (!self || generation != m_generation) {
            co_return;
        }
        if (fresh) {
            setFailure({}, {});
            setRows(std::move(*fresh));
        } else {
            setFailure(failure, failureText);
        }
        setLoading(false);
    }

private:
    QList<Row> m_rows;
};

// The scrolling column of cards, with a banner for a failed refresh above them and a text for
// an empty list. Knows cards only by key; CardList decides what to make and update.
class CardListView : public QScrollArea {
    Q_OBJECT
public:
    explicit CardListView(QWidget* parent = nullptr);

    // Shown above the cards while not empty.
    void setError(const QString& text);
    QString error() const;
    // Shown instead of the cards while there are none and no failure is shown.
    void setEmptyText(const QString& text);

    // The keys of the cards built so far, in their order.
    QStringList keys() const { return m_order; }
    QWidget* card(const QString& key) const { return m_cards.value(key); }
    // The column the cards are laid out in.
    QWidget* column() const { return m_column; }
    // How many cards at least `minCardHeight` tall it takes to fill the window the view is in,
    // and one more so that the column overflows it (the scroll bar is there from the start).
    int cardsToFill(int minCardHeight) const;

    // Shows one card per key, in the order given: `update` is called for each key already
    // shown, `create` for each new key (the view takes the card); cards of keys no longer
    // present are removed. A card that keeps its place is not moved.
    void sync(const QStringList& keys, const std::function<QWidget*(qsizetype index)>& create,
              const std::function<void(QWidget* card, qsizetype index)>& update);
    // Adds cards for keys not shown yet before the card at `at` (at the end when `at` is the
    // number of cards), `create` making the card of keys[index]. They are made from the first key
    // on, or `upwards` from the last key up; once `until` has expired no more are made after the
    // first, and the keys left out are the last ones (the first ones upwards). Returns how many
    // were made. Costs what the new cards cost, however many are shown.
    qsizetype insertCards(qsizetype at, const QStringList& keys,
                          const std::function<QWidget*(qsizetype index)>& create,
                          QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever),
                          bool upwards = false);
    // For a screen that hides and shows cards itself (a search over a list): `change` shows
    // and hides them, and the column is then laid out once, with each block as tall as the
    // cards it shows and a block that shows none taking no room.
    void changeShownCards(const std::function<void()>& change);

private:
    struct Block;
    // Where the next card goes: before the card at `pos` of block `block`.
    struct Cursor {
        qsizetype block = 0;
        qsizetype pos = 0;
    };

    void refreshEmpty();
    void add(const QString& key, QWidget* card, Cursor& cursor);
    Cursor cursorAt(qsizetype at) const;
    void normalize(Cursor& cursor) const;
    QWidget* cardAt(const Cursor& cursor) const;
    void place(QWidget* card, Cursor& cursor);
    void putInto(Block* block, qsizetype index, QWidget* card);
    void detach(QWidget* card);
    Block* addBlock(qsizetype index);
    void touch(Block* block);
    void finishLayout();
    void holdHeight(Block* block) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_column = nullptr;
    QVBoxLayout* m_cardsLayout = nullptr;
    Banner* m_error = nullptr;
    QLabel* m_empty = nullptr;
    QHash<QString, QWidget*> m_cards;
    QStringList m_order;
    // The cards in order, a few dozen per block; the blocks whose layout waits for the end of
    // the current change.
    QList<Block*> m_blocks;
    QList<Block*> m_touched;
};

// Where a list built in stages starts: its top, or its end (the newest rows of a list read from
// the bottom up).
enum class BuildFrom { Top, End };

template <typename Row, typename Card> class CardList : public QObject {
public:
    using KeyOf = std::function<QString(const Row&)>;
    using Make = std::function<Card*(const Row&)>;
    // Fills a card made earlier with its row's new content; by default `Card::setRow`.
    using Refill = std::function<void(Card*, const Row&)>;

    // Lives as long as the view.
    CardList(
        CardListView* view, KeyOf keyOf, Make make = [](const Row& row) { return new Card(row); },
        Refill refill = {})
        : QObject(view), m_view(view), m_keyOf(std::move(keyOf)), m_make(std::move(make)),
          m_refill(std::move(refill))
    {
        if (!m_refill) {
            if constexpr (requires(Card * card, const Row& row) { card->setRow(row); }) {
                m_refill = [](Card* card, const Row& row) { card->setRow(row); };
            }
        }
        m_nextStage.setSingleShot(true);
        m_nextStage.setInterval(0);
        connect(&m_nextStage, &QTimer::timeout, this, [this]() { buildNext(); });
    }

    // From now on, at most as many new cards as fill the window are made per event loop turn,
    // counting each card as at least `minCardHeight` tall, and a turn after the first stops
    // making them after a few milliseconds; 0 makes every card at once. From the end, the last
    // rows come first and each later turn adds the rows above them.
    void buildInStages(int minCardHeight, BuildFrom from = BuildFrom::Top)
    {
        m_minCardHeight = minCardHeight;
        m_from = from;
    }
    // Cards of the rows last shown are still to be made on a later turn.
    bool isBuilding() const { return m_nextStage.isActive(); }

    void show(const QList<Row>& rows)
    {
        m_keys.clear();
        m_rows.clear();
        m_keys.reserve(rows.size());
        m_rows.reserve(rows.size());
        QSet<QString> seen;
        for (const Row& row : rows) {
            QString key = m_keyOf(row);
            if (seen.contains(key)) {
                continue;
            }
            seen.insert(key);
            m_keys.append(std::move(key));
            m_rows.append(row);
        }
        m_nextStage.stop();
        build();
    }

    Card* card(const QString& key) const { return static_cast<Card*>(m_view->card(key)); }

    // Shows the list's rows whenever they change, and its failure in the view's banner.
    void follow(LoadableList<Row>* list)
    {
        connect(list, &LoadableListBase::rowsChanged, this, [this, list]() { show(list->rows()); });
        connect(list, &LoadableListBase::stateChanged, this,
                [this, list]() { m_view->setError(list->error()); });
        show(list->rows());
        m_view->setError(list->error());
    }

private:
    qsizetype share() const
    {
        return m_minCardHeight > 0 ? qsizetype(m_view->cardsToFill(m_minCardHeight))
                                   : m_keys.size();
    }

    // Shows the longest run of rows from the start (top or end) whose missing cards fit in this
    // turn's share, and leaves the rest to later turns. Cards already made are only updated.
    void build()
    {
        const qsizetype count = m_keys.size();
        const qsizetype most = share();
        qsizetype made = 0;
        m_begin = 0;
        m_end = count;
        if (m_from == BuildFrom::Top) {
            for (m_end = 0; m_end < count; ++m_end) {
                if (!m_view->card(m_keys[m_end])) {
                    if (made == most) {
                        break;
                    }
                    ++made;
                }
            }
        } else {
            for (m_begin = count; m_begin > 0; --m_begin) {
                if (!m_view->card(m_keys[m_begin - 1])) {
                    if (made == most) {
                        break;
                    }
                    ++made;
                }
            }
        }
        const qsizetype begin = m_begin;
        const QStringList keys =
            m_end - m_begin == count ? m_keys : m_keys.sliced(m_begin, m_end - m_begin);
        QHash<QString, Row> shown;
        shown.reserve(keys.size());
        m_view->sync(
            keys,
            [&](qsizetype i) -> QWidget* {
                const Row& row = m_rows[begin + i];
                shown.insert(keys[i], row);
                return m_make(row);
            },
            [&](QWidget* card, qsizetype i) {
                const Row& row = m_rows[begin + i];
                const auto before = m_shown.constFind(keys[i]);
                if ((before == m_shown.cend() || !(*before == row)) && m_refill) {
                    m_refill(static_cast<Card*>(card), row);
                }
                shown.insert(keys[i], row);
            });
        m_shown = std::move(shown);
        scheduleNext();
    }

    // The next stage: cards for the rows next to the ones already made, which are neither
    // visited nor laid out again, for as long as a stage may take.
    void buildNext()
    {
        // For making and placing the cards; laying out the blocks they went into comes on top.
        constexpr std::chrono::milliseconds kStageTime{6};
        const QDeadlineTimer until(kStageTime);
        const bool top = m_from == BuildFrom::Top;
        // No more than fill the window either: cheap cards are quick to make but each laid out
        // card costs its text's layout too.
        const qsizetype length = qMin(share(), top ? m_keys.size() - m_end : m_begin);
        const qsizetype from = top ? m_end : m_begin - length;
        const QStringList keys = m_keys.sliced(from, length);
        const qsizetype made = m_view->insertCards(
            top ? m_end - m_begin : 0, keys,
            [&](qsizetype i) -> QWidget* {
                const Row& row = m_rows[from + i];
                m_shown.insert(keys[i], row);
                return m_make(row);
            },
            until, !top);
        if (top) {
            m_end += made;
        } else {
            m_begin -= made;
        }
        scheduleNext();
    }

    void scheduleNext()
    {
        if (m_begin > 0 || m_end < m_keys.size()) {
            m_nextStage.start();
        }
    }

    CardListView* m_view;
    KeyOf m_keyOf;
    Make m_make;
    Refill m_refill;
    int m_minCardHeight = 0;
    BuildFrom m_from = BuildFrom::Top;
    QTimer m_nextStage;
    // The rows last given, one per key; the run of them [m_begin, m_end) that has cards; the
    // row each built card shows.
    QStringList m_keys;
    QList<Row> m_rows;
    qsizetype m_begin = 0;
    qsizetype m_end = 0;
    QHash<QString, Row> m_shown;
};
