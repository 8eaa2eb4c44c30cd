#pragma once

#include "scanner/scanner_models.h"
#include "ui/card_list.h"
#include "ui/painted_list.h"

#include <QFrame>

class ChoiceChipRow;
class MediaHost;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// One call of the last half hour as a row: the recent-calls list offers Attach, the tone
// history does not.
struct MediaCallRow {
    ScannerCall call;
    bool withAttach = false;
    // The call id as text; a later call of the list with the same id (or, like every call
    // without one, id 0) adds "#" and its count, so that each call listed has a row of its own.
    QString key;
    bool operator==(const MediaCallRow&) const = default;
};

class MediaCallCard : public QFrame {
    Q_OBJECT
public:
    MediaCallCard(MediaHost* page, const MediaCallRow& row);
    void setRow(const MediaCallRow& row);
    // Whether the list's search and filter leave this call in; a card left out stays hidden
    // even when its list shows it, so that a search hides and shows cards instead of building
    // and deleting them.
    void setMatches(bool matches);
    bool matches() const { return m_matches; }
    void setVisible(bool visible) override;

    QLabel* channelLabel() const { return m_channel; }
    QLabel* detailsLabel() const { return m_details; }
    QLabel* metaLabel() const { return m_meta; }
    QPushButton* playButton() const { return m_play; }
    QPushButton* attachButton() const { return m_attach; }

private:
    MediaHost* m_page;
    MediaCallRow m_row;
    QLabel* m_channel = nullptr;
    QWidget* m_toneBadge = nullptr;
    QLabel* m_secondary = nullptr;
    QLabel* m_details = nullptr;
    QLabel* m_meta = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_attach = nullptr;
    bool m_matches = true;
};

using MediaCallList = CardList<MediaCallRow, MediaCallCard>;

// A recent call as the list paints it: the same texts, tone pill and Play / Attach buttons as a
// MediaCallCard.
namespace MediaCallCards {
inline constexpr const char* playAction = "play";
inline constexpr const char* attachAction = "attach";
PaintedCard cardOf(const MediaCallRow& row);
// What a call's Play and Attach name as what they act on: channel, time and what was said.
QString spokenTarget(const ScannerCall& call);
} // namespace MediaCallCards

// The recent section: the calls of the last half hour that the search and the service filter
// leave in, painted, so that a list of any length costs what the window shows. The list is the
// section's page and scrolls, above its calls, the page's top (put there by the page while the
// section shows) and this panel: the "Recent Calls" title, search, filter chips and the text
// shown when no call is left in.
class MediaRecentCallsPanel : public QWidget {
    Q_OBJECT
public:
    explicit MediaRecentCallsPanel(MediaHost* page);
    void refresh();
    // Puts the page's top above this panel, inside the list's scrolling; false when it was
    // there already.
    bool adoptTop(QWidget* top);

    // The section's page, which holds this panel.
    PaintedList* listView() const { return m_list; }
    PaintedRows<MediaCallRow>* rows() const { return m_rows; }
    QLineEdit* searchField() const { return m_search; }
    ChoiceChipRow* filterChips() const { return m_filters; }
    // The keys of the calls shown, in their order.
    QStringList shownKeys() const;
    QLabel* noMatchLabel() const { return m_noMatch; }

private:
    void act(const QString& key, const QString& action);

    MediaHost* m_page;
    QVBoxLayout* m_headerLayout = nullptr;
    QLineEdit* m_search = nullptr;
    ChoiceChipRow* m_filters = nullptr;
    QLabel* m_noMatch = nullptr;
    PaintedList* m_list = nullptr;
    PaintedRows<MediaCallRow>* m_rows = nullptr;
    // The filter and search the rows shown were made for.
    QString m_shownView;
};

// "Last Tone Outs": the first five tone calls on monitored channels.
class MediaToneHistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit MediaToneHistoryPanel(MediaHost* page);
    void refresh();

    CardListView* listView() const { return m_view; }
    MediaCallList* list() const { return m_list; }

private:
    MediaHost* m_page;
    CardListView* m_view = nullptr;
    MediaCallList* m_list = nullptr;
};

// A list view that grows with its rows, inside the page's own scrolling.
CardListView* mediaListView(const QString& emptyText);
