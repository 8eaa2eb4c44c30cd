#pragma once

#include "scanner/media_state.h"

#include <QCoroTask>
#include <QFrame>

class MediaHost;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The backup-stream panel at the top of the live section: one entry per stream, which may
// carry several main channels, each with its play or pause button. Shown while the service
// offers backups.
class MediaBackupPanel : public QFrame {
    Q_OBJECT
public:
    explicit MediaBackupPanel(MediaHost* page);
    void refresh();

    QLabel* countLabel() const { return m_count; }
    QLabel* playingLabel() const { return m_playing; }
    QWidget* header() const { return m_header; }
    // One per entry while open: the channel names shown and the play/pause button.
    QList<QLabel*> entryNames() const { return m_names; }
    QList<QToolButton*> entryButtons() const { return m_buttons; }
    QLabel* attributionLabel() const { return m_attribution; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Shown {
        QList<ScannerFallbackGroup> groups;
        std::optional<qint64> active;
        bool playing = false;
        bool open = false;
        bool operator==(const Shown& other) const;
    };

    MediaHost* m_page;
    QWidget* m_header = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_playing = nullptr;
    QLabel* m_arrow = nullptr;
    QWidget* m_entries = nullptr;
    QVBoxLayout* m_entriesLayout = nullptr;
    QList<QLabel*> m_names;
    QList<QToolButton*> m_buttons;
    QLabel* m_attribution = nullptr;
    std::optional<Shown> m_shown;
};

// The channel-down report: a sheet listing the monitored channels; choosing one reports it
// down, after which the service offers its backup stream.
namespace MediaChannelDownSheet {
QCoro::Task<void> run(MediaHost* page);
} // namespace MediaChannelDownSheet
