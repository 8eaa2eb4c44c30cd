// The scanner screen's view without a window: the derived values and when they are dropped,
// channel set-up grouping and the monitoring requests it plans, the recent-call filters and the
// tone history, presets, the stored view per user, backup-stream groups and radio labels.
#include "platform/preference_store.h"
#include "scanner/media_prefs.h"
#include "scanner/media_state.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;

// Runs the view state against small hand-built engine data and compares the lists, texts and
// planned requests it returns. The tests that need a MediaState build their own over a fresh
// ScannerEngineState, so no view state passes from one test to the next. When a test changes the
// engine data under a live MediaState, it raises the revision and calls syncWithData before
// reading again. Monitoring actions come back as lists of MonitorRequest, which are only compared
// here, so planning one leaves the data as it was. The metatype declarations let these types
// travel through QTest data columns.
Q_DECLARE_METATYPE(RecentFilter)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(MonitorRequest)

namespace {

// An empty county or agency leaves the field at its default instead of storing an empty string,
// which is how the tables below get channels with no county or no agency.
ScannerChannel channel(qint64 id, const QString& label, const QString& county,
                       const QString& agency = {}, std::optional<QString> g1 = std::nullopt,
                       std::optional<QString> g2 = std::nullopt,
                       std::optional<QString> tg = std::nullopt)
{
    ScannerChannel c;
    c.id = id;
    c.label = label;
    if (!county.isEmpty()) {
        c.countyName = county;
    }
    if (!agency.isEmpty()) {
        c.agencyType = agency;
    }
    c.groupLevel1 = std::move(g1);
    c.groupLevel2 = std::move(g2);
    c.talkgroupId = std::move(tg);
    return c;
}

// The channel id is optional because a call may carry only a name. Such calls have to be
// classified from their text, as the serviceGroupOfCall table shows.
ScannerCall call(qint64 id, std::optional<qint64> channelId, const QString& name,
                 const QString& county = {}, std::optional<QString> summary = std::nullopt,
                 bool tones = false)
{
    ScannerCall c;
    c.callId = id;
    c.channelId = channelId;
    c.channelName = name;
    if (!county.isEmpty()) {
        c.countyName = county;
    }
    c.summary = std::move(summary);
    c.tonesDetected = tones;
    c.audioAvailable = true;
    return c;
}

// Replaces the whole queue state, so ids is the complete monitored set and not an addition to it.
// The revision has to rise as well: syncWithData keeps the derived values while the revision is
// unchanged, as the "same data" row shows.
void monitor(ScannerEngineState& data, QList<qint64> ids)
{
    ScannerQueueState q;
    q.monitoredChannelIds = std::move(ids);
    data.queueState = q;
    ++data.dataRevision;
}

// Keeps the list's order, so comparing the result checks the sorting as well as the membership.
QList<qint64> idsOf(const QList<ScannerChannel>& list)
{
    QList<qint64> out;
    for (const auto& c : list) {
        out << c.id;
    }
    return out;
}

QList<qint64> idsOf(const QList<ScannerCall>& list)
{
    QList<qint64> out;
    for (const auto& c : list) {
        out << c.callId;
    }
    return out;
}

// Two counties with fire, EMS and police channels, some monitored, and recent calls on them.
ScannerEngineState sampleData()
{
    ScannerEngineState d;
    // Channel 5 has no agency on purpose: it is the one that ends up in the Other group. Channel 2
    // has no recent call, which leaves the EMS filter with nothing to list.
    d.channels = {
        channel(1, u"Hamilton Fire Dispatch"_s, u"Hamilton"_s, u"Fire"_s),
        channel(2, u"Hamilton EMS Ops"_s, u"Hamilton"_s, u"EMS"_s),
        channel(3, u"Hamilton PD Main"_s, u"Hamilton"_s, u"Police"_s),
        channel(4, u"Butler Fire Dispatch"_s, u"Butler"_s, u"Fire"_s),
        channel(5, u"Butler Public Works"_s, u"Butler"_s),
    };
    d.recentCalls = {
        call(100, 1, u"Hamilton Fire Dispatch"_s, u"Hamilton"_s, u"structure fire"_s, true),
        call(101, 4, u"Butler Fire Dispatch"_s, u"Butler"_s, u"alarm"_s, true),
        call(102, 3, u"Hamilton PD Main"_s, u"Hamilton"_s, u"traffic stop"_s),
        call(103, std::nullopt, u"Engine"_s, {}, u"5 responding"_s),
    };
    // The label and the summary of call 103 both begin with 5, while its name is just "Engine". A
    // search for "engine 5" can therefore match only by running from the end of one value into the
    // start of another.
    d.recentCalls[3].talkgroupLabel = u"5 North"_s;
    // Hamilton's fire and police channels are on and nothing in Butler is. The setup hint and tone
    // history tests depend on that split.
    monitor(d, {1, 3});
    return d;
}

} // namespace

