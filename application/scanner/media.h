#pragma once

// The scanner screen: live playback of the listener's queue, recent calls, backup streams,
// channel set-up and presets. The page owns the live engine (scanner_engine.h) and the view
// state without widgets (media_state.h); each section is a panel of its own file that reads
// both and calls back into the page for what changes them:
//
//   MediaPage ── app bar (status, "Updated", Refresh), banners, section chips
//     ├─ live:    MediaBackupPanel, MediaLivePanel ("Now Playing"), MediaToneHistoryPanel
//     ├─ recent:  MediaRecentCallsPanel
//     ├─ setup:   MediaChannelSetup
//     └─ presets: MediaPresetsPanel
//   attach sheet and channel-down sheet: media_attach_sheet.h, media_backup_panel.h
//
// The panels see the page through MediaHost (media_host.h) and share the widgets of
// media_kit.h. The engine emits changed() after every change; the page then drops what the view
// derived from older data and updates only the section shown, in place.
#include "scanner/media_host.h"
#include "shell/app_services.h"

#include <QPointer>
#include <memory>

class Banner;
class BusyIndicator;
class ChoiceChipRow;
class IconLabel;
class MediaBackupPanel;
class MediaChannelSetup;
class MediaLivePanel;
class MediaPresetsPanel;
class MediaRecentCallsPanel;
class MediaToneHistoryPanel;
class PageRegistry;
class QLabel;
class QFrame;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QToolButton;

class MediaPage : public MediaHost {
    Q_OBJECT
public:
    // The page takes the program's services, the engine and, when given, the service the engine
    // talks to.
    MediaPage(const AppServices& services, std::unique_ptr<ScannerEngine> engine,
              std::unique_ptr<ScannerService> service = {}, QWidget* parent = nullptr);
    ~MediaPage() override;

    ScannerEngine& engine() const override { return *m_engine; }
    MediaState& state() override { return m_state; }
    const AppServices& services() const override { return m_services; }

    // ---- what the panels ask of the page ----
    void setSection(ScannerSection section) override;
    void setCounty(const QString& county) override;
    void toggleShowAll() override;
    void setRecentFilter(RecentFilter filter) override;
    void setRecentSearch(const QString& text) override;
    void playRecent(const ScannerCall& call) override;
    void attachCall(const ScannerCall& call) override;
    QCoro::Task<bool> sendMonitorRequests(QList<MonitorRequest> requests) override;
    void savePreset(const QString& name) override;
    void applyPreset(const ScannerPreset& preset) override;
    void deletePreset(const ScannerPreset& preset) override;
    void showChannelDownReporter() override;
    void showError(const QString& text) override;
    void run(std::function<QCoro::Task<void>()> action, const char* tag) override;
    // Redraws what shows the view fields after the page changed them.
    void refreshView();

    // The widgets a test reads.
    Banner* errorBanner() const { return m_errorBanner; }
    Banner* setupHintBanner() const { return m_hintBanner; }
    Banner* presetStatusBanner() const { return m_presetBanner; }
    ChoiceChipRow* sectionChips() const { return m_sectionChips; }
    QToolButton* refreshButton() const { return m_refreshButton; }
    QLabel* updatedLabel() const { return m_updated; }
    IconLabel* statusIcon() const { return m_statusIcon; }
    // The sections' panels, built when first asked for (the section not shown is built on
    // idle turns after the first frame).
    MediaLivePanel* livePanel() const { return built(ScannerSection::live).m_live; }
    MediaRecentCallsPanel* recentPanel() const { return built(ScannerSection::recent).m_recent; }
    MediaChannelSetup* setupPanel() const { return built(ScannerSection::setup).m_setup; }
    MediaPresetsPanel* presetsPanel() const { return built(ScannerSection::presets).m_presets; }
    MediaBackupPanel* backupPanel() const { return built(ScannerSection::live).m_backup; }
    MediaToneHistoryPanel* toneHistoryPanel() const
    {
        return built(ScannerSection::live).m_toneHistory;
    }

private:
    // Builds the section's panels unless they are there already.
    void buildSection(ScannerSection section);
    // Builds one panel of the section not built yet; false when all are there.
    bool buildPart(ScannerSection section);
    bool isBuilt(ScannerSection section) const;
    const MediaPage& built(ScannerSection section) const
    {
        const_cast<MediaPage*>(this)->buildSection(section);
        return *this;
    }
    // Builds one panel not built yet, then the next on a later turn.
    void buildNextPart();
    // Puts the heading and section chips above the section shown.
    void placeTop(ScannerSection section);
    void onEngineChanged();
    void onRefreshed();
    void storeView();
    void storePresets();
    void restorePreferences();
    void refreshHintSoon();
    QCoro::Task<void> attachFlow(ScannerCall call);
    QCoro::Task<void> applyPresetFlow(ScannerPreset preset);

    AppServices m_services;
    std::unique_ptr<ScannerService> m_service;
    std::unique_ptr<ScannerEngine> m_engine;
    MediaState m_state;
    qint64 m_prefsUserId = 0;

    IconLabel* m_statusIcon = nullptr;
    QLabel* m_updated = nullptr;
    QToolButton* m_refreshButton = nullptr;
    QWidget* m_bannerStrip = nullptr;
    Banner* m_errorBanner = nullptr;
    Banner* m_hintBanner = nullptr;
    Banner* m_presetBanner = nullptr;
    ChoiceChipRow* m_sectionChips = nullptr;
    BusyIndicator* m_progress = nullptr;
    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_top = nullptr;
    QWidget* m_liveSection = nullptr;
    QWidget* m_setupSlot = nullptr;
    QWidget* m_presetsSlot = nullptr;
    MediaBackupPanel* m_backup = nullptr;
    MediaLivePanel* m_live = nullptr;
    MediaToneHistoryPanel* m_toneHistory = nullptr;
    MediaRecentCallsPanel* m_recent = nullptr;
    MediaChannelSetup* m_setup = nullptr;
    MediaPresetsPanel* m_presets = nullptr;
};

// The scanner tab's page for the running program, with players from the services' audio
// plug-in.
Screen* makeMediaPage(const AppServices& services);
void registerScannerPages(PageRegistry& pages);
