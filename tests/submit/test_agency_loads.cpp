// The submit controller's agency loads against the fake backend: the requests the directory
// gets, overlapping loads, failed loads keeping what the dispatcher chose, the typeahead's
// automatic choice on the hand-driven scheduler, filling county and centre from the first
// agency, choosing a centre, and the agency keys the submission carries.
#include "platform/home_state.h"
#include "region/region_counties.h"
#include "submit/agency_directory.h"
#include "submit/submit_payload.h"
#include "submit_world.h"
#include "support/await.h"

#include <QTest>
#include <QUrlQuery>

namespace {
// One agency the fake backend can serve. The county is a QString because it comes from home(),
// neighbour() or far() at run time, while the other fields point at string literals, which outlive
// every row.
struct Row {
    const char* kind;
    QString county;
    const char* center;
    const char* name;
    const char* code;
};

// Two neighbouring counties of the region and a third county.
QString home()
{
    // The tests take counties by position instead of by name, so they hold for any region whose
    // first county has a neighbour and also a county that is not adjacent to it.
    return RegionCounties::all().at(0);
}
QString neighbour()
{
    // value(0) gives an empty string for a county without neighbours, where at(0) would assert.
    return AdjacentCountiesZel::adjacentTo(home()).value(0);
}
QString far()
{
    // Scans in list order for the first county that is neither home() nor one of its neighbours.
    // When there is none the result is empty, and the tests that expect "Far Comm" to bring a
    // county would then compare with an empty name.
    for (const auto& c : RegionCounties::all()) {
        if (c != home() && !AdjacentCountiesZel::adjacentTo(home()).contains(c)) {
            return c;
        }
    }
    return {};
}

// Reads one decoded query value. A missing key and an empty value both come back as an empty
// string, so tests that need a key to be absent search rawQuery instead.
QString param(const RecordedRequest& r, const QString& key)
{
    // Spaces travel as "+", which QUrlQuery leaves as it is.
    const auto query = QString::fromLatin1(r.rawQuery).replace(u'+', u"%20"_s);
    return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
}
} // namespace

class TestAgencyLoads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each test function and around each of its data
    // rows, all on this one object. Whatever a row changes in the members must therefore be
    // rebuilt in init().
    void init();
    void cleanup();

    void countyLoadAsksEachKindWithoutAToken_data();
    void countyLoadAsksEachKindWithoutAToken();
    void olderSlowerReplyDoesNotReplaceTheList();
    void failedLoadKeepsTheChoice_data();
    void failedLoadKeepsTheChoice();
    void typeaheadChoosesAfterThePause_data();
    void typeaheadChoosesAfterThePause();
    void firstAgencyFillsTheCentreOnce();
    void choosingACentre_data();
    void choosingACentre();
    void directoryIsLoadedOnceWithoutACounty();
    void submissionCarriesTheChosenAgencies();

private:
    // The controller is built from this world's environment and a plain pointer to the prompts,
    // and the world holds a plain pointer to the scheduler. The controller is declared last so
    // that, even without cleanup(), it would be destroyed first.
    std::unique_ptr<SubmitWorld> w;
    std::unique_ptr<ManualScheduler> time;
    std::unique_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<SubmitController> c;
    // What answer() serves. It is read when a request arrives, so a test can remove a row between
    // two loads and the next reply lacks that agency.
    QList<Row> rows;
    // county -> status or failure for the next replies ("500", "cut", "slow")
    QHash<QString, QString> trouble;

    // Builds the controller and waits until the incident types are loaded. Each test calls it
    // first, after init() has put the hand-driven scheduler into the world, because the
    // environment is handed over in the constructor.
    void start()
    {
        w->signInDispatcher(3);
        c = std::make_unique<SubmitController>(ScreenFixture::user(3, 40), w->env(), prompts.get());
        SubmitController::Deadlines deadlines;
        // Longer than the 700 ms of a "slow" reply, so such a reply arrives late but does not turn
        // into a failed load.
        deadlines.directory = std::chrono::seconds(4);
        c->setDeadlines(deadlines);
        c->start(std::nullopt);
        QTRY_VERIFY(!c->form().types.loading && !c->form().types.types.isEmpty());
    }
    QList<RecordedRequest> agencyRequests() const
    {
        return w->backend.requestsTo(SubmitWorld::path("agency_departments.php"));
    }
    // Chooses the county by hand and waits for the three kinds of its scope.
    void chooseCounty(const QString& county, int counties = 1)
    {
        // Counted before the county is set, since setting it may send requests at once. With one
        // county the wait is for three more requests than before, one for each of fire, police and
        // ems.
        const auto before = agencyRequests().size();
        c->location().setCountyManual(county);
        waitLoaded(before + 3 * counties);
    }
    // Waits for a total number of agency requests, counted since the start or the last
    // clearRequests(), and for all three kinds to be idle. The count is needed because the loading
    // flags are also false before a load has begun. Passing the present count waits for the flags
    // alone.
    void waitLoaded(qsizetype requests)
    {
        // A reference, so each retry of the wait sees the live flags and not a copy taken at the
        // start.
        const auto& a = c->form().agencies;
        QTRY_VERIFY(agencyRequests().size() >= requests && !a.fire.loading && !a.police.loading &&
                    !a.ems.loading);
    }
    ScriptedReply answer(const RecordedRequest& r);
};