// QTest runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, where there is one. Renaming a test therefore means renaming its table too.
class TestMediaState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cachesDropTogether_data();
    void cachesDropTogether();
    void dedupe_data();
    void dedupe();
    void setupGroupFollowsDuplicates();
    void monitoringRequests_data();
    void monitoringRequests();
    void countyChoiceAndHint();
    void recentFilters_data();
    void recentFilters();
    void serviceGroupOfCall_data();
    void serviceGroupOfCall();
    void toneHistory();
    void presetSaving_data();
    void presetSaving();
    void presetSummaryAndApply();
    void presetDecoding_data();
    void presetDecoding();
    void viewPreferencesPerUserAcrossRestart();
    void fallbackGroups();
    void radioLabels_data();
    void radioLabels();
};

using Change = std::function<void(MediaState&, ScannerEngineState&)>;
// A change gets the engine data as well as the view, because some rows must alter the data before
// they sync.
Q_DECLARE_METATYPE(Change)

void TestMediaState::cachesDropTogether_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("drops");
    // Taking a Change parameter turns each lambda into the exact type of the column. Streaming the
    // bare lambda into the row would not match the declared column type.
    auto row = [](const char* name, Change change, bool drops) {
        QTest::newRow(name) << change << drops;
    };
    row(
        "county", [](MediaState& s, ScannerEngineState&) { s.setSelectedCounty(u"Butler"_s); },
        true);
    row(
        "show all", [](MediaState& s, ScannerEngineState&) { s.toggleShowAllSetupChannels(); },
        true);
    row(
        "filter", [](MediaState& s, ScannerEngineState&) { s.setRecentFilter(RecentFilter::fire); },
        true);
    row(
        "search", [](MediaState& s, ScannerEngineState&) { s.setRecentSearch(u"x"_s); }, true);
    // Only the revision moves here and the channels and calls stay equal, so the row shows that
    // the number alone decides whether derived values are dropped.
    row(
        "new data",
        [](MediaState& s, ScannerEngineState& d) {
            ++d.dataRevision;
            s.syncWithData();
        },
        true);
    row(
        "hint",
        [](MediaState& s, ScannerEngineState& d) {
            monitor(d, {});
            s.syncWithData();
            s.counties(); // refill what the data change dropped, so only the hint can drop them
            s.setSelectedCounty(u"Butler"_s);
            // Choosing Butler has just dropped everything again, so all eight values are filled
            // once more. Otherwise the count would already be 0 and the hint's own effect could
            // not be seen.
            s.counties();
            s.filteredChannels();
            s.channelsByGroup();
            s.channelsForCounty(u"All"_s);
            s.filteredRecentCalls();
            s.recentToneCalls();
            s.monitoredChannelIds();
            s.serviceGroupForCall(d.recentCalls.first());
            QVERIFY(s.refreshCountySetupHint());
        },
        true);
    // The county is already All at this point and the engine data has not moved, yet finishing a
    // successful apply still drops the values.
    row(
        "applied preset",
        [](MediaState& s, ScannerEngineState&) {
            s.finishApplyPreset(ScannerPreset{u"1"_s, u"Mix"_s, {1}}, true);
        },
        true);
    // Default preferences are enough: restoring a view drops the derived values even when it
    // brings no presets.
    row(
        "restored", [](MediaState& s, ScannerEngineState&) { s.applyRestored(MediaViewPrefs{}); },
        true);
    // A second sync at the same revision must keep everything, or each sync would force all the
    // lists to be worked out again.
    row(
        "same data", [](MediaState& s, ScannerEngineState&) { s.syncWithData(); }, false);
    row(
        "section",
        [](MediaState& s, ScannerEngineState&) { s.setSelectedSection(ScannerSection::setup); },
        false);
    // Setting a value that is already in force counts as no change. All is the starting county, as
    // the starting filter in the next row is all.
    row(
        "same county", [](MediaState& s, ScannerEngineState&) { s.setSelectedCounty(u"All"_s); },
        false);
    row(
        "same filter",
        [](MediaState& s, ScannerEngineState&) { s.setRecentFilter(RecentFilter::all); }, false);
    row(
        "preset status", [](MediaState& s, ScannerEngineState&) { s.setPresetStatus(u"x"_s); },
        false);
    row(
        "backup panel", [](MediaState& s, ScannerEngineState&) { s.toggleFallbackPanel(); }, false);
    // With All chosen there is no hint before or after, so the refresh returns false and must
    // leave the values alone.
    row(
        "unchanged hint",
        [](MediaState& s, ScannerEngineState&) { QVERIFY(!s.refreshCountySetupHint()); }, false);
}

