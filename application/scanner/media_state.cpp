/*
 * Turns the scanner data and the listener's view choices into channel and call lists, labels, and
 * lists of monitor requests that are returned to the caller, not sent from here. Derived lists are
 * built on first use and kept; a change of county, filter, search or data drops them together, and
 * the next getter builds what it needs again. Getters do not look at the data revision themselves,
 * so syncWithData() has to run after the data changes and before they are read. Many of them
 * return references into these caches, which the next clearing ends. Duplicate channels are tied
 * together by one text key, used both for listing and for switching.
 */
#include "scanner/media_state.h"

#include <QRegularExpression>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
const QString kAll = u"All"_s;

// Absent and blank text both come out empty, so callers need a single isEmpty() test for "nothing
// there".
QString lowerTrim(const std::optional<QString>& text)
{
    return text ? text->trimmed().toLower() : QString();
}

// Keeps only a-z and 0-9 after lowering, so spelling differences in spaces and punctuation vanish:
// "Station-12 North" and "station 12 north" both give "station12north". Text without such
// characters comes out empty.
QString normalised(const std::optional<QString>& text)
{
    static const QRegularExpression other(u"[^a-z0-9]+"_s);
    return lowerTrim(text).remove(other);
}

bool lessLower(const QString& a, const QString& b)
{
    return a.toLower() < b.toLower();
}

// An absent part adds nothing, not even a space: "Main", none, "Fire Call" gives "main fire call".
// The single text lets one contains() look through all the parts, and a match may run across the
// border of two neighbours.
QString joinPresentLower(std::initializer_list<std::optional<QString>> parts)
{
    QStringList present;
    for (const auto& part : parts) {
        if (part) {
            present << part->trimmed().toLower();
        }
    }
    return present.join(u' ');
}
} // namespace

// ---- pure helpers ----

QString formatRadioLabel(const std::optional<QString>& alias, const std::optional<QString>& id)
{
    const QString a = alias ? alias->trimmed() : QString();
    const QString i = id ? id->trimmed() : QString();
    if (!a.isEmpty()) {
        return !i.isEmpty() && i != a ? a + u" ("_s + i + u')' : a;
    }
    return i.isEmpty() ? u"--"_s : u"No Alias"_s;
}

// Relies on the "--" that formatRadioLabel() gives when alias and id are both blank; changing that
// text there means changing it here too.
std::optional<QString> radioDetailOrNull(const ScannerCall& call)
{
    const QString label = formatRadioLabel(call.radioAlias, call.radioId).trimmed();
    if (label == u"--"_s) {
        return std::nullopt;
    }
    return label;
}

// Channels with equal keys count as one channel in set-up. County "Adams", name "Fire Main" and
// first group "Fire" give "adams|dn:firemain|g1:fire|g2:|g3:". A channel without a county has no
// key and is never merged with another.
std::optional<QString> setupChannelDedupKey(const ScannerChannel& channel)
{
    const QString county = lowerTrim(channel.resolvedCountyName());
    if (county.isEmpty()) {
        return std::nullopt;
    }
    const QString dn = normalised(channel.resolvedDisplayName());
    const QString g1 = normalised(channel.groupLevel1);
    const QString g2 = normalised(channel.groupLevel2);
    const QString g3 = normalised(channel.groupLevel3);
    // The talkgroup is used only when name and groups are all empty after normalising; otherwise
    // channels that differ in talkgroup alone still share a key.
    if (dn.isEmpty() && g1.isEmpty() && g2.isEmpty() && g3.isEmpty()) {
        const QString tg = normalised(channel.talkgroupId);
        if (tg.isEmpty()) {
            return std::nullopt;
        }
        return county + u"|tg:"_s + tg;
    }
    return county + u"|dn:"_s + dn + u"|g1:"_s + g1 + u"|g2:"_s + g2 + u"|g3:"_s + g3;
}

