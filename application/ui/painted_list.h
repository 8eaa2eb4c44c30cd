#pragma once

#include "ui/card_painter.h"
#include "ui/painted_list_model.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>
#include <utility>
#include <vector>

// A long list of cards that costs what is visible (feed, chat, queues, logs, reports).
//
// The records live in a PaintedRows<Row> model, updated in place by key: a refresh whose rows
// equal the ones shown sends nothing, a changed row sends one dataChanged, new, gone and moved
// keys insert, remove and move rows; the model is never reset. A PaintedList shows the model:
// it turns a row into a PaintedCard (on demand, for rows in view and a few at a time while
// idle to learn their heights), lays it out and paints it. The cards' actions are real: mouse
// (hover, press, click), keyboard (Up/Down/Home/End/PageUp/PageDown move the current card,
// Enter opens it, Tab/Shift+Tab walk its actions, Space/Enter trigger the focused one), and
// assistive technology (each card and each action is an accessible element with its name).
//
//   auto* rows = new PaintedRows<IncidentRow>(&IncidentRow::key, &IncidentRow::card, this);
//   m_list = new PaintedList;
//   m_list->setModel(rows);
//   connect(m_list, &PaintedList::activated, this, [this](const QString& key) { open(key); });
//   connect(m_list, &PaintedList::actionTriggered, this, &MyPage::act);
//   rows->setRows(fresh);
//
// The model is painted_list_model.h; the list's drawing, pointer, keys, arrivals and accessible
// elements are each in a painted_list_*.cpp of their own.

class QLabel;
class QPushButton;

class PaintedList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PaintedList(QWidget* parent = nullptr);
    ~PaintedList() override;

    // The list does not take the model; it follows it until it is gone.
    void setModel(PaintedListModel* model);
    PaintedListModel* model() const { return m_model; }
    // A widget scrolled above the cards (filters, notices); the list takes it.
    void setHeader(QWidget* header);
    QWidget* header() const { return m_header; }

    int count() const;
    // The current card (-1: none) and the focused action within it (-1: the card itself).
    int currentRow() const { return m_current; }
    int currentAction() const { return m_currentAction; }
    void setCurrentRow(int row, int action = -1);
    // Whether the keys stop on a row: one to open, to act on or to read. A row of nothing but
    // room (the space before a section) is passed over.
    bool isStop(int row);

    // The card of a row as laid out now, its rectangle in the viewport (scrolled; a card
    // narrower than the list only where it is drawn), scrolling it into view.
    const PaintedCard& cardOf(int row);
    const CardLayout& layoutOf(int row);
    QRect rowRect(int row);
    void scrollToRow(int row);
    // Scrolls so that `control`, one of the header's, shows whole (the kit does so for a control
    // the keyboard or the program focuses: a filter the user cannot see is not one to change
    // with Space). Any other widget: nothing.
    void ensureWidgetVisible(QWidget* control);
    // Whether rows still wait to be measured (the scroll bar is then partly estimated).
    bool isMeasuring() const { return m_measureTimer.isActive(); }
    // While the view is at the end of the list, it stays at the end as rows come and go and
    // heights change: the newest message of a chat room comes into view. Scrolled up, the card
    // at the top of the view stays where it is, as in any list: new messages do not move it.
    void setAnchoredToEnd(bool on);
    // Off: the heights of rows out of view are estimated from the ones seen instead of learned
    // while idle (a list so long that measuring it costs more than it is worth); the scroll bar
    // is then approximate.
    void setMeasuresAhead(bool on);

    // A list whose rows arrive while it is read (a feed) names them: `one` and `many` ("new
    // call", "new calls"). Then, while the pointer is over the cards or a press on them is under
    // way, rows arriving above the card under the pointer wait unseen, at the top of the list
    // too, so that what the user aims at is what they click; a button over the list says how
    // many wait ("3 new calls"), and pressing it shows them from the top; a screen reader is
    // told as they come ("3 new calls waiting above"). They show once the
    // pointer leaves the cards, the user scrolls up or the screen calls showWaitingRows (a
    // change the user asked for: a search, a filter).
    void setArrivalWords(const QString& one, const QString& many);
    int waitingRows() const { return m_waitingCount; }
    void showWaitingRows();
    // The button that tells of rows waiting; hidden while none wait.
    QPushButton* arrivalsButton() const { return m_arrivals; }

    // What a click and the keyboard do, for assistive technology and tests.
    void activate(int row);
    void trigger(int row, int action);