// Plays the agency endpoint. A directory request is answered first and ignores both rows and
// trouble; any other request is filtered by kind, county and optional centre, and then changed by
// the trouble noted for its county.
ScriptedReply TestAgencyLoads::answer(const RecordedRequest& r)
{
    const auto kind = param(r, u"agency"_s);
    if (param(r, u"centers_only"_s) == u"1") {
        // The directory ties only "North Comm" and "Far Comm" to counties. "South Comm" and
        // "Border Comm" can be known only from agency rows, which the centre tests make use of.
        nlohmann::ordered_json centers = nlohmann::ordered_json::array();
        centers.push_back({{"name", "North Comm"}, {"counties", {home().toStdString()}}});
        centers.push_back({{"name", "Far Comm"}, {"counties", {far().toStdString()}}});
        return ScriptedReply::json({{"success", true}, {"dispatch_centers", centers}});
    }
    const auto county = param(r, u"county"_s);
    const auto center = param(r, u"dispatch_center"_s);
    // Trouble is looked up by county and not by kind, so it hits fire, police and ems requests for
    // that county alike. A county without an entry gives an empty string and a normal reply.
    const auto problem = trouble.value(county);
    if (problem == u"500") {
        return ScriptedReply::json({{"success", false}}, 500);
    }
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Matches are sent in the order of rows, which is not alphabetical: Mason, Deerfield,
    // Masonville. A test that expects Deerfield first therefore also proves that the controller
    // sorts by name.
    for (const auto& row : rows) {
        if (kind == QLatin1StringView(row.kind) && county == row.county &&
            (center.isEmpty() || center == QLatin1StringView(row.center))) {
            list.push_back({{"dept_name", row.name},
                            {"dept_code", row.code},
                            {"county_name", row.county.toStdString()},
                            {"dispatch_center", row.center}});
        }
    }
    auto reply = ScriptedReply::json({{"success", true}, {"departments", list}});
    if (problem == u"cut") {
        // Announces 50 bytes more than the body holds, so the client sees a transfer that ends
        // early although the JSON it got is complete.
        reply.announcedLength = reply.body.size() + 50;
    } else if (problem == u"slow") {
        reply.delayMs = 700;
    }
    return reply;
}

void TestAgencyLoads::init()
{
    w = std::make_unique<SubmitWorld>();
    time = std::make_unique<ManualScheduler>();
    // Must come before start(), because the controller gets its environment from this world when
    // it is constructed.
    w->world.scheduler = time.get();
    prompts = std::make_unique<ScriptedPrompts>();
    trouble.clear();
    // Mason Fire has to stay the first row: the failed-load test takes "MFD" away with
    // removeFirst(). Its name is also a beginning of "Masonville Fire", which the typeahead tests
    // need to tell a short match from a longer one.
    rows = {
        {"fire", home(), "North Comm", "Mason Fire", "MFD"},
        {"fire", home(), "South Comm", "Deerfield Fire", "DFD"},
        {"fire", home(), "North Comm", "Masonville Fire", "MVF"},
        {"fire", neighbour(), "North Comm", "Border Fire", "BFD"},
        {"fire", neighbour(), "Border Comm", "Edge Fire", "EFD"},
        {"police", home(), "North Comm", "Mason PD", "MPD"},
        {"ems", home(), "South Comm", "Medic 7", "M7"},
        {"fire", far(), "Far Comm", "Far Fire", "FFD"},
    };
    w->backend.onHandler("GET", SubmitWorld::path("agency_departments.php"),
                         [this](const RecordedRequest& r) { return answer(r); });
}