// Ranks the channels that share a key; the highest score is the one listed. The weights are spread
// so that the first test outweighs the other two together (100 against 25 + 5), and all three give
// 130.
int setupChannelPreferenceScore(const ScannerChannel& channel)
{
    int score = 0;
    if (channel.groupLevel1.value_or(QString()).trimmed().startsWith(u"[Zel]"_s)) {
        score += 100;
    }
    if (channel.groupLevel2.value_or(QString()).trimmed().startsWith(u"Zel18-"_s)) {
        score += 25;
    }
    const QString name = channel.resolvedDisplayName().trimmed();
    // A name without letters, such as "911", equals its upper case and gets the points as well.
    if (!name.isEmpty() && name == name.toUpper()) {
        score += 5;
    }
    return score;
}

// The first pass finds the best channel for each key, the second copies the winners in their input
// order. Of ids 12, 7 and 9 with scores 5, 5 and 105, 9 stays; without 9 it would be 7, since the
// lower id wins a tie. That makes the choice independent of the input order.
QList<ScannerChannel> dedupeSetupChannels(const QList<ScannerChannel>& channels)
{
    struct Best {
        qint64 id;
        int score;
    };
    QHash<QString, Best> best;
    // Runs parallel to the channels, one entry each, so the second pass can look up keys by index
    // instead of working them out again.
    QList<std::optional<QString>> keys;
    keys.reserve(channels.size());
    for (const auto& channel : channels) {
        auto key = setupChannelDedupKey(channel);
        keys.append(key);
        if (!key) {
            continue;
        }
        const int score = setupChannelPreferenceScore(channel);
        auto it = best.find(*key);
        if (it == best.end()) {
            best.insert(*key, Best{channel.id, score});
        } else if (score > it->score || (score == it->score && channel.id < it->id)) {
            *it = Best{channel.id, score};
        }
    }
    if (best.isEmpty()) {
        return channels;
    }
    QList<ScannerChannel> out;
    for (qsizetype i = 0; i < channels.size(); ++i) {
        // Channels without a key cannot be compared with others, so they are all kept.
        if (!keys[i] || best.value(*keys[i]).id == channels[i].id) {
            out.append(channels[i]);
        }
    }
    return out;
}

// The tests run in order and the first hit decides: "Fire Medic 3" is Fire, although "medic" would
// make it EMS.
QString serviceGroupFromCallText(const ScannerCall& call)
{
    const QString s =
        joinPresentLower({call.resolvedChannelName(), call.secondaryChannelLabel(), call.summary});
    // Keywords match inside longer words here, unlike the channel classifier.
    if (s.contains(u"fire"_s) || s.contains(u" rescue"_s)) {
        return u"Fire"_s;
    }
    if (s.contains(u"ems"_s) || s.contains(u"ambulance"_s) || s.contains(u"medic"_s)) {
        return u"EMS"_s;
    }
    if (s.contains(u"police"_s) || s.contains(u" sheriff"_s) || s.contains(u"pd "_s)) {
        return u"Police"_s;
    }
    return u"Other"_s;
}

// Gathers the channels served by the same feed into one group. The stream address identifies the
// feed, then its page address; with neither, the key includes the channel id, so that unrelated
// rows are not thrown together under an empty key.
QList<ScannerFallbackGroup> mainChannelFallbackGroups(const QList<ScannerMainChannelFallback>& rows)
{
    // The hash has no order of its own; this list keeps the keys as first met, so that groups with
    // equal names end up in a repeatable order after the stable sort.
    QList<QString> order;
    QHash<QString, QList<ScannerMainChannelFallback>> byKey;
    for (const auto& row : rows) {
        QString key = row.streamUrl.value_or(QString()).trimmed();
        if (key.isEmpty()) {
            key = row.feedPageUrl.value_or(QString()).trimmed();
        }
        if (key.isEmpty()) {
            key = row.provider + u'|' + row.feedName.value_or(QString()).trimmed() + u'|' +
                  QString::number(row.channelId);
        }
        if (!byKey.contains(key)) {
            order.append(key);
        }
        byKey[key].append(row);
    }
    QList<ScannerFallbackGroup> groups;
    for (const auto& key : order) {
        auto members = byKey.value(key);
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.channelId < b.channelId; });
        // After the sort, the row with the lowest channel id stands for the group, whatever order
        // the rows came in.
        ScannerFallbackGroup group{members.first(), {}};
        for (const auto& row : members) {
            if (!group.channelNames.contains(row.channelName)) {
                group.channelNames.append(row.channelName);
            }
        }
        std::stable_sort(group.channelNames.begin(), group.channelNames.end(), lessLower);
        groups.append(std::move(group));
    }
    // Compares the joined channel names, so each group's names must already be sorted by now.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.channelNames.join(u", "_s).toLower() < b.channelNames.join(u", "_s).toLower();
    });
    return groups;
}