void TestMediaState::cachesDropTogether()
{
    QFETCH(Change, change);
    QFETCH(bool, drops);
    auto data = sampleData();
    MediaState s(data);
    // Brings the view level with the current revision before the values are filled, so a later
    // sync without new data finds nothing to do.
    s.syncWithData();
    // Each of the eight getters fills one held value, and serviceGroupForCall counts as one too. A
    // new cached getter needs a call here and a higher count below, and also a call in the "hint"
    // row.
    auto fill = [&] {
        s.counties();
        s.filteredChannels();
        s.channelsByGroup();
        s.channelsForCounty(u"All"_s);
        s.filteredRecentCalls();
        s.recentToneCalls();
        s.monitoredChannelIds();
        s.serviceGroupForCall(data.recentCalls.first());
    };
    fill();
    QCOMPARE(s.heldCacheCount(), 8);
    change(s, data);
    // The answer is all or nothing: a change that dropped only some values, leaving 3 for example,
    // fails whichever way the row is set.
    QCOMPARE(s.heldCacheCount(), drops ? 0 : 8);
}

void TestMediaState::dedupe_data()
{
    QTest::addColumn<QList<ScannerChannel>>("channels");
    QTest::addColumn<QList<qint64>>("kept");
    const QString c = u"Hamilton"_s;
    // Names are compared without case, so the two are duplicates. The upper-case spelling is kept
    // although its id is the higher one.
    QTest::newRow("upper-case name wins")
        << QList{channel(1, u"Fire Main"_s, c), channel(2, u"FIRE MAIN"_s, c)} << QList<qint64>{2};
    // Brackets and spaces vanish when the group is normalised, so both channels share a key. The
    // bracketed spelling then beats the lower id.
    QTest::newRow("[Zel] group wins, normalised alike")
        << QList{channel(1, u"Ops"_s, c, {}, u"Zel Lake"_s),
                 channel(2, u"Ops"_s, c, {}, u"[Zel] Lake"_s)}
        << QList<qint64>{2};
    // Channel 9 comes first in the input and 4 is still kept, so a tie is settled by id and not by
    // position.
    QTest::newRow("equal scores: lower id, either order")
        << QList{channel(9, u"Ops"_s, c), channel(4, u"ops"_s, c)} << QList<qint64>{4};
    QTest::newRow("no county never merges")
        << QList{channel(1, u"Ops"_s, {}), channel(2, u"Ops"_s, {})} << QList<qint64>{1, 2};
    // "--" and "//" normalise to nothing, so the talkgroup identifies the channel instead, and
    // "77" and "7-7" become the same one. Channel 3 has neither a usable name nor a talkgroup, so
    // it merges with nothing and stays.
    QTest::newRow("empty names merge by talkgroup")
        << QList{channel(1, u"--"_s, c, {}, std::nullopt, std::nullopt, u"77"_s),
                 channel(2, u"//"_s, c, {}, std::nullopt, std::nullopt, u"7-7"_s),
                 channel(3, u"--"_s, c)}
        << QList<qint64>{1, 3};
    QTest::newRow("other counties stay apart")
        << QList{channel(1, u"Ops"_s, c), channel(2, u"Ops"_s, u"Butler"_s)} << QList<qint64>{1, 2};
}

void TestMediaState::dedupe()
{
    QFETCH(QList<ScannerChannel>, channels);
    QFETCH(QList<qint64>, kept);
    QCOMPARE(idsOf(dedupeSetupChannels(channels)), kept);
}

void TestMediaState::setupGroupFollowsDuplicates()
{
    ScannerEngineState data;
    data.channels = {channel(1, u"Fire Main"_s, u"Hamilton"_s, u"Fire"_s),
                     channel(2, u"FIRE MAIN"_s, u"Hamilton"_s, u"Fire"_s),
                     channel(3, u"Other"_s, u"Hamilton"_s)};
    // The key is the county in lower case, then the name without case or spaces, then three group
    // parts that keep their place even when empty.
    QCOMPARE(setupChannelDedupKey(data.channels[0]),
             std::optional<QString>(u"hamilton|dn:firemain|g1:|g2:|g3:"_s));
    // Monitors channel 1, the duplicate that the full list hides behind channel 2. The checks
    // below depend on that mismatch.
    monitor(data, {1});
    MediaState s(data);
    s.toggleShowAllSetupChannels();
    QCOMPARE(idsOf(s.filteredChannels()), (QList<qint64>{2, 3}));
    // Channel 2 is not monitored itself but counts as such because its duplicate 1 is. Without
    // this the visible row would look off while calls were still being followed.
    QVERIFY(s.isSetupChannelMonitored(data.channels[1]));
    QVERIFY(!s.isSetupChannelMonitored(data.channels[2]));
    // Switching the visible row off has to reach both duplicates. A request for channel 2 alone
    // would leave 1 on, and the row would still read as monitored.
    QCOMPARE(s.toggleChannelRequests(data.channels[1], false),
             (QList<MonitorRequest>{{1, false}, {2, false}}));
    // The monitored-only list shows the listed duplicate, grouped and counted.
    s.toggleShowAllSetupChannels();
    // Here only channel 1 is monitored, so it is the one listed, although channel 2 wins when
    // every channel is shown.
    QCOMPARE(idsOf(s.filteredChannels()), (QList<qint64>{1}));
    QCOMPARE(s.channelsByGroup().size(), 1);
    QCOMPARE(s.channelsByGroup().first().first, u"Fire"_s);
}