void TestAgencyLoads::cleanup()
{
    // The controller goes first, while the prompts, the scheduler and the world it was built on
    // still exist.
    c.reset();
    prompts.reset();
    time.reset();
    w.reset();
}

void TestAgencyLoads::countyLoadAsksEachKindWithoutAToken_data()
{
    QTest::addColumn<bool>("adjacent");
    QTest::addColumn<QString>("center");
    QTest::addColumn<bool>("others");
    QTest::addColumn<QStringList>("fireCounties");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("fireNames");

    QTest::newRow("county alone") << false << QString() << false << QStringList{home()} << QString()
                                  << QStringList{u"Deerfield Fire"_s, u"Mason Fire"_s,
                                                 u"Masonville Fire"_s};
    // Each kind asks once per county, the home county first and then its neighbours in adjacency
    // order. With two neighbours, for example, that makes 3 * 3 = 9 requests.
    QTest::newRow("with neighbours")
        << true << QString() << false
        << (QStringList{home()} + AdjacentCountiesZel::adjacentTo(home())) << QString()
        << QStringList{u"Border Fire"_s, u"Deerfield Fire"_s, u"Edge Fire"_s, u"Mason Fire"_s,
                       u"Masonville Fire"_s};
    QTest::newRow("limited to the centre")
        << false << u"North Comm"_s << false << QStringList{home()} << u"North Comm"_s
        << QStringList{u"Mason Fire"_s, u"Masonville Fire"_s};
    // The centre stays chosen, but with other centres let in it no longer limits the query.
    // Deerfield Fire of "South Comm" is therefore back in the list.
    QTest::newRow("other centres included")
        << false << u"North Comm"_s << true << QStringList{home()} << QString()
        << QStringList{u"Deerfield Fire"_s, u"Mason Fire"_s, u"Masonville Fire"_s};
}

void TestAgencyLoads::countyLoadAsksEachKindWithoutAToken()
{
    QFETCH(bool, adjacent);
    QFETCH(QString, center);
    QFETCH(bool, others);
    QFETCH(QStringList, fireCounties);
    QFETCH(QString, filter);
    QFETCH(QStringList, fireNames);
    start();
    chooseCounty(home());
    // The centre is applied before the two switches, because choosing a centre can turn them off
    // again.
    if (!center.isEmpty()) {
        awaitTask(c->agencies().applyDispatchCenterSelection(center));
    }
    if (others) {
        awaitTask(c->agencies().setIncludeOtherDispatchCenters(true));
    }
    if (adjacent) {
        awaitTask(c->agencies().setIncludeAdjacentCounties(true));
    }
    // The county choice, the centre and the switches may each have loaded agencies. Only the
    // requests of the one explicit load below are to be counted.
    w->backend.clearRequests();
    awaitTask(c->agencies().fetchAllAgenciesForCountyName(home()));

    const auto sent = agencyRequests();
    QStringList kinds;
    QStringList fire;
    for (const auto& r : sent) {
        // Keeps the kinds in order of first appearance, so the comparison below checks their order
        // too, however many counties each kind asks for.
        if (!kinds.contains(param(r, u"agency"_s))) {
            kinds.append(param(r, u"agency"_s));
        }
        if (param(r, u"agency"_s) == u"fire") {
            fire.append(param(r, u"county"_s));
        }
        QCOMPARE(param(r, u"dispatch_center"_s), filter);
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QVERIFY(r.header("Authorization").isEmpty() && r.header("X-Auth-Token").isEmpty());
        // Two searches, since a token value sent under some other key would not contain the word
        // "token".
        QVERIFY(!r.rawQuery.contains("token") && !r.rawQuery.contains("tok-123"));
    }
    QCOMPARE(kinds, (QStringList{u"fire"_s, u"police"_s, u"ems"_s}));
    QCOMPARE(fire, fireCounties);
    QCOMPARE(sent.size(), 3 * fireCounties.size());
    QStringList names;
    for (const auto& d : c->form().agencies.fire.agencies) {
        names.append(d.name);
    }
    QCOMPARE(names, fireNames);
    QVERIFY(!c->form().agencies.fire.error);
}

