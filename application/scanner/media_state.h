#pragma once

#include "scanner/media_prefs.h"
#include "scanner/scanner_engine.h"
#include "scanner/scanner_models.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// ---- pure helpers of the scanner screen ----

// "A (7)", "A", "No Alias" or "--".
QString formatRadioLabel(const std::optional<QString>& alias, const std::optional<QString>& id);
// The radio label of a call, none when it is "--".
std::optional<QString> radioDetailOrNull(const ScannerCall& call);

// Channels the service lists more than once under slightly different names share one key.
std::optional<QString> setupChannelDedupKey(const ScannerChannel& channel);
int setupChannelPreferenceScore(const ScannerChannel& channel);
// Per key the best-scored channel (the lower id on equal scores), in list order; channels
// without a key stay.
QList<ScannerChannel> dedupeSetupChannels(const QList<ScannerChannel>& channels);

// A call's service group from its own texts, for calls whose channel is not loaded.
QString serviceGroupFromCallText(const ScannerCall& call);

// One backup stream and the main channels it carries.
struct ScannerFallbackGroup {
    ScannerMainChannelFallback representative;
    QStringList channelNames;
};
QList<ScannerFallbackGroup>
mainChannelFallbackGroups(const QList<ScannerMainChannelFallback>& rows);
// "3 main channels • 2 feeds".
QString fallbackCountLine(qsizetype rows, qsizetype groups);

// One monitoring request: the channel id and the wanted flag.
using MonitorRequest = std::pair<qint64, bool>;

// The view of the scanner screen without widgets: the fields the listener sets, and the values
// derived from the engine's data and those fields. The eight derived values are computed on
// first use and dropped together whenever an input changes, so that redrawing the screen with
// nothing new recomputes nothing.
class MediaState {
public:
    explicit MediaState(const ScannerEngineState& data) : m_data(&data) {}

    const ScannerEngineState& data() const { return *m_data; }

    // ---- view fields ----
    const MediaViewPrefs& view() const { return m_view; }
    ScannerSection selectedSection() const { return m_view.selectedSection; }
    const QString& selectedCounty() const { return m_view.selectedCounty; }
    RecentFilter recentFilter() const { return m_view.recentFilter; }
    bool showAllSetupChannels() const { return m_view.showAllSetupChannels; }
    const QString& recentSearch() const { return m_recentSearch; }
    const std::optional<QString>& setupHint() const { return m_setupHint; }
    const QList<ScannerPreset>& savedPresets() const { return m_view.savedPresets; }
    const std::optional<QString>& presetStatus() const { return m_presetStatus; }
    // The preset status tells of an apply that failed.
    bool presetFailed() const { return m_presetFailed; }
    bool fallbackPanelExpanded() const { return m_fallbackPanelExpanded; }

    // Each returns whether anything changed (and so whether the view is to be stored).
    bool setSelectedSection(ScannerSection section);
    bool setSelectedCounty(const QString& county);
    bool setRecentFilter(RecentFilter filter);
    void setRecentSearch(const QString& text);
    void toggleShowAllSetupChannels();
    void toggleFallbackPanel() { m_fallbackPanelExpanded = !m_fallbackPanelExpanded; }
    void setPresetStatus(std::optional<QString> text)
    {
        m_presetStatus = std::move(text);
        m_presetFailed = false;
    }
    // Restored preferences replace the view fields as a whole.
    void applyRestored(MediaViewPrefs view);

    // The engine's data moved on: the derived values go when it did.
    void syncWithData();
    void clearDerivedCaches();
    // How many of the eight derived values are held now.
    int heldCacheCount() const;

    // ---- derived values ----
    const QStringList& counties();
    const QList<ScannerChannel>& filteredChannels();
    const QList<std::pair<QString, QList<ScannerChannel>>>& channelsByGroup();
    const QList<ScannerChannel>& channelsForCounty(const QString& county);
    const QList<ScannerCall>& filteredRecentCalls();
    const QList<ScannerCall>& recentToneCalls();
    const QSet<qint64>& monitoredChannelIds();
    QString serviceGroupForCall(const ScannerCall& call);

    // ---- channel set-up ----
    QList<ScannerChannel> scopedChannels() const;
    QList<ScannerChannel> setupChannelGroup(const ScannerChannel& channel) const;
    bool isSetupChannelMonitored(const ScannerChannel& channel);
    // Back to "All" when the county is no longer offered; true when it changed.
    bool normalizeSelectedCounty();
    // True when the hint or the show-all flag changed.
    bool refreshCountySetupHint();
    // The requests each monitoring action sends, in order; empty: nothing to send.
    QList<MonitorRequest> toggleChannelRequests(const ScannerChannel& channel, bool value) const;
    QList<MonitorRequest> countyMonitorRequests(bool enabled) const;
    QList<MonitorRequest> serviceGroupRequests(const QString& group) const;

    // ---- presets ----
    QList<qint64> currentPresetChannelIds();
    QString presetSummary(const ScannerPreset& preset) const;
    // The outcome of a save: whether the list changed (to be stored and the name cleared).
    bool saveCurrentPreset(const QString& nameField, const QString& newId);
    void deletePreset(const ScannerPreset& preset);
    QList<MonitorRequest> applyPresetRequests(const ScannerPreset& preset) const;
    // After an apply: the county back to "All", the derived values dropped; the status tells
    // whether it worked.
    void finishApplyPreset(const ScannerPreset& preset, bool succeeded);

private:
    bool countyMatches(const std::optional<QString>& county) const;
    // Set-up keys of the loaded channels, worked out once per data: key -> channel ids.
    struct SetupKeys {
        QHash<qint64, std::optional<QString>> byId;
        QHash<QString, QList<qint64>> members;
    };
    const SetupKeys& setupKeys() const;
    // Per recent call, its county and its search text, lower-cased: worked out once per data,
    // not per keystroke.
    struct CallIndex {
        QList<QString> county;
        QList<QString> searchText;
    };
    const CallIndex& callIndex() const;

    const ScannerEngineState* m_data;
    quint64 m_seenRevision = 0;
    MediaViewPrefs m_view;
    QString m_recentSearch;
    std::optional<QString> m_setupHint;
    std::optional<QString> m_presetStatus;
    bool m_presetFailed = false;
    bool m_fallbackPanelExpanded = false;

    std::optional<QStringList> m_counties;
    std::optional<QList<ScannerChannel>> m_filteredChannels;
    std::optional<QList<std::pair<QString, QList<ScannerChannel>>>> m_channelsByGroup;
    std::optional<QHash<QString, QList<ScannerChannel>>> m_countyChannels;
    std::optional<QList<ScannerCall>> m_filteredRecentCalls;
    std::optional<QList<ScannerCall>> m_recentToneCalls;
    std::optional<QSet<qint64>> m_monitoredIds;
    std::optional<QHash<qint64, QString>> m_groupByChannel;
    mutable std::optional<SetupKeys> m_setupKeys; // an index, not one of the eight
    mutable std::optional<CallIndex> m_callIndex; // kept across view changes, not data changes
};