Q_SIGNALS:
    // A card was opened (click, Enter).
    void activated(const QString& key);
    // An action of a card was triggered (click, Space, Enter, assistive technology).
    void actionTriggered(const QString& key, const QString& action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Laid {
        PaintedCard card;
        CardLayout layout;
    };

    void onInserted(int first, int last);
    void onRemoved(int first, int last);
    void onMoved(int from, int to);
    void onChanged(int first, int last);
    void structureChanged();

    int cardWidth() const;
    int gap() const;
    int contentTop() const;
    int rowTop(int row);
    int rowHeight(int row) const;
    void ensureOffsets();
    int rowAtY(int contentY);
    const Laid& laid(int row);
    int measure(int row);
    // Keeps the card at the top of the view where it is while heights above it change.
    void rememberAnchor();
    void applyHeights();
    void syncVisible();
    void measureSome();
    void reestimate();
    void updateScrollBar();
    void placeHeader();
    void trimCache();
    void updateRow(int row);
    QRect bandRect(int row);
    std::pair<int, int> hit(QPoint viewportPos);
    void setHover(int row, int action);
    // Whether rows arriving now above the card under the pointer wait unseen, and that card.
    bool holdsStill() const;
    int pointedRow();
    bool waits(int row) const { return row >= 0 && row < int(m_waiting.size()) && m_waiting[row]; }
    // The pointer moved, left or let go: the waiting rows show unless the hold goes on.
    void pointerChanged();
    void makeArrivalsSign();
    void updateArrivals();
    void placeArrivals();
    // The current row becomes the first stop from `row` on in the direction of `step`, else the
    // nearest the other way.
    void moveCurrent(int row, int step);
    int stopFrom(int row, int step);
    void notifyFocus();
    QAccessibleInterface* accessibleRow(const QString& key);
    QAccessibleInterface* accessibleAction(const QString& key, const QString& action);

    PaintedListModel* m_model = nullptr;
    QList<QMetaObject::Connection> m_connections;
    QWidget* m_header = nullptr;
    int m_headerHeight = 0;

    // Per row: its height at the current width (an estimate until measured).
    std::vector<int> m_heights;
    std::vector<char> m_measured;
    std::vector<int> m_offsets;
    bool m_offsetsDirty = true;
    int m_measuredWidth = -1;
    qint64 m_measuredTotal = 0;
    int m_measuredCount = 0;
    int m_nextToMeasure = 0;
    QTimer m_measureTimer;
    QHash<int, Laid> m_cache;

    bool m_endAnchored = false;
    bool m_followingEnd = false;
    bool m_measureAhead = true;
    int m_estimate = 0;
    int m_anchorRow = -1;
    int m_anchorDelta = 0;
    bool m_settingScroll = false;

    int m_current = -1;
    int m_currentAction = -1;
    int m_hoverRow = -1;
    int m_hoverAction = -1;
    int m_pressRow = -1;
    int m_pressAction = -1;

    // Rows arrived while the card under the pointer held still, laid out with no height until
    // they show.
    std::vector<char> m_waiting;
    int m_waitingCount = 0;
    bool m_pointerIn = false;
    bool m_pointerOnHeader = false;
    QPoint m_pointer;
    bool m_pressing = false;
    int m_lastScroll = 0;
    QPushButton* m_arrivals = nullptr;
    // Set when the button shows: at the foot of the view when its place at the top of the cards
    // was under the pointer, so that it never takes a click aimed at a card.
    bool m_arrivalsAtFoot = false;
    // Empty: rows show as they come.
    QString m_arrivalOne;
    QString m_arrivalMany;
    // Says that rows wait, to a screen reader, as a message: the sign's name alone changes
    // unheard unless the sign has the focus.
    QLabel* m_arrivalsTold = nullptr;

    // The accessible elements asked for so far, by row key (actions: key, unit separator, action).
    QHash<QString, QAccessible::Id> m_rowIds;
    QHash<QString, QAccessible::Id> m_actionIds;

    friend class PaintedListAccessible;
    friend class PaintedRowAccessible;
    friend class PaintedActionAccessible;
};
