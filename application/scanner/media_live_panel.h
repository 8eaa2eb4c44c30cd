#pragma once

#include "scanner/scanner_models.h"

#include <QWidget>

class MediaHost;
class Pill;
class QGridLayout;
class QLabel;
class ProgressButton;
class QPushButton;
class QVBoxLayout;

// The "Now Playing" panel of the live section: the call shown (the one in the player, else the
// one live monitoring is on), its notices and the grid of queue controls.
class MediaLivePanel : public QWidget {
    Q_OBJECT
public:
    explicit MediaLivePanel(MediaHost* page);

    // Builds the next part of the panel on a turn of its own; false when the panel is whole.
    bool buildNextPart();
    bool isComplete() const { return m_play != nullptr; }
    // Shows the engine's state; does nothing until the panel is whole.
    void refresh();

    // The widgets a test reads.
    QLabel* queueLabel() const { return m_queue; }
    QLabel* emptyLabel() const { return m_empty; }
    Pill* statusPill() const { return m_pill; }
    QLabel* countyLabel() const { return m_county; }
    QLabel* channelLabel() const { return m_channel; }
    QLabel* detailsLabel() const { return m_details; }
    QLabel* holdNotice() const { return m_holdText; }
    // "Hold on …": shown while the service holds a channel, call or no call.
    QLabel* holdInForceLabel() const { return m_holdInForce; }
    QPushButton* button(const QString& name) const;
    // The labels of the grid's buttons as shown, in grid order.
    QStringList gridLabels() const;

private:
    void buildCallBox();
    void buildControls();
    void layoutGrid(const QList<QPushButton*>& shown);
    // The shown call is on its way to being heard: not playing yet, and not paused.
    bool loadingCall() const;
    void onPlayPressed();

    MediaHost* m_page;
    QVBoxLayout* m_body = nullptr;
    QLabel* m_queue = nullptr;
    QLabel* m_empty = nullptr;
    QWidget* m_callBox = nullptr;
    Pill* m_pill = nullptr;
    QLabel* m_nowPlaying = nullptr;
    QLabel* m_audioStatus = nullptr;
    QLabel* m_county = nullptr;
    QLabel* m_channel = nullptr;
    QLabel* m_secondary = nullptr;
    QWidget* m_toneBadge = nullptr;
    QLabel* m_toneBox = nullptr;
    QLabel* m_latchBox = nullptr;
    QWidget* m_holdBox = nullptr;
    QLabel* m_holdText = nullptr;
    QLabel* m_details = nullptr;
    QLabel* m_holdInForce = nullptr;
    QWidget* m_chips[4] = {};
    QLabel* m_chipValues[4] = {};
    QGridLayout* m_grid = nullptr;
    QList<QPushButton*> m_gridShown;
    QPushButton* m_play = nullptr;
    ProgressButton* m_skip = nullptr;
    ProgressButton* m_stop = nullptr;
    ProgressButton* m_hold = nullptr;
    ProgressButton* m_avoid = nullptr;
    QPushButton* m_attach = nullptr;
    ProgressButton* m_clear = nullptr;
    ProgressButton* m_reset = nullptr;
    QPushButton* m_return = nullptr;
    std::optional<ScannerCall> m_shownCall;
};