// One row and two groups read "1 main channel • 2 feeds"; zero takes the plural.
QString fallbackCountLine(qsizetype rows, qsizetype groups)
{
    return QString::number(rows) + u" main "_s + (rows == 1 ? u"channel"_s : u"channels"_s) +
           u" • "_s + QString::number(groups) + u' ' + (groups == 1 ? u"feed"_s : u"feeds"_s);
}

// ---- view fields ----

bool MediaState::setSelectedSection(ScannerSection section)
{
    if (section == m_view.selectedSection) {
        return false;
    }
    m_view.selectedSection = section;
    return true;
}

bool MediaState::setSelectedCounty(const QString& county)
{
    if (county == m_view.selectedCounty) {
        return false;
    }
    m_view.selectedCounty = county;
    clearDerivedCaches();
    return true;
}

bool MediaState::setRecentFilter(RecentFilter filter)
{
    if (filter == m_view.recentFilter) {
        return false;
    }
    m_view.recentFilter = filter;
    clearDerivedCaches();
    return true;
}

// Clears the caches on each call, even for the same text. The call index survives, so a new search
// only scans text that is already joined and lowered.
void MediaState::setRecentSearch(const QString& text)
{
    m_recentSearch = text;
    clearDerivedCaches();
}

void MediaState::toggleShowAllSetupChannels()
{
    m_view.showAllSetupChannels = !m_view.showAllSetupChannels;
    clearDerivedCaches();
}

// The restored county is taken as it is; normalizeSelectedCounty() checks it against the channels.
void MediaState::applyRestored(MediaViewPrefs view)
{
    m_view = std::move(view);
    clearDerivedCaches();
}

// The only place that drops the call index by revision. A data change that leaves dataRevision as
// it was goes unnoticed here, and the old lists stay in use.
void MediaState::syncWithData()
{
    if (m_data->dataRevision != m_seenRevision) {
        m_seenRevision = m_data->dataRevision;
        m_callIndex.reset();
        clearDerivedCaches();
    }
}

// Leaves m_callIndex alone, since that depends on the calls and not on county, filter or search.
// References handed out earlier by the getters are invalid after this.
void MediaState::clearDerivedCaches()
{
    m_counties.reset();
    m_filteredChannels.reset();
    m_channelsByGroup.reset();
    m_countyChannels.reset();
    m_filteredRecentCalls.reset();
    m_recentToneCalls.reset();
    m_monitoredIds.reset();
    m_groupByChannel.reset();
    m_setupKeys.reset();
}

int MediaState::heldCacheCount() const
{
    return int(m_counties.has_value()) + int(m_filteredChannels.has_value()) +
           int(m_channelsByGroup.has_value()) + int(m_countyChannels.has_value()) +
           int(m_filteredRecentCalls.has_value()) + int(m_recentToneCalls.has_value()) +
           int(m_monitoredIds.has_value()) + int(m_groupByChannel.has_value());
}

// "All" lets everything through, including entries without a county. Under a named county those
// have empty text and do not match.
bool MediaState::countyMatches(const std::optional<QString>& county) const
{
    return m_view.selectedCounty == kAll ||
           lowerTrim(county) == m_view.selectedCounty.trimmed().toLower();
}

// ---- derived values ----