void TestAgencyLoads::olderSlowerReplyDoesNotReplaceTheList()
{
    start();
    chooseCounty(home());
    // Set only after the county has loaded, so just the older of the two loads below is slowed
    // down.
    trouble.insert(home(), u"slow"_s);
    // The older load asks for the home county and is answered late; the newer one asks for
    // another county and is answered at once.
    auto older = c->agencies().fetchAgenciesForKind(u"fire"_s, {home()});
    // Three requests came from choosing the county, and the fourth is the older load. Waiting for
    // it fixes the order of the two loads; it also relies on the load starting before anyone
    // awaits it.
    QTRY_VERIFY(agencyRequests().size() == 4);
    const auto newer = awaitTask(c->agencies().fetchAgenciesForKind(u"fire"_s, {far()}));
    QCOMPARE(newer, QStringList{u"Far Comm"_s});
    // The late reply must have been handled before the list is checked, otherwise the test would
    // pass simply because the reply had not arrived yet.
    awaitTask(std::move(older));
    const auto& fire = c->form().agencies.fire;
    QCOMPARE(fire.agencies.size(), 1);
    QCOMPARE(fire.agencies.first().name, u"Far Fire"_s);
    QVERIFY(!fire.loading);
}

void TestAgencyLoads::failedLoadKeepsTheChoice_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("removeAgency");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("kept");
    QTest::newRow("reply cut short") << u"cut"_s << false << u"Load failed: "_s << true;
    // The %1 stands for the home county's name and is filled in by the test.
    QTest::newRow("county answers 500")
        << u"500"_s << false << u"Some counties failed: %1 (500)"_s << true;
    QTest::newRow("answered without the agency") << QString() << true << QString() << false;
}

void TestAgencyLoads::failedLoadKeepsTheChoice()
{
    QFETCH(QString, problem);
    QFETCH(bool, removeAgency);
    QFETCH(QString, error);
    QFETCH(bool, kept);
    start();
    chooseCounty(home());
    // Chosen through the typeahead: typed, then the pause on the hand-driven clock.
    c->agencies().setAgencyTypeaheadText(u"fire"_s, u"Mason F"_s);
    // "Mason F" fits Mason Fire but not Masonville Fire, so the choice has a single candidate.
    time->advance(SubmitController::kTypeaheadDelay);
    QTRY_VERIFY(c->form().agencies.fire.selectedIds.contains(u"MFD"_s));
    // Choosing the first agency fills the centre and reloads the lists. That load has to end
    // before trouble is noted, or it would be the one to fail.
    waitLoaded(agencyRequests().size());

    trouble.insert(home(), problem);
    if (removeAgency) {
        rows.removeFirst();
    }
    awaitTask(c->agencies().fetchAgenciesForKind(u"fire"_s, {home()}));
    const auto& a = c->form().agencies;
    // A failed load must leave the id chosen, whereas a good reply without the agency drops it.
    QCOMPARE(a.fire.selectedIds.contains(u"MFD"_s), kept);
    const auto expected = error.contains(u"%1"_s) ? error.arg(home()) : error;
    // Only the beginning is compared, so a row can expect a fixed text followed by details it does
    // not name.
    QCOMPARE(a.fire.error.value_or(QString()).left(expected.size()), expected);
    const auto sent = SubmitPayload::agencyKeys(c->form());
    // For the code to be sent, the failed load must also keep the old list, since the payload
    // leaves out chosen ids that no loaded list contains.
    QCOMPARE(sent.contains("fire_dept_codes"), kept);
    if (kept) {
        QCOMPARE(sent["fire_dept_codes"].dump(), std::string(R"(["MFD"])"));
        // The next successful load reconciles the choice with the list.
        trouble.clear();
        rows.removeFirst();
        awaitTask(c->agencies().fetchAgenciesForKind(u"fire"_s, {home()}));
        QVERIFY(c->form().agencies.fire.selectedIds.isEmpty());
        QVERIFY(!c->form().agencies.fire.error);
    }
}

