/*
 * Shows the scanner's channel set-up as a widget over plain row values. MediaChannelSetup::refresh
 * turns the state into MediaSetupRow values, and the list shows each one through a MediaSetupCard,
 * which takes a newer value through setRow. The rows are compared by value, so whatever a card
 * displays has to be part of its row.
 */
#pragma once

#include "scanner/scanner_models.h"
#include "ui/card_list.h"

#include <QFrame>

class ChoiceChipRow;
class MediaHost;
class QLabel;
class QPushButton;
class Switch;

// One line of the set-up channel list: a service group's heading or a channel with its switch.
struct MediaSetupRow {
    bool heading = false;
    QString group;
    // Channels in the group; used by headings only.
    qsizetype count = 0;
    ScannerChannel channel;
    bool monitored = false;
    // True while an action is under way; locks the switch.
    bool busy = false;
    bool operator==(const MediaSetupRow&) const = default;
};

class MediaSetupCard : public QFrame {
    Q_OBJECT
public:
    MediaSetupCard(MediaHost* page, const MediaSetupRow& row);
    void setRow(const MediaSetupRow& row);

    QLabel* titleLabel() const { return m_title; }
    Switch* monitorSwitch() const { return m_switch; }

private:
    MediaHost* m_page;
    MediaSetupRow m_row;
    QLabel* m_title = nullptr;
    QLabel* m_groups = nullptr;
    QLabel* m_talkgroup = nullptr;
    Switch* m_switch = nullptr;
    // Set while the card holds the focus for its disabled switch.
    bool m_focusWaits = false;
};

// The "Setup" section: county chips, bulk buttons, playback mode and the channel list.
class MediaChannelSetup : public QWidget {
    Q_OBJECT
public:
    explicit MediaChannelSetup(MediaHost* page);
    void refresh();

    ChoiceChipRow* countyChips() const { return m_counties; }
    QPushButton* bulkButton(const QString& label) const;
    QPushButton* showAllButton() const { return m_showAll; }
    QLabel* countLabel() const { return m_count; }
    CardListView* listView() const { return m_view; }
    CardList<MediaSetupRow, MediaSetupCard>* list() const { return m_list; }
    ChoiceChipRow* modeChips() const { return m_mode; }

private:
    void monitor(QList<std::pair<qint64, bool>> requests);

    MediaHost* m_page;
    ChoiceChipRow* m_counties = nullptr;
    QWidget* m_countyScroll = nullptr;
    // The counties the chips were last built from, compared in refresh to avoid rebuilding them.
    QStringList m_countyChoices;
    QList<QPushButton*> m_bulk;
    ChoiceChipRow* m_mode = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_showAll = nullptr;
    QLabel* m_count = nullptr;
    CardListView* m_view = nullptr;
    CardList<MediaSetupRow, MediaSetupCard>* m_list = nullptr;
};