void TestMediaState::monitoringRequests_data()
{
    QTest::addColumn<QString>("county");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QList<MonitorRequest>>("requests");
    // Choosing a service group is exclusive within the county: 3 goes on, while 1 and 2 go off.
    // Channel 2 was off and 3 was on already, so requests are made whatever the present state.
    // Butler and Clinton channels get none.
    QTest::newRow("All PD in Hamilton")
        << u"Hamilton"_s << u"Police"_s << QList<MonitorRequest>{{1, false}, {2, false}, {3, true}};
    // Clinton has channel 6, but it is not a fire channel. A group with no channel there plans
    // nothing at all, so the click cannot switch off the rest of the county.
    QTest::newRow("All Fire in a county without fire")
        << u"Clinton"_s << u"Fire"_s << QList<MonitorRequest>{};
    // Channel 5 carries no agency type and so belongs to Other, while the fire channel 4 is
    // switched off.
    QTest::newRow("All Other in Butler")
        << u"Butler"_s << u"Other"_s << QList<MonitorRequest>{{4, false}, {5, true}};
    QTest::newRow("All On everywhere")
        << u"All"_s << u"on"_s
        << QList<MonitorRequest>{{1, true}, {2, true}, {3, true}, {4, true}, {5, true}, {6, true}};
    QTest::newRow("All Off in Butler")
        << u"Butler"_s << u"off"_s << QList<MonitorRequest>{{4, false}, {5, false}};
}

void TestMediaState::monitoringRequests()
{
    QFETCH(QString, county);
    QFETCH(QString, action);
    QFETCH(QList<MonitorRequest>, requests);
    auto data = sampleData();
    // Adds a county whose only channel has no agency, which the row about a county without fire
    // needs.
    data.channels.append(channel(6, u"Clinton Roads"_s, u"Clinton"_s));
    MediaState s(data);
    s.setSelectedCounty(county);
    // The words "on" and "off" stand for the whole-county buttons. Any other action text is passed
    // on as a service group name.
    const auto planned = action == u"on"_s    ? s.countyMonitorRequests(true)
                         : action == u"off"_s ? s.countyMonitorRequests(false)
                                              : s.serviceGroupRequests(action);
    QCOMPARE(planned, requests);
}

void TestMediaState::countyChoiceAndHint()
{
    auto data = sampleData();
    MediaState s(data);
    // All comes first and the counties follow in alphabetical order, although Hamilton's channels
    // are loaded before Butler's.
    QCOMPARE(s.counties(), (QStringList{u"All"_s, u"Butler"_s, u"Hamilton"_s}));
    // Nothing of Butler monitored: the hint names it and the list shows every channel.
    s.setSelectedCounty(u"Butler"_s);
    // True means that the hint changed. The same call also turned show-all on, since a
    // monitored-only list for Butler would have been empty.
    QVERIFY(s.refreshCountySetupHint());
    QVERIFY(s.setupHint()->startsWith(u"No monitored Butler channels are enabled."_s));
    QVERIFY(s.showAllSetupChannels());
    QCOMPARE(idsOf(s.filteredChannels()), (QList<qint64>{4, 5}));
    // One turned on: the hint goes, show-all stays.
    monitor(data, {1, 3, 5});
    // The refresh reads the monitored set, so the new data is synced first. With channel 5 on,
    // Butler no longer qualifies for the hint.
    s.syncWithData();
    QVERIFY(s.refreshCountySetupHint());
    QVERIFY(!s.setupHint());
    QVERIFY(s.showAllSetupChannels());
    // Nothing monitored and monitored-only: nothing listed.
    s.toggleShowAllSetupChannels();
    monitor(data, {});
    s.syncWithData();
    s.setSelectedCounty(u"All"_s);
    QVERIFY(s.filteredChannels().isEmpty());
    QVERIFY(s.channelsByGroup().isEmpty());
    // A county the channels no longer have falls back to All.
    s.setSelectedCounty(u"Preble"_s);
    // The setter accepted a county that no channel has, and this call is what corrects it. It
    // returns true only when it had to change something, hence the false on the second call.
    QVERIFY(s.normalizeSelectedCounty());
    QCOMPARE(s.selectedCounty(), u"All"_s);
    QVERIFY(!s.normalizeSelectedCounty());
}