void TestAgencyLoads::typeaheadChoosesAfterThePause_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("field");
    QTest::newRow("one letter chooses nothing") << u"M"_s << QString() << u"M"_s;
    // Blanks around the text and letter case do not count for the match: " masonv " finds
    // Masonville Fire, and the field then shows the full name in place of what was typed.
    QTest::newRow("prefix, blanks kept until chosen")
        << u" masonv "_s << u"MVF"_s << u"Masonville Fire"_s;
    QTest::newRow("contained") << u"rfiel"_s << u"DFD"_s << u"Deerfield Fire"_s;
    QTest::newRow("no such agency") << u"zz"_s << QString() << u"zz"_s;
}

void TestAgencyLoads::typeaheadChoosesAfterThePause()
{
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QFETCH(QString, field);
    start();
    // County and centre set and other centres in: choosing fills nothing and reloads nothing.
    chooseCounty(home());
    awaitTask(c->agencies().applyDispatchCenterSelection(u"ALL"_s));
    awaitTask(c->agencies().setIncludeOtherDispatchCenters(true));
    const auto loads = agencyRequests().size();
    // Types the beginning first, then the whole text one millisecond before the pause ends. By the
    // next check nearly two pauses have passed since the first typing, so a timer that was not
    // restarted would have fired: "rf" alone is already contained in "Deerfield Fire".
    c->agencies().setAgencyTypeaheadText(u"fire"_s, typed.left(2));
    time->advance(SubmitController::kTypeaheadDelay - std::chrono::milliseconds(1));
    c->agencies().setAgencyTypeaheadText(u"fire"_s, typed);
    time->advance(SubmitController::kTypeaheadDelay - std::chrono::milliseconds(1));
    QVERIFY(c->agencies().agencyAutoselectPending(u"fire"_s));
    QCOMPARE(c->form().agencies.fire.typeaheadValue, typed);
    QVERIFY(c->form().agencies.fire.selectedIds.isEmpty());
    // The last millisecond completes the pause counted from the second typing. The automatic
    // choice is no longer pending from here on, even when the text matches nothing.
    time->advance(std::chrono::milliseconds(1));
    QVERIFY(!c->agencies().agencyAutoselectPending(u"fire"_s));
    // Retried because the choice may finish after the timer has fired. For rows that choose
    // nothing the empty list matches at once.
    QTRY_COMPARE(c->form().agencies.fire.selectedIds.values(),
                 chosen.isEmpty() ? QStringList{} : QStringList{chosen});
    QCOMPARE(c->form().agencies.fire.typeaheadValue, field);
    waitLoaded(loads);
}

void TestAgencyLoads::firstAgencyFillsTheCentreOnce()
{
    start();
    chooseCounty(home());
    w->backend.clearRequests();
    // No centre is set yet, so this first choice takes over the agency's own centre, "North Comm",
    // and lets other centres in.
    awaitTask(c->agencies().tapAgencyRow(u"fire"_s, u"MFD"_s));
    const auto& f = c->form();
    QCOMPARE(f.dispatchCenter.name, u"North Comm"_s);
    QCOMPARE(f.dispatchCenter.typeaheadValue, u"North Comm"_s);
    QVERIFY(f.agencies.includeOtherDispatchCenters);
    // The reload after the fill asks without a centre filter, since other centres are in.
    QCOMPARE(agencyRequests().size(), 3);
    for (const auto& r : agencyRequests()) {
        // Searches the raw query, since param() gives the same empty string for a missing filter
        // and an empty one.
        QVERIFY(!r.rawQuery.contains("dispatch_center"));
    }
    QCOMPARE(f.agencies.fireRoles.value(u"MFD"_s), u"primary"_s);
    w->backend.clearRequests();
    awaitTask(c->agencies().tapAgencyRow(u"police"_s, u"MPD"_s));
    // The centre is already filled, so a second agency neither changes it nor reloads anything.
    QCOMPARE(agencyRequests().size(), 0);
    QCOMPARE(f.agencies.police.selectedIds.values(), QStringList{u"MPD"_s});
    QCOMPARE(f.agencies.police.typeaheadValue, u"Mason PD"_s);
    // A second tap on a chosen police row changes nothing; its mark deselects it.
    awaitTask(c->agencies().tapAgencyRow(u"police"_s, u"MPD"_s));
    QCOMPARE(f.agencies.police.selectedIds.size(), 1);
    awaitTask(c->agencies().tapAgencyMark(u"police"_s, u"MPD"_s));
    QVERIFY(f.agencies.police.selectedIds.isEmpty());
}

