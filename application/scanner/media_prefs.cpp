/*
 * Turns the scanner screen's choices and saved presets into stored text and back. Restoring reads
 * one key per setting, under a prefix made from the user id, and passes trimmed text to decoders
 * that fall back to a default on what they don't recognise; the two persist functions write the
 * same keys. A section or filter is stored as its label in lower case, so rewording a label also
 * makes text stored earlier read back as the default.
 */
#include "scanner/media_prefs.h"

#include "platform/pref_key.h"
#include "platform/preference_store.h"

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace MediaNames {

const QList<ScannerSection>& sections()
{
    // sectionFromName searches this list, so a section left out of it could be stored but would
    // read back as live.
    static const QList<ScannerSection> all{ScannerSection::setup, ScannerSection::presets,
                                           ScannerSection::live, ScannerSection::recent};
    return all;
}

const QList<RecentFilter>& filters()
{
    // The recent-calls panel builds its filter chips from this list, so its order is the order on
    // screen.
    static const QList<RecentFilter> all{RecentFilter::all,    RecentFilter::tones,
                                         RecentFilter::fire,   RecentFilter::ems,
                                         RecentFilter::police, RecentFilter::other};
    return all;
}

QString label(ScannerSection section)
{
    switch (section) {
    case ScannerSection::setup:
        return u"Setup"_s;
    case ScannerSection::presets:
        return u"Presets"_s;
    case ScannerSection::live:
        return u"Live"_s;
    case ScannerSection::recent:
        return u"Recent"_s;
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new section is missing from the switch.
    return {};
}

QString name(ScannerSection section)
{
    return label(section).toLower();
}

QString label(RecentFilter filter)
{
    switch (filter) {
    case RecentFilter::all:
        return u"All"_s;
    case RecentFilter::tones:
        return u"Tones"_s;
    case RecentFilter::fire:
        return u"Fire"_s;
    case RecentFilter::ems:
        return u"EMS"_s;
    case RecentFilter::police:
        return u"Police"_s;
    case RecentFilter::other:
        return u"Other"_s;
    }
    return {};
}

QString name(RecentFilter filter)
{
    return label(filter).toLower();
}

ScannerSection sectionFromName(const QString& text)
{
    for (const auto s : sections()) {
        // The comparison is case-sensitive: "recent" is found, while "Recent" falls through to
        // live.
        if (name(s) == text) {
            return s;
        }
    }
    return ScannerSection::live;
}

RecentFilter filterFromName(const QString& text)
{
    for (const auto f : filters()) {
        if (name(f) == text) {
            return f;
        }
    }
    return RecentFilter::all;
}

} // namespace MediaNames

ScannerPreset ScannerPreset::fromJson(const Json& object)
{
    ScannerPreset preset;
    // An absent or null list is no error here: the preset simply has no channels, and
    // decodeSavedPresets then drops it.
    if (const Json* ids = JsonRead::member(object, "channel_ids"); ids && !ids->is_null()) {
        if (!ids->is_array()) {
            throw std::invalid_argument("channel_ids is not a list");
        }
        for (const auto& element : *ids) {
            const auto text = JsonRead::textForm(element).value_or(QString());
            // An element that doesn't read as an integer counts as 0 and fails the test below, so
            // it is skipped without costing the preset its other channels. Elements read as 7, 0
            // and 3 leave 3 and 7.
            const qint64 id = JsonRead::parseIntText(text).value_or(0);
            if (id >= 1) {
                preset.channelIds.append(id);
            }
        }
        // Presets are compared list against list, so the same channels in another order would
        // otherwise count as a different preset. Duplicates are kept.
        std::sort(preset.channelIds.begin(), preset.channelIds.end());
    }
    preset.id = JsonRead::trim(JsonRead::textOrEmpty(JsonRead::member(object, "id")));
    preset.name = JsonRead::trim(JsonRead::textOrEmpty(JsonRead::member(object, "name")));
    return preset;
}

Json ScannerPreset::toJson() const
{
    Json ids = Json::array();
    for (const qint64 id : channelIds) {
        ids.push_back(id);
    }
    Json object = Json::object();
    object["id"] = id.toStdString();
    object["name"] = name.toStdString();
    object["channel_ids"] = std::move(ids);
    return object;
}

QList<ScannerPreset> decodeSavedPresets(const QString& stored)
{
    QList<ScannerPreset> presets;
    if (stored.isEmpty()) {
        return presets;
    }
    const auto decoded = JsonRead::parse(stored);
    if (!decoded || !decoded->is_array()) {
        return presets;
    }
    for (const auto& element : *decoded) {
        if (!element.is_object()) {
            continue;
        }
        try {
            auto preset = ScannerPreset::fromJson(element);
            // Both fields are checked after fromJson has trimmed the name, so a name of blanks is
            // dropped too. An empty id is let through.
            if (!preset.name.isEmpty() && !preset.channelIds.isEmpty()) {
                presets.append(std::move(preset));
            }
        } catch (const std::exception&) {
            // One damaged entry must not cost the listener every other preset.
        }
    }
    return presets;
}

QString encodeSavedPresets(const QList<ScannerPreset>& presets)
{
    Json list = Json::array();
    for (const auto& preset : presets) {
        list.push_back(preset.toJson());
    }
    return JsonRead::dump(list);
}

namespace MediaViewStore {
namespace {
// These words are the last part of the stored keys; after a change to one, values saved under the
// old word are no longer found.
const QString kSection = u"selected_section"_s;
const QString kCounty = u"selected_county"_s;
const QString kFilter = u"recent_filter"_s;
const QString kShowAll = u"show_all_setup_channels"_s;
const QString kPresets = u"saved_presets"_s;

PrefKey<QString> textKey(qint64 userId, const QString& name)
{
    return PrefKey<QString>{key(userId, name), QString()};
}

PrefKey<bool> flagKey(qint64 userId, const QString& name)
{
    return PrefKey<bool>{key(userId, name), false};
}
} // namespace

QString scope(qint64 userId)
{
    // Ids below 1 all share one scope: 0 and -4 both give "user_0".
    return u"user_"_s + QString::number(userId < 1 ? 0 : userId);
}

QString key(qint64 userId, const QString& name)
{
    // For user 42 the filter is kept under "quarn_media_view.user_42.recent_filter".
    return u"quarn_media_view."_s + scope(userId) + u'.' + name;
}

MediaViewPrefs restore(qint64 userId, const PreferenceStore& store)
{
    MediaViewPrefs view;
    view.selectedSection =
        MediaNames::sectionFromName(JsonRead::trim(textKey(userId, kSection).read(store)));
    const QString county = JsonRead::trim(textKey(userId, kCounty).read(store));
    // The county is free text, not checked against any list; only blank text is replaced by "All".
    view.selectedCounty = county.isEmpty() ? u"All"_s : county;
    view.recentFilter =
        MediaNames::filterFromName(JsonRead::trim(textKey(userId, kFilter).read(store)));
    view.showAllSetupChannels = flagKey(userId, kShowAll).read(store);
    view.savedPresets = decodeSavedPresets(JsonRead::trim(textKey(userId, kPresets).read(store)));
    return view;
}

void persistView(qint64 userId, const MediaViewPrefs& view, PreferenceStore& store)
{
    // The presets in the view are not written here. They have a key of their own, so a caller that
    // changed them must call persistPresets as well.
    textKey(userId, kSection).write(MediaNames::name(view.selectedSection), store);
    textKey(userId, kCounty).write(view.selectedCounty, store);
    textKey(userId, kFilter).write(MediaNames::name(view.recentFilter), store);
    flagKey(userId, kShowAll).write(view.showAllSetupChannels, store);
}

void persistPresets(qint64 userId, const QList<ScannerPreset>& presets, PreferenceStore& store)
{
    // The whole list goes under one key as a single JSON array, replacing what was there, so the
    // caller must pass every preset that is to be kept.
    textKey(userId, kPresets).write(encodeSavedPresets(presets), store);
}

} // namespace MediaViewStore