void TestMediaState::recentFilters_data()
{
    QTest::addColumn<QString>("county");
    QTest::addColumn<RecentFilter>("filter");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<qint64>>("listed");
    QTest::newRow("everything, service order")
        << u"All"_s << RecentFilter::all << QString() << QList<qint64>{100, 101, 102, 103};
    QTest::newRow("tones") << u"All"_s << RecentFilter::tones << QString()
                           << QList<qint64>{100, 101};
    // Calls 100 and 101 point at channels 1 and 4, whose agency type is Fire.
    QTest::newRow("fire by loaded channel")
        << u"All"_s << RecentFilter::fire << QString() << QList<qint64>{100, 101};
    QTest::newRow("police") << u"All"_s << RecentFilter::police << QString() << QList<qint64>{102};
    // The county choice is matched without case or outer spaces. Call 103 has no county, so it
    // drops out as soon as any particular county is chosen.
    QTest::newRow("county, case and space blind")
        << u" hamilton "_s << RecentFilter::all << QString() << QList<qint64>{100, 102};
    QTest::newRow("unknown county hidden by a county choice")
        << u"Butler"_s << RecentFilter::all << QString() << QList<qint64>{101};
    // The typed text is trimmed and its case ignored before matching, and the values of a call are
    // searched as one run of text.
    QTest::newRow("search spans neighbouring values")
        << u"All"_s << RecentFilter::all << u"  ENGINE 5 "_s << QList<qint64>{103};
    QTest::newRow("search and filter together")
        << u"All"_s << RecentFilter::fire << u"alarm"_s << QList<qint64>{101};
    QTest::newRow("nothing matches")
        << u"All"_s << RecentFilter::ems << QString() << QList<qint64>{};
}

void TestMediaState::recentFilters()
{
    QFETCH(QString, county);
    QFETCH(RecentFilter, filter);
    QFETCH(QString, search);
    QFETCH(QList<qint64>, listed);
    auto data = sampleData();
    MediaState s(data);
    s.setSelectedCounty(county);
    s.setRecentFilter(filter);
    s.setRecentSearch(search);
    QCOMPARE(idsOf(s.filteredRecentCalls()), listed);
    // The search text is handed back exactly as typed, outer spaces included. Trimming belongs to
    // the matching only, so a search box is not rewritten while someone types.
    QCOMPARE(s.recentSearch(), search);
    QCOMPARE(s.recentFilter(), filter);
}

void TestMediaState::serviceGroupOfCall_data()
{
    QTest::addColumn<ScannerCall>("call");
    QTest::addColumn<QString>("group");
    // The name "Ch 4" says nothing, so the group comes from the summary.
    QTest::newRow("summary mentions a fire")
        << call(1, std::nullopt, u"Ch 4"_s, {}, u"Structure fire"_s) << u"Fire"_s;
    // "Systems" ends in "ems", and a match inside a word is enough for EMS.
    QTest::newRow("ems inside a word") << call(1, std::nullopt, u"Systems"_s) << u"EMS"_s;
    // PD at the very end of the text does not count as police. The next row differs only by a
    // summary after the name, and that is enough to make it Police.
    QTest::newRow("name ending in pd alone") << call(1, std::nullopt, u"Metro PD"_s) << u"Other"_s;
    QTest::newRow("pd followed by a summary")
        << call(1, std::nullopt, u"Metro PD"_s, {}, u"stop"_s) << u"Police"_s;
    // Channel 3 is loaded with the agency Police, so the fire words in the name and summary are
    // not considered.
    QTest::newRow("loaded channel wins over text")
        << call(1, 3, u"Fire talk"_s, {}, u"fire"_s) << u"Police"_s;
    QTest::newRow("unknown channel id falls back to text")
        << call(1, 99, u"Ambulance 3"_s) << u"EMS"_s;
}

void TestMediaState::serviceGroupOfCall()
{
    QFETCH(ScannerCall, call);
    QFETCH(QString, group);
    auto data = sampleData();
    MediaState s(data);
    QCOMPARE(s.serviceGroupForCall(call), group);
}

void TestMediaState::toneHistory()
{
    auto data = sampleData();
    // Six more tone calls on monitored channel 1, and one on unmonitored channel 4 in front.
    for (int i = 0; i < 6; ++i) {
        data.recentCalls.append(
            call(200 + i, 1, u"Hamilton Fire Dispatch"_s, u"Hamilton"_s, std::nullopt, true));
    }
    MediaState s(data);
    s.setRecentFilter(RecentFilter::police); // not applied to the tone list
    s.setRecentSearch(u"nothing like it"_s);
    // Seven tone calls lie on monitored channel 1: 100 and 200 to 205. The list stops at five, so
    // 204 and 205 fall off, and 101 is passed over because channel 4 is not monitored. The police
    // filter and the search have no effect.
    QCOMPARE(idsOf(s.recentToneCalls()), (QList<qint64>{100, 200, 201, 202, 203}));
    s.setSelectedCounty(u"Butler"_s);
    QVERIFY(s.recentToneCalls().isEmpty()); // 101 is a tone call, but channel 4 is not monitored
    // The tones filter of the recent list does not look at monitoring, so call 101 appears here
    // although the tone history left it out. The search has to be cleared as well, or it would
    // still hide the call.
    s.setRecentFilter(RecentFilter::tones);
    s.setRecentSearch({});
    QCOMPARE(idsOf(s.filteredRecentCalls()), (QList<qint64>{101}));
}