void TestAgencyLoads::choosingACentre_data()
{
    QTest::addColumn<QString>("county");
    QTest::addColumn<QString>("center");
    QTest::addColumn<QString>("expectedCounty");
    QTest::addColumn<QString>("queriedCounty"); // "" when the directory is loaded instead
    QTest::addColumn<QString>("filter");
    // "Border Comm" is not in the directory answer. Only the Edge Fire row ties it to neighbour(),
    // and that row is served only once neighbouring counties are asked for.
    QTest::newRow("centre of a neighbour moves the county and turns the switches off")
        << home() << u"Border Comm"_s << neighbour() << neighbour() << u"Border Comm"_s;
    // Other centres were let in when the first agency was chosen: no filter.
    QTest::newRow("centre of this county keeps it")
        << home() << u"north comm"_s << home() << home() << QString();
    QTest::newRow("all centres reload without a filter")
        << home() << u"All Dispatch Centers"_s << home() << home() << QString();
    QTest::newRow("without a county a centre brings its county")
        << QString() << u"Far Comm"_s << far() << far() << u"Far Comm"_s;
    QTest::newRow("without a county all centres loads the directory")
        << QString() << u"ALL"_s << QString() << QString() << QString();
}

void TestAgencyLoads::choosingACentre()
{
    QFETCH(QString, county);
    QFETCH(QString, center);
    QFETCH(QString, expectedCounty);
    QFETCH(QString, queriedCounty);
    QFETCH(QString, filter);
    start();
    if (county.isEmpty()) {
        QVERIFY(awaitTask(c->agencies().prepareDispatchCenterPicker()));
    } else {
        chooseCounty(county);
        awaitTask(c->agencies().applyDispatchCenterSelection(u"South Comm"_s));
        awaitTask(c->agencies().tapAgencyMark(u"ems"_s, u"M7"_s));
        awaitTask(c->agencies().setIncludeAdjacentCounties(true));
        awaitTask(c->agencies().tapAgencyMark(u"ems"_s, u"M7"_s));
        // Without a chosen agency here, the later check that nothing is selected would hold even
        // if choosing a centre cleared nothing.
        QVERIFY(c->form().agencies.anySelected());
    }
    w->backend.clearRequests();
    awaitTask(c->agencies().applyDispatchCenterSelection(center));
    const auto& f = c->form();
    QCOMPARE(f.county.name, expectedCounty);
    QVERIFY(!f.agencies.anySelected());
    QVERIFY(f.agencies.selectionOrder.isEmpty());
    // Choosing a centre starts the numbering again at 0, unlike clearing a single kind, which lets
    // it run on.
    QCOMPARE(f.agencies.nextSelectionOrder, 0);
    // A new county takes neither the neighbours switch nor the old county's FIPS code with it.
    if (expectedCounty != county) {
        QVERIFY(!f.agencies.includeAdjacentCounties && f.county.fips.isEmpty());
    }
    const auto sent = agencyRequests();
    if (queriedCounty.isEmpty()) {
        // The directory is already there: nothing more is asked.
        QCOMPARE(sent.size(), 0);
    } else {
        QVERIFY(!sent.isEmpty());
        // Neighbouring counties may be asked for as well, so only the first request is compared; a
        // load begins with the form's own county.
        QCOMPARE(param(sent.first(), u"county"_s), queriedCounty);
        QCOMPARE(param(sent.first(), u"dispatch_center"_s), filter);
    }
    if (AgencyDirectory::isAllCenters(center)) {
        return;
    }
    // Choosing it again only puts the name in the field.
    w->backend.clearRequests();
    // The leading blank shows that the name is trimmed before it is compared with the present
    // centre. The field keeps the letter case it was given: " north comm" leaves "north comm"
    // there.
    awaitTask(c->agencies().applyDispatchCenterSelection(u" "_s + center));
    QCOMPARE(agencyRequests().size(), 0);
    QCOMPARE(f.dispatchCenter.typeaheadValue, center);
}

