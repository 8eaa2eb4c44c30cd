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
// The engine emits changed() after every change; the page then drops what the view derived
// from older data and updates only the section shown, in place.
#include "scanner/media_state.h"
#include "scanner/scanner_engine.h"
#include "ui/screen.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <memory>

class Banner;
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
class QProgressBar;
class QPushButton;
class QToolButton;

class MediaPage : public Screen {
    Q_OBJECT
public:
    // The page takes the engine and, when given, the service the engine talks to.
    explicit MediaPage(std::unique_ptr<ScannerEngine> engine,
                       std::unique_ptr<ScannerService> service = {}, QWidget* parent = nullptr);
    ~MediaPage() override;

    ScannerEngine& engine() const { return *m_engine; }
    MediaState& state() { return m_state; }

    // ---- what the panels ask of the page ----
    void setSection(ScannerSection section);
    void setCounty(const QString& county);
    void toggleShowAll();
    void setRecentFilter(RecentFilter filter);
    void setRecentSearch(const QString& text);
    void playRecent(const ScannerCall& call);
    // Opens the attach sheet for the call.
    void attachCall(const ScannerCall& call);
    // Sends the monitoring requests one at a time as one user action; true when all went.
    QCoro::Task<bool> sendMonitorRequests(QList<MonitorRequest> requests);
    void savePreset(const QString& name);
    void applyPreset(const ScannerPreset& preset);
    void deletePreset(const ScannerPreset& preset);
    void showChannelDownReporter();
    void showError(const QString& text);
    // Runs one of the engine's actions as screen work.
    void run(std::function<QCoro::Task<void>()> action, const char* tag);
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
    MediaLivePanel* livePanel() const { return m_live; }
    MediaRecentCallsPanel* recentPanel() const { return m_recent; }
    MediaChannelSetup* setupPanel() const { return m_setup; }
    MediaPresetsPanel* presetsPanel() const { return m_presets; }
    MediaBackupPanel* backupPanel() const { return m_backup; }
    MediaToneHistoryPanel* toneHistoryPanel() const { return m_toneHistory; }

private:
    void onEngineChanged();
    void onRefreshed();
    void storeView();
    void storePresets();
    void restorePreferences();
    void refreshHintSoon();
    QCoro::Task<void> attachFlow(ScannerCall call);
    QCoro::Task<void> applyPresetFlow(ScannerPreset preset);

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
    QProgressBar* m_progress = nullptr;
    QWidget* m_liveSection = nullptr;
    MediaBackupPanel* m_backup = nullptr;
    MediaLivePanel* m_live = nullptr;
    MediaToneHistoryPanel* m_toneHistory = nullptr;
    MediaRecentCallsPanel* m_recent = nullptr;
    MediaChannelSetup* m_setup = nullptr;
    MediaPresetsPanel* m_presets = nullptr;
};

// The scanner tab's page for the running program.
Screen* makeMediaPage();
void registerScannerPages(PageRegistry& pages);

// Building blocks the panels share.
namespace MediaUi {
// A faintly tinted, outlined box with a bold title, an optional trailing element and the body.
QFrame* panel(const QString& title, QWidget* body, QWidget* trailing = nullptr);
// A button filling its cell; outlined unless prominent.
QPushButton* compactButton(const QString& label, const QColor& color = {}, bool prominent = false);
// A label of server text: plain, wrapping.
QLabel* plainLabel(const QString& text = {}, bool bold = false);
// "Tone Detected" in an orange pill; hidden unless the call carries tones.
QWidget* toneBadge();
// A tinted box with a small label above the value.
QWidget* metaChip(const QString& label, QLabel** value);
QColor orange();
QColor green();
} // namespace MediaUi