void TestMediaState::presetSaving_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QList<qint64>>("monitored");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("after");
    const QStringList five{u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s};
    // Both conditions fail in this row, and the message about the name wins, so the name is
    // checked first.
    QTest::newRow("blank name, even with nothing on")
        << QStringList() << QList<qint64>{} << u"   "_s << false
        << u"Enter a preset name before saving."_s << QStringList();
    QTest::newRow("nothing monitored")
        << QStringList() << QList<qint64>{} << u"Mix"_s << false
        << u"Turn on at least one channel before saving a preset."_s << QStringList();
    QTest::newRow("new, trimmed") << QStringList{u"A"_s} << QList<qint64>{3, 1} << u" Mix "_s
                                  << true << u"Saved preset \"Mix\"."_s
                                  << QStringList{u"A"_s, u"Mix"_s};
    // The match ignores case and the new spelling takes over. The preset stays in first place and
    // is not moved to the end.
    QTest::newRow("same name other case replaces in place")
        << QStringList{u"fire mix"_s, u"B"_s} << QList<qint64>{1} << u"Fire Mix"_s << true
        << u"Updated preset \"Fire Mix\"."_s << QStringList{u"Fire Mix"_s, u"B"_s};
    // The limit of five applies to new names only. The next row updates one of five and is
    // accepted.
    QTest::newRow("sixth refused") << five << QList<qint64>{1} << u"F"_s << false
                                   << u"You can save up to 5 presets."_s << five;
    QTest::newRow("one of five updated")
        << five << QList<qint64>{1} << u"c"_s << true << u"Updated preset \"c\"."_s
        << QStringList{u"A"_s, u"B"_s, u"c"_s, u"D"_s, u"E"_s};
}

void TestMediaState::presetSaving()
{
    QFETCH(QStringList, existing);
    QFETCH(QList<qint64>, monitored);
    QFETCH(QString, name);
    QFETCH(bool, stored);
    QFETCH(QString, status);
    QFETCH(QStringList, after);
    auto data = sampleData();
    monitor(data, monitored);
    MediaState s(data);
    MediaViewPrefs view;
    for (int i = 0; i < existing.size(); ++i) {
        // The seeded presets get the ids "1", "2" and so on, and hold channel 9, which no row
        // monitors. A replaced preset that kept its old channels would therefore show up below.
        view.savedPresets.append(ScannerPreset{QString::number(i + 1), existing[i], {9}});
    }
    s.applyRestored(view);
    QCOMPARE(s.saveCurrentPreset(name, u"777"_s), stored);
    QCOMPARE(s.presetStatus(), std::optional<QString>(status));
    QStringList names;
    for (const auto& p : s.savedPresets()) {
        names << p.name;
    }
    QCOMPARE(names, after);
    if (stored) {
        // A preset stores its channel ids in ascending order, so monitoring {3, 1} must be saved
        // as {1, 3}.
        std::sort(monitored.begin(), monitored.end());
        const auto it = std::find_if(s.savedPresets().begin(), s.savedPresets().end(),
                                     [&](auto& p) { return p.name == name.trimmed(); });
        QCOMPARE(it->channelIds, monitored);
        // A replaced preset keeps its id; a new one takes the given id.
        const int replaced = existing.indexOf(
            QRegularExpression(u"^"_s + QRegularExpression::escape(name.trimmed()) + u"$"_s,
                               QRegularExpression::CaseInsensitiveOption));
        QCOMPARE(it->id, replaced >= 0 ? QString::number(replaced + 1) : u"777"_s);
    }
}

void TestMediaState::presetSummaryAndApply()
{
    ScannerEngineState data;
    data.channels = {channel(1, u"a"_s, u"Warren"_s), channel(2, u"b"_s, u"butler"_s),
                     channel(3, u"c"_s, u"Clinton"_s), channel(4, u"d"_s, u"Greene"_s),
                     channel(5, u"e"_s, u"Greene"_s)};
    MediaState s(data);
    // Channel 42 is not loaded but still counts towards the 6. Warren, Butler, Clinton and Greene
    // make four counties; they are sorted, the first three are shown and the plus stands for the
    // rest. The stored "butler" is shown with a capital.
    QCOMPARE(s.presetSummary(ScannerPreset{u"1"_s, u"x"_s, {1, 2, 3, 4, 5, 42}}),
             u"6 channels • Butler, Clinton, Greene +"_s);
    // With none of its channels loaded there are no counties to name, so the bullet is left out as
    // well.
    QCOMPARE(s.presetSummary(ScannerPreset{u"1"_s, u"x"_s, {41, 42}}), u"2 channels"_s);
    const ScannerPreset mix{u"1"_s, u"Mix"_s, {2, 4, 42}};
    // Every loaded channel gets a request, on or off, so the result does not depend on what was
    // monitored before. Channel 42 is not loaded and gets none.
    QCOMPARE(s.applyPresetRequests(mix),
             (QList<MonitorRequest>{{1, false}, {2, true}, {3, false}, {4, true}, {5, false}}));
    s.setSelectedCounty(u"Greene"_s);
    s.finishApplyPreset(mix, true);
    QCOMPARE(s.presetStatus(), std::optional<QString>(u"Applied preset \"Mix\"."_s));
    // A successful apply resets the county from Greene to All, because a preset may hold channels
    // of several counties.
    QCOMPARE(s.selectedCounty(), u"All"_s);
    s.setPresetStatus(u"Applying \"Mix\"..."_s);
    QVERIFY(!s.presetFailed());
    s.finishApplyPreset(mix, false);
    // A refused apply says what was not done; the server's reason stands in the error banner.
    QCOMPARE(s.presetStatus(),
             std::optional<QString>(
                 u"Preset \"Mix\" was not applied: some channels may be left as they were."_s));
    QVERIFY(s.presetFailed());
}