void TestAgencyLoads::directoryIsLoadedOnceWithoutACounty()
{
    start();
    QVERIFY(awaitTask(c->agencies().prepareDispatchCenterPicker()));
    const auto sent = agencyRequests();
    QCOMPARE(sent.size(), 3);
    for (const auto& r : sent) {
        QCOMPARE(param(r, u"centers_only"_s), u"1"_s);
        QVERIFY(!r.rawQuery.contains("county"));
        QVERIFY(r.header("Authorization").isEmpty());
    }
    // All three kinds return the same two centres, so the directory has merged the duplicates and
    // sorted the names, as the reply lists North before Far.
    QCOMPARE(c->form().dispatchCenter.directory, (QStringList{u"Far Comm"_s, u"North Comm"_s}));
    QCOMPARE(c->agencies().countiesForDispatchCenter(u" north comm "_s), QStringList{home()});
    QVERIFY(awaitTask(c->agencies().prepareDispatchCenterPicker()));
    QCOMPARE(agencyRequests().size(), 3);
    // Typing a centre's name chooses it after the pause and brings its county.
    c->agencies().setDispatchCenterTypeaheadText(u"far"_s);
    time->advance(SubmitController::kTypeaheadDelay);
    QTRY_COMPARE(c->form().dispatchCenter.name, u"Far Comm"_s);
    QCOMPARE(c->form().county.name, far());
    // Three directory requests and three for the far county make six. Waiting for them lets the
    // load end before cleanup() destroys the controller.
    waitLoaded(6);
}

void TestAgencyLoads::submissionCarriesTheChosenAgencies()
{
    start();
    w->backend.onJson("POST", SubmitWorld::path("incident_submit.php"),
                      {{"nic", "N-1"}, {"incident_id", 5}});
    SubmitWorld::fill(*c);
    QVERIFY(awaitTask(c->agencies().prepareDispatchCenterPicker()));
    // Comes before any agency is tapped, since choosing a centre drops the selection. The
    // directory gives "North Comm" one county, which replaces whatever county the form had.
    awaitTask(c->agencies().applyDispatchCenterSelection(u"North Comm"_s));
    QCOMPARE(c->form().county.name, home());
    // The first fire department becomes primary and the second mutual aid; the repeated tap on
    // "MFD" then swaps them. The body therefore lists MFD before MVF although MVF was chosen
    // first.
    awaitTask(c->agencies().tapAgencyRow(u"fire"_s, u"MVF"_s));
    awaitTask(c->agencies().tapAgencyRow(u"fire"_s, u"MFD"_s));
    awaitTask(c->agencies().tapAgencyRow(u"fire"_s, u"MFD"_s)); // made primary
    prompts->audio = {SubmitPrompts::AudioAnswer::SendForApproval};
    awaitTask(c->submission().submit());
    QCOMPARE(w->submissions().size(), 1);
    const auto body = w->submissions().first().json();
    QCOMPARE(QString::fromStdString(body["county_name"].get<std::string>()), home());
    QCOMPARE(body["dispatch_center"].get<std::string>(), "North Comm");
    QCOMPARE(body["dept_codes"].dump(), std::string(R"(["MFD","MVF"])"));
    QCOMPARE(body["responding_departments"].dump(),
             std::string(R"([{"code":"MFD","name":"Mason Fire","role":"primary"},)"
                         R"({"code":"MVF","name":"Masonville Fire","role":"mutual_aid"}])"));
    // The question about missing agencies must not come up when some are chosen.
    QVERIFY(!prompts->asked.contains(u"No Responding Agencies"_s));
}

QTEST_MAIN(TestAgencyLoads)
#include "test_agency_loads.moc"
