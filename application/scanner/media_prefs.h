#pragma once

#include "backend/json_read.h"

#include <QList>
#include <QString>
#include <optional>

class PreferenceStore;

// The sections of the scanner screen and the recent-call filters, with the names they are
// stored under and the labels they are shown with.
enum class ScannerSection { setup, presets, live, recent };
enum class RecentFilter { all, tones, fire, ems, police, other };

namespace MediaNames {
const QList<ScannerSection>& sections();
const QList<RecentFilter>& filters();
QString label(ScannerSection section);
QString name(ScannerSection section);
QString label(RecentFilter filter);
QString name(RecentFilter filter);
// Exact names only; anything else is the default (live, all).
ScannerSection sectionFromName(const QString& name);
RecentFilter filterFromName(const QString& name);
} // namespace MediaNames

// A named set of monitored channel ids that the listener can apply again with one tap.
struct ScannerPreset {
    QString id;
    QString name;
    QList<qint64> channelIds; // ascending, each at least 1

    // Throws std::invalid_argument when "channel_ids" is neither absent, null nor a list.
    static ScannerPreset fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const ScannerPreset&) const = default;
};

// The stored preset list: text that is no JSON array gives none; an entry that cannot be read,
// or has no name or no channel, is left out on its own so that the others survive it.
QList<ScannerPreset> decodeSavedPresets(const QString& stored);
QString encodeSavedPresets(const QList<ScannerPreset>& presets);

// What the screen remembers per user on this computer.
struct MediaViewPrefs {
    ScannerSection selectedSection = ScannerSection::live;
    QString selectedCounty = QStringLiteral("All");
    RecentFilter recentFilter = RecentFilter::all;
    bool showAllSetupChannels = false;
    QList<ScannerPreset> savedPresets;
};

namespace MediaViewStore {
// "user_<id>", or "user_0" without a signed-in user.
QString scope(qint64 userId);
// "quarn_media_view.<scope>.<name>".
QString key(qint64 userId, const QString& name);

MediaViewPrefs restore(qint64 userId, const PreferenceStore& store);
// The four view keys, in the order the screen changes them.
void persistView(qint64 userId, const MediaViewPrefs& view, PreferenceStore& store);
void persistPresets(qint64 userId, const QList<ScannerPreset>& presets, PreferenceStore& store);
} // namespace MediaViewStore