void TestMediaState::presetDecoding_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<qint64>>("firstIds");
    QTest::newRow("empty") << QString() << QStringList() << QList<qint64>{};
    // Text that does not parse, or that parses to something other than a list, gives no presets
    // instead of an error.
    QTest::newRow("not JSON") << u"{oops"_s << QStringList() << QList<qint64>{};
    QTest::newRow("not a list") << u"{\"id\":\"1\"}"_s << QStringList() << QList<qint64>{};
    // Numbers and numeric text are both taken, while 0, -4 and "x" are skipped without losing the
    // entry. What remains of 12, 3 and 5 is sorted to 3, 5, 12.
    QTest::newRow("ids read leniently and sorted")
        << uR"([{"id":" 7 ","name":" Mix ","channel_ids":["12",3,0,-4,"x",5]}])"_s
        << QStringList{u"Mix"_s} << QList<qint64>{3, 5, 12};
    // The first entry has no name, the second has no usable id once 0 is skipped, and the third is
    // not an object. Only B survives, so one bad entry does not cost the user the others.
    QTest::newRow("entries without name or ids dropped alone")
        << uR"([{"id":"1","channel_ids":[1]},{"id":"2","name":"A","channel_ids":[0]},)"
           uR"("junk",{"id":"3","name":"B","channel_ids":[2]}])"_s
        << QStringList{u"B"_s} << QList<qint64>{2};
    // Here channel_ids is text and not a list, so the entry is dropped; the text is not split at
    // the comma.
    QTest::newRow("unreadable entry dropped alone")
        << uR"([{"id":"1","name":"A","channel_ids":"1,2"},{"id":"2","name":"B","channel_ids":[4]}])"_s
        << QStringList{u"B"_s} << QList<qint64>{4};
    // All six equal entries are kept. The limit of five and the matching of names belong to
    // saving, not to reading.
    QTest::newRow("no limit, no merging")
        << uR"([{"id":"1","name":"A","channel_ids":[1]},{"id":"1","name":"A","channel_ids":[1]},)"
           uR"({"id":"1","name":"A","channel_ids":[1]},{"id":"1","name":"A","channel_ids":[1]},)"
           uR"({"id":"1","name":"A","channel_ids":[1]},{"id":"1","name":"A","channel_ids":[1]}])"_s
        << QStringList(6, u"A"_s) << QList<qint64>{1};
}

void TestMediaState::presetDecoding()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, names);
    QFETCH(QList<qint64>, firstIds);
    const auto presets = decodeSavedPresets(stored);
    QStringList got;
    for (const auto& p : presets) {
        got << p.name;
    }
    QCOMPARE(got, names);
    // Rows that decode to nothing have no first preset to read, so their ids column is not
    // compared.
    if (!presets.isEmpty()) {
        QCOMPARE(presets.first().channelIds, firstIds);
        // What is written reads back the same.
        QCOMPARE(decodeSavedPresets(encodeSavedPresets(presets)), presets);
    }
}

void TestMediaState::viewPreferencesPerUserAcrossRestart()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"prefs.json"_s);
    const QList<ScannerPreset> presets{{u"11"_s, u"Night"_s, {2, 5}}};
    {
        // The inner block ends this store's life before the file is opened again, so the values
        // below are read by a second store and not from the first one's memory.
        PreferenceStore store(file);
        MediaViewPrefs view;
        view.selectedSection = ScannerSection::recent;
        view.selectedCounty = u"Butler"_s;
        view.recentFilter = RecentFilter::ems;
        view.showAllSetupChannels = true;
        // The view and the presets are stored by separate calls; the view's own preset list is
        // left empty here.
        MediaViewStore::persistView(42, view, store);
        MediaViewStore::persistPresets(42, presets, store);
        // These three values are there to be refused: "Setup" and "EMS" differ in case from the
        // stored names, and the county is blank. Each must fall back to its default when user 0 is
        // restored.
        store.setString(MediaViewStore::key(0, u"selected_section"_s), u"Setup"_s);
        store.setString(MediaViewStore::key(0, u"selected_county"_s), u"  "_s);
        store.setString(MediaViewStore::key(0, u"recent_filter"_s), u"EMS"_s);
    }
    PreferenceStore reopened(file);
    // The full key is written out here instead of being built with key(), so a change to the
    // naming, which would cut users off from their stored views, fails this test.
    QCOMPARE(reopened.getString(u"quarn_media_view.user_42.selected_county"_s),
             std::optional<QString>(u"Butler"_s));
    // Fixes the stored text itself, including the field names and their order.
    QCOMPARE(reopened.getString(u"quarn_media_view.user_42.saved_presets"_s),
             std::optional<QString>(uR"([{"id":"11","name":"Night","channel_ids":[2,5]}])"_s));
    const auto mine = MediaViewStore::restore(42, reopened);
    QCOMPARE(mine.selectedSection, ScannerSection::recent);
    QCOMPARE(mine.selectedCounty, u"Butler"_s);
    QCOMPARE(mine.recentFilter, RecentFilter::ems);
    QVERIFY(mine.showAllSetupChannels);
    QCOMPARE(mine.savedPresets, presets);
    // Another user starts from the defaults; without a user the scope is user_0, and names
    // compare exactly.
    const auto other = MediaViewStore::restore(7, reopened);
    QCOMPARE(other.selectedSection, ScannerSection::live);
    QCOMPARE(other.selectedCounty, u"All"_s);
    QVERIFY(other.savedPresets.isEmpty());
    // A negative id shares the scope of user 0, so there is one place for a view without a user.
    QCOMPARE(MediaViewStore::scope(-3), u"user_0"_s);
    const auto nobody = MediaViewStore::restore(0, reopened);
    QCOMPARE(nobody.selectedSection, ScannerSection::live);
    QCOMPARE(nobody.selectedCounty, u"All"_s);
    QCOMPARE(nobody.recentFilter, RecentFilter::all);
}