const QStringList& MediaState::counties()
{
    if (!m_counties) {
        QStringList names;
        QSet<QString> seen;
        for (const auto& channel : m_data->channels) {
            const QString name = channel.resolvedCountyName().value_or(QString()).trimmed();
            if (!name.isEmpty() && !seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
        std::stable_sort(names.begin(), names.end(), lessLower);
        // Added after the sort, so that "All" stands first and not among the names.
        names.prepend(kAll);
        m_counties = std::move(names);
    }
    return *m_counties;
}

// Held as a set because the lists below ask for membership once per channel or call. Without a
// queue state nothing counts as monitored.
const QSet<qint64>& MediaState::monitoredChannelIds()
{
    if (!m_monitoredIds) {
        QSet<qint64> ids;
        if (m_data->queueState) {
            for (const qint64 id : m_data->queueState->monitoredChannelIds) {
                ids.insert(id);
            }
        }
        m_monitoredIds = std::move(ids);
    }
    return *m_monitoredIds;
}

// Monitored channels are picked before duplicates are merged. If 7 and 9 share a key, 9 scores
// higher and only 7 is monitored, 7 is listed; merging first would keep 9 and then drop it,
// leaving neither.
const QList<ScannerChannel>& MediaState::filteredChannels()
{
    if (!m_filteredChannels) {
        QList<ScannerChannel> base;
        if (m_view.showAllSetupChannels) {
            base = m_data->channels;
        } else {
            const auto& monitored = monitoredChannelIds();
            for (const auto& channel : m_data->channels) {
                if (monitored.contains(channel.id)) {
                    base.append(channel);
                }
            }
        }
        base = dedupeSetupChannels(base);
        if (m_view.selectedCounty != kAll) {
            base.removeIf(
                [this](const ScannerChannel& c) { return !countyMatches(c.resolvedCountyName()); });
        }
        m_filteredChannels = std::move(base);
    }
    return *m_filteredChannels;
}

const QList<std::pair<QString, QList<ScannerChannel>>>& MediaState::channelsByGroup()
{
    if (!m_channelsByGroup) {
        // Each channel carries its lowered name, so the sort does not lower both names again at
        // every comparison.
        QHash<QString, QList<std::pair<QString, ScannerChannel>>> byGroup;
        for (const auto& channel : filteredChannels()) {
            byGroup[channel.resolvedServiceGroup()].append(
                {channel.resolvedDisplayName().toLower(), channel});
        }
        QList<std::pair<QString, QList<ScannerChannel>>> groups;
        // This list sets the order of the groups and which can appear: a channel whose service
        // group is none of these four is left out, and an empty group gets no entry.
        for (const QString& name : {u"Fire"_s, u"EMS"_s, u"Police"_s, u"Other"_s}) {
            auto members = byGroup.value(name);
            if (members.isEmpty()) {
                continue;
            }
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            QList<ScannerChannel> list;
            list.reserve(members.size());
            for (auto& member : members) {
                list.append(std::move(member.second));
            }
            groups.append({name, std::move(list)});
        }
        m_channelsByGroup = std::move(groups);
    }
    return *m_channelsByGroup;
}

// Looks at all channels, monitored or not, unlike filteredChannels(). Lists are kept per county,
// and "Adams" and " adams " share one.
const QList<ScannerChannel>& MediaState::channelsForCounty(const QString& county)
{
    const QString part = county.trimmed().toLower();
    const QString key = part + u'|' + (m_view.showAllSetupChannels ? u"true"_s : u"false"_s);
    if (!m_countyChannels) {
        m_countyChannels.emplace();
    }
    auto it = m_countyChannels->find(key);
    if (it == m_countyChannels->end()) {
        // Merging before the county filter loses nothing, because the county is part of the key
        // and duplicates therefore lie in the same county.
        auto list = dedupeSetupChannels(m_data->channels);
        if (county != kAll) {
            list.removeIf([&part](const ScannerChannel& c) {
                return lowerTrim(c.resolvedCountyName()) != part;
            });
        }
        it = m_countyChannels->insert(key, std::move(list));
    }
    return *it;
}

// The channel's own service group goes before the wording of the call; the text decides only when
// the call has no channel id or the id is not among the channels.
QString MediaState::serviceGroupForCall(const ScannerCall& call)
{
    if (call.channelId) {
        // Filled one channel at a time as calls ask for it, so a missing id means "not looked up
        // yet" or "unknown", and the channel list is searched next.
        if (!m_groupByChannel) {
            m_groupByChannel.emplace();
        }
        if (const auto it = m_groupByChannel->constFind(*call.channelId);
            it != m_groupByChannel->constEnd()) {
            return *it;
        }
        for (const auto& channel : m_data->channels) {
            if (channel.id == *call.channelId) {
                const QString group = channel.resolvedServiceGroup();
                m_groupByChannel->insert(channel.id, group);
                return group;
            }
        }
    }
    return serviceGroupFromCallText(call);
}

// Entry i of both lists belongs to recentCalls[i], so they must be filled in step with the calls.
const MediaState::CallIndex& MediaState::callIndex() const
{
    // The size test rebuilds the index when calls were added or removed before syncWithData() ran,
    // which keeps indexing by call position within range. A change that keeps the count is noticed
    // only through syncWithData().
    if (!m_callIndex || m_callIndex->county.size() != m_data->recentCalls.size()) {
        CallIndex index;
        index.county.reserve(m_data->recentCalls.size());
        index.searchText.reserve(m_data->recentCalls.size());
        for (const auto& call : m_data->recentCalls) {
            const auto county = call.resolvedCountyName();
            index.county.append(lowerTrim(county));
            index.searchText.append(
                joinPresentLower({call.resolvedChannelName(), call.secondaryChannelLabel(), county,
                                  call.summary, call.radioAlias, call.radioId, call.talkgroupId}));
        }
        m_callIndex = std::move(index);
    }
    return *m_callIndex;
}

// A call must pass county, filter and search, and the data's order is kept. The search is one
// unbroken piece of text: "engine fire" does not find "fire engine".
const QList<ScannerCall>& MediaState::filteredRecentCalls()
{
    if (!m_filteredRecentCalls) {
        const QString q = m_recentSearch.trimmed().toLower();
        const auto filter = m_view.recentFilter;
        const QString filterLabel = MediaNames::label(filter).toLower();
        const auto& index = callIndex();
        const QString county = m_view.selectedCounty.trimmed().toLower();
        QList<ScannerCall> out;
        for (qsizetype i = 0; i < m_data->recentCalls.size(); ++i) {
            const auto& call = m_data->recentCalls[i];
            if (m_view.selectedCounty != kAll && index.county[i] != county) {
                continue;
            }
            if (filter == RecentFilter::tones && !call.tonesDetected) {
                continue;
            }
            // Tones is not a service group and was settled by the test above; the other filters
            // compare their label with the call's group, ignoring case.
            if (filter != RecentFilter::all && filter != RecentFilter::tones &&
                serviceGroupForCall(call).toLower() != filterLabel) {
                continue;
            }
            if (!q.isEmpty() && !index.searchText[i].contains(q)) {
                continue;
            }
            out.append(call);
        }
        m_filteredRecentCalls = std::move(out);
    }
    return *m_filteredRecentCalls;
}

// Follows the selected county but neither the search nor the recent filter. It stops at the fifth
// hit, so the result depends on the order of recentCalls.
const QList<ScannerCall>& MediaState::recentToneCalls()
{
    if (!m_recentToneCalls) {
        QList<ScannerCall> out;
        const auto& monitored = monitoredChannelIds();
        for (const auto& call : m_data->recentCalls) {
            if (call.tonesDetected && call.channelId && monitored.contains(*call.channelId) &&
                countyMatches(call.resolvedCountyName())) {
                out.append(call);
                if (out.size() == 5) {
                    break;
                }
            }
        }
        m_recentToneCalls = std::move(out);
    }
    return *m_recentToneCalls;
}

// ---- channel set-up ----

QList<ScannerChannel> MediaState::scopedChannels() const
{
    if (m_view.selectedCounty == kAll) {
        return m_data->channels;
    }
    QList<ScannerChannel> out;
    for (const auto& channel : m_data->channels) {
        if (countyMatches(channel.resolvedCountyName())) {
            out.append(channel);
        }
    }
    return out;
}

// Holds the keys in both directions: channel to key and key to channels. Channels without a key
// are entered in byId with an empty value.
const MediaState::SetupKeys& MediaState::setupKeys() const
{
    if (!m_setupKeys) {
        SetupKeys keys;
        for (const auto& channel : m_data->channels) {
            auto key = setupChannelDedupKey(channel);
            if (key) {
                // Has to come before the insert below, which moves the key away.
                keys.members[*key].append(channel.id);
            }
            keys.byId.insert(channel.id, std::move(key));
        }
        m_setupKeys = std::move(keys);
    }
    return *m_setupKeys;
}

// The channel and its duplicates, taken from the current data. A channel without a key is returned
// alone, as it was passed in.
QList<ScannerChannel> MediaState::setupChannelGroup(const ScannerChannel& channel) const
{
    const auto key = setupChannelDedupKey(channel);
    if (!key) {
        return {channel};
    }
    const auto ids = setupKeys().members.value(*key);
    QList<ScannerChannel> out;
    for (const auto& other : m_data->channels) {
        // The id test is the cheap one and goes first, so the key is worked out again only for
        // likely members.
        if (ids.contains(other.id) && setupChannelDedupKey(other) == key) {
            out.append(other);
        }
    }
    return out;
}

// A listed channel stands for its duplicates: if 7 and 9 share a key and 7 is monitored, 9 counts
// as monitored too. An id that is not in the data gives an empty key and so false.
bool MediaState::isSetupChannelMonitored(const ScannerChannel& channel)
{
    const auto& monitored = monitoredChannelIds();
    if (monitored.contains(channel.id)) {
        return true;
    }
    const auto& keys = setupKeys();
    const auto key = keys.byId.value(channel.id);
    if (!key) {
        return false;
    }
    const auto ids = keys.members.value(*key);
    return std::any_of(ids.begin(), ids.end(),
                       [&monitored](qint64 id) { return monitored.contains(id); });
}

// With no channels loaded, counties() is just "All", so calling this too early throws away a
// restored county. The name must match an entry exactly, including case.
bool MediaState::normalizeSelectedCounty()
{
    if (m_view.selectedCounty != kAll && !counties().contains(m_view.selectedCounty)) {
        m_view.selectedCounty = kAll;
        clearDerivedCaches();
        return true;
    }
    return false;
}

// Show-all is only ever switched on here, not off, and it stays on after the hint goes. A second
// call with nothing changed finds both values equal and returns false, so a caller that refreshes
// on true settles.
bool MediaState::refreshCountySetupHint()
{
    std::optional<QString> hint;
    bool showAll = m_view.showAllSetupChannels;
    if (m_view.selectedCounty != kAll) {
        const auto list = channelsForCounty(m_view.selectedCounty);
        const auto& monitored = monitoredChannelIds();
        // none_of is true for an empty list, so without the first test a county that has no
        // channels would get the hint.
        if (!list.isEmpty() && std::none_of(list.begin(), list.end(), [&monitored](auto& c) {
                return monitored.contains(c.id);
            })) {
            hint = u"No monitored "_s + m_view.selectedCounty.trimmed() +
                   u" channels are enabled. Tap All Fire or All On below to start playback for "
                   u"this county."_s;
            showAll = true;
        }
    }
    if (hint == m_setupHint && showAll == m_view.showAllSetupChannels) {
        return false;
    }
    m_setupHint = hint;
    m_view.showAllSetupChannels = showAll;
    clearDerivedCaches();
    return true;
}

// Switches all duplicates together; otherwise one left on would keep isSetupChannelMonitored()
// true after the listener turned the channel off.
QList<MonitorRequest> MediaState::toggleChannelRequests(const ScannerChannel& channel,
                                                        bool value) const
{
    QList<MonitorRequest> out;
    for (const auto& member : setupChannelGroup(channel)) {
        out.append({member.id, value});
    }
    return out;
}

QList<MonitorRequest> MediaState::countyMonitorRequests(bool enabled) const
{
    QList<MonitorRequest> out;
    for (const auto& channel : scopedChannels()) {
        out.append({channel.id, enabled});
    }
    return out;
}

// Turns the group on and the rest of the selected county off: with 1 as Fire and 2 as EMS, "Fire"
// gives 1 on and 2 off. Channels of other counties get no request.
QList<MonitorRequest> MediaState::serviceGroupRequests(const QString& group) const
{
    const QString target = group.trimmed().toLower();
    const auto scope = scopedChannels();
    QList<MonitorRequest> out;
    bool any = false;
    for (const auto& channel : scope) {
        const bool inGroup = channel.resolvedServiceGroup().trimmed().toLower() == target;
        any = any || inGroup;
        out.append({channel.id, inGroup});
    }
    // Without a single channel in the group, the list built above would turn the whole scope off,
    // so nothing is asked for instead.
    return any ? out : QList<MonitorRequest>{};
}

// ---- presets ----

QList<qint64> MediaState::currentPresetChannelIds()
{
    const auto& ids = monitoredChannelIds();
    QList<qint64> out(ids.begin(), ids.end());
    // A QSet has no dependable order; sorting gives the same monitored channels the same list each
    // time.
    std::sort(out.begin(), out.end());
    return out;
}

// The number counts the ids stored in the preset, while counties come only from channels still in
// the data. Five counties show as the first three by name and a "+", such as "12 channels • Adams,
// Clark, Lee +".
QString MediaState::presetSummary(const ScannerPreset& preset) const
{
    const QSet<qint64> ids(preset.channelIds.begin(), preset.channelIds.end());
    QStringList counties;
    for (const auto& channel : m_data->channels) {
        if (!ids.contains(channel.id)) {
            continue;
        }
        const QString county = channel.resolvedCountyName().value_or(QString()).trimmed();
        if (!county.isEmpty() && !counties.contains(county)) {
            counties.append(county);
        }
    }
    std::stable_sort(counties.begin(), counties.end(), lessLower);
    QString text = QString::number(preset.channelIds.size()) + u" channels"_s;
    if (!counties.isEmpty()) {
        text += u" • "_s + counties.mid(0, 3).join(u", "_s);
        if (counties.size() > 3) {
            text += u" +"_s;
        }
    }
    return text;
}

// True means the saved presets changed; on false the reason is in m_presetStatus. The monitored
// channels are what gets saved.
bool MediaState::saveCurrentPreset(const QString& nameField, const QString& newId)
{
    const QString name = nameField.trimmed();
    m_presetFailed = false;
    if (name.isEmpty()) {
        m_presetStatus = u"Enter a preset name before saving."_s;
        return false;
    }
    const auto ids = currentPresetChannelIds();
    if (ids.isEmpty()) {
        m_presetStatus = u"Turn on at least one channel before saving a preset."_s;
        return false;
    }
    auto& presets = m_view.savedPresets;
    for (auto& preset : presets) {
        if (preset.name.toLower() == name.toLower()) {
            // A name that differs only in case is the same preset: it keeps its id and place and
            // takes the new spelling and channels, and newId goes unused. As this comes before the
            // limit, updating still works with five presets saved.
            preset = ScannerPreset{preset.id, name, ids};
            m_presetStatus = u"Updated preset \""_s + name + u"\"."_s;
            return true;
        }
    }
    if (presets.size() < 5) {
        presets.append(ScannerPreset{newId, name, ids});
        m_presetStatus = u"Saved preset \""_s + name + u"\"."_s;
        return true;
    }
    m_presetStatus = u"You can save up to 5 presets."_s;
    return false;
}

void MediaState::deletePreset(const ScannerPreset& preset)
{
    m_view.savedPresets.removeIf([&preset](const auto& p) { return p.id == preset.id; });
    m_presetFailed = false;
    m_presetStatus = u"Removed preset \""_s + preset.name + u"\"."_s;
}

// Asks for every channel in the data, on or off, whatever county is selected, so that channels
// outside the preset are switched off. Preset ids no longer in the data get no request.
QList<MonitorRequest> MediaState::applyPresetRequests(const ScannerPreset& preset) const
{
    const QSet<qint64> ids(preset.channelIds.begin(), preset.channelIds.end());
    QList<MonitorRequest> out;
    for (const auto& channel : m_data->channels) {
        out.append({channel.id, ids.contains(channel.id)});
    }
    return out;
}

void MediaState::finishApplyPreset(const ScannerPreset& preset, bool succeeded)
{
    // A failed apply leaves the channels half changed; claiming it was applied would mislead,
    // and saying nothing leaves the listener believing it was: what failed is said here, why in
    // the error banner when the server said.
    m_presetStatus = succeeded
                         ? u"Applied preset \""_s + preset.name + u"\"."_s
                         : u"Preset \""_s + preset.name +
                               u"\" was not applied: some channels may be left as they were."_s;
    m_presetFailed = !succeeded;
    // Set after a failure too. A preset may span counties, and a county left selected would hide
    // its other channels.
    m_view.selectedCounty = kAll;
    clearDerivedCaches();
}