void TestMediaState::fallbackGroups()
{
    auto row = [](qint64 id, const QString& name, std::optional<QString> stream,
                  std::optional<QString> page = std::nullopt) {
        ScannerMainChannelFallback f;
        f.channelId = id;
        f.channelName = name;
        f.streamUrl = std::move(stream);
        f.feedPageUrl = std::move(page);
        f.feedName = u"Feed "_s + name;
        return f;
    };
    // Beta and alpha share a stream once the spaces are trimmed. Gamma and Delta share a page, but
    // Gamma has a stream of its own and is grouped by that, so they stay apart. Eps and Eps2 have
    // neither address, and they must not be merged just because both lack one.
    const QList<ScannerMainChannelFallback> rows{
        row(9, u"Beta"_s, u"https://s/1"_s),
        row(3, u"alpha"_s, u" https://s/1 "_s),
        row(5, u"Gamma"_s, u"https://s/2"_s, u"https://p/1"_s),
        row(6, u"Delta"_s, std::nullopt, u"https://p/1"_s),
        row(7, u"Eps"_s, std::nullopt),
        row(8, u"Eps2"_s, std::nullopt)};
    const auto groups = mainChannelFallbackGroups(rows);
    QStringList shown;
    for (const auto& g : groups) {
        // Packs the names and the id of the representative into one string, so a single comparison
        // covers the members, their order and the chosen row.
        shown << g.channelNames.join(u", "_s) + u'#' + QString::number(g.representative.channelId);
    }
    // Names are sorted without case, so alpha comes before Beta, and the groups follow by their
    // first name.
    QCOMPARE(shown, (QStringList{u"alpha, Beta#3"_s, u"Delta#6"_s, u"Eps#7"_s, u"Eps2#8"_s,
                                 u"Gamma#5"_s}));
    QCOMPARE(fallbackCountLine(rows.size(), groups.size()), u"6 main channels • 5 feeds"_s);
    // Each noun takes its singular by its own count.
    QCOMPARE(fallbackCountLine(1, 1), u"1 main channel • 1 feed"_s);
}

void TestMediaState::radioLabels_data()
{
    QTest::addColumn<std::optional<QString>>("alias");
    QTest::addColumn<std::optional<QString>>("id");
    QTest::addColumn<QString>("label");
    QTest::addColumn<std::optional<QString>>("detail");
    using O = std::optional<QString>;
    QTest::newRow("alias and id") << O(u" A "_s) << O(u"7"_s) << u"A (7)"_s << O(u"A (7)"_s);
    // An id equal to the alias is not repeated in brackets.
    QTest::newRow("same") << O(u"A"_s) << O(u"A"_s) << u"A"_s << O(u"A"_s);
    // An id without an alias is not shown: the text only says that there is no alias.
    QTest::newRow("id only") << O() << O(u"7"_s) << u"No Alias"_s << O(u"No Alias"_s);
    // An alias of spaces counts as none. The label then shows dashes, while the detail is empty so
    // that a caller can leave the line out.
    QTest::newRow("neither") << O(u" "_s) << O() << u"--"_s << O();
}

void TestMediaState::radioLabels()
{
    QFETCH(std::optional<QString>, alias);
    QFETCH(std::optional<QString>, id);
    QFETCH(QString, label);
    QFETCH(std::optional<QString>, detail);
    QCOMPARE(formatRadioLabel(alias, id), label);
    ScannerCall c;
    c.radioAlias = alias;
    c.radioId = id;
    QCOMPARE(radioDetailOrNull(c), detail);
}

// Starts the tests with a core application only, so no display is needed. The moc file included
// after it is required because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestMediaState)
#include "test_media_state.moc"
