// Server drafts without a window: a saved form read back is the same form (kept entries
// included), the rights on a loaded draft, the lenient readers, and the drafts list's rows.
#include "platform/home_state.h"
#include "submit/agency_selection.h"
#include "submit/submit_drafts.h"

#include <QTest>
#include <functional>

using namespace Qt::StringLiterals;
using SubmitDrafts::IncidentDraftSummary;
using Setup = std::function<void(SubmitForm&)>;
// QTest::addColumn refuses a type that is not declared to Qt's meta-object system, so both payload
// columns and setup columns depend on these two declarations. They have to stay at global scope,
// outside the anonymous namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Json)

namespace {

QString otherState()
{
    // The result differs from the home state whatever that is: PA gives OH, and anything else
    // gives PA. Tests that need a form outside the home state therefore do not depend on the
    // configured state.
    return HomeState::code == u"PA" ? u"OH"_s : u"PA"_s;
}

SubmitRules::Gates gates(int level)
{
    // User 40 is the same user id that reload() and the rights tests pass to rightsFor(), so gates
    // and rights describe one person.
    return SubmitRules::gatesFor(level, 40);
}

// The county's lists as the directory would deliver them.
void loadLists(SubmitForm& f)
{
    // MFD stands before DFD here on purpose for the ordering test: choosing DFD first gives a
    // selection order that differs from list order.
    f.agencies.fire.agencies = {{u"MFD"_s, u"Mason Fire"_s, u"mfd"_s, {}, {}},
                                {u"DFD"_s, u"Deerfield Fire"_s, u"dfd"_s, {}, {}}};
    f.agencies.police.agencies = {{u"MPD"_s, u"Mason PD"_s, u"mpd"_s, {}, {}}};
    f.agencies.ems.agencies = {{u"ME1"_s, u"Mason EMS"_s, u"me1"_s, {}, {}}};
}

ScannerCall call()
{
    ScannerCall c;
    // The call and asset ids differ (77 and 5), so a payload that swapped scanner_call_id and
    // scanner_asset_id would fail the comparison.
    c.callId = 77;
    c.assetId = 5;
    c.audioUrl = u"https://audio.example/77.mp3"_s;
    c.talkgroupName = u"Warren Fire"_s;
    c.startedAt = u"2026-12-14 10:00:00"_s;
    c.talkgroupId = u"1201"_s;
    c.radioAlias = u"Engine 7"_s;
    return c;
}

// Everything of the form that a draft carries, one line per field, for comparing two forms.
QStringList describe(const SubmitForm& f)
{
    // Renders one kind's chosen agencies as "id=role" pairs in the order they were chosen. Roles
    // are looked up in fireRoles for police and EMS as well, so an id without an entry there
    // prints with nothing after the equals sign.
    const auto selected = [&f](const SubmitForm::AgencyKind& k) {
        QList<Department> chosen;
        for (const auto& d : k.agencies) {
            if (k.selectedIds.contains(d.id)) {
                chosen.append(d);
            }
        }
        // An id missing from selectionOrder reads as 0. The stable sort then leaves equal
        // positions in list order, so the text is the same from run to run.
        std::stable_sort(chosen.begin(), chosen.end(), [&f](const auto& a, const auto& b) {
            return f.agencies.selectionOrder.value(a.id) < f.agencies.selectionOrder.value(b.id);
        });
        QStringList ids;
        for (const auto& d : chosen) {
            ids.append(d.id + u'=' + f.agencies.fireRoles.value(d.id));
        }
        return ids.join(u',');
    };
    const auto& s = f.social;
    const auto& k = f.draft.kept;
    QStringList roles;
    for (auto it = k.roles.cbegin(); it != k.roles.cend(); ++it) {
        roles.append(it.key() + u'=' + it.value());
    }
    // Sorting makes the line independent of the container's iteration order. The kept rows below
    // are left unsorted, because their order is part of what must survive.
    roles.sort();
    QStringList rows;
    for (const auto& r : k.respondingRows) {
        rows.append(JsonRead::dump(r));
    }
    // The order of these entries matters to the round-trip test, which cuts the list by position:
    // the first five end with the type, the first seven with the dispatch centre. A new entry
    // placed among them shifts those cuts. Texts are trimmed since saving trims them, and the type
    // goes through typeIdToSave() so that a kept id counts like a chosen one.
    return {
        u"street "_s + JsonRead::trim(f.location.street),
        u"city "_s + JsonRead::trim(f.location.city),
        u"state "_s + f.state(),
        u"details "_s + JsonRead::trim(f.details),
        u"type "_s + QString::number(SubmitDrafts::typeIdToSave(f)),
        u"county "_s + f.county.name + u'/' + f.county.fips,
        u"centre "_s + f.dispatchCenter.name,
        u"fire "_s + selected(f.agencies.fire),
        u"police "_s + selected(f.agencies.police),
        u"ems "_s + selected(f.agencies.ems),
        u"social %1%2%3%4%5%6"_s.arg(s.includeSocialMedia)
            .arg(s.socialOnly)
            .arg(s.postToVornOnly)
            .arg(s.postToOndrel)
            .arg(s.postToX)
            .arg(s.postToVornX),
        u"call "_s + (f.audio.selectedCall ? QString::number(f.audio.selectedCall->callId) + u'@' +
                                                 f.audio.selectedCall->audioUrl.value_or(u""_s)
                                           : u"none"_s),
        u"map %1,%2"_s.arg(f.map.lat, 0, 'f', 6).arg(f.map.lon, 0, 'f', 6),
        u"kept codes "_s + QStringList{k.wantedCodes.join(u','), k.deptCodes.join(u','),
                                       k.fireCodes.join(u','), k.policeCodes.join(u','),
                                       k.emsCodes.join(u',')}
                               .join(u"|"_s),
        u"kept rows "_s + rows.join(u';'),
        u"kept roles "_s + roles.join(u','),
    };
}

// One "key=value" line per key, in order, so that a difference names its key.
QStringList lines(const Json& payload)
{
    QStringList out;
    // Values are dumped as JSON text, so a number 1 and a true give different lines even where a
    // reader would treat them alike.
    for (const auto& [key, value] : payload.items()) {
        out.append(QString::fromStdString(key) + u'=' + JsonRead::dump(value));
    }
    return out;
}

// The server's copy of a saved payload, read back into a new form whose lists are loaded.
SubmitForm reload(const Json& payload, int level, bool listsLoaded)
{
    // Both rights are stored in the draft, and stored rights win over the level. The level passed
    // in therefore affects this round trip through the gates alone.
    Json draft = {{"id", 42}, {"can_edit", true}, {"can_submit", true}, {"payload", payload}};
    SubmitForm f;
    const auto restored = SubmitDrafts::read(draft);
    const auto rights = SubmitDrafts::rightsFor(draft, level, 40);
    // The draft is applied before the lists exist, as its agency codes can only wait as kept codes
    // at that point. Loading the lists next and adopting last lets codes that match a listed
    // agency become selections. Adopting before loadLists() would find nothing to match.
    SubmitDrafts::apply(f, 42, rights, restored, gates(level), HomeState::code);
    if (listsLoaded) {
        loadLists(f);
    }
    // Runs without loaded lists too: the codes then find no match and stay kept, which the second
    // save relies on to send them again.
    SubmitDrafts::adoptKeptAgencies(f);
    return f;
}

} // namespace

// Qt Test runs a slot ending in _data before its namesake to fill the table, then calls the
// namesake once per row. The column names are plain strings that QFETCH and QTEST look up at run
// time, so renaming a column means changing both slots. A form is built inside the test functions,
// so rows share no state.
class TestDraftPayload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveThenLoadGivesTheSameForm_data();
    void saveThenLoadGivesTheSameForm();
    void keptEntriesAreWarnedAndDroppable();
    void rights_data();
    void rights();
    void readsStoredDrafts_data();
    void readsStoredDrafts();
    void lenientReaders_data();
    void lenientReaders();
    void draftButtons_data();
    void draftButtons();
    void summaryRows_data();
    void summaryRows();
};

void TestDraftPayload::saveThenLoadGivesTheSameForm_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("listsLoaded");
    // A subset check: keys of the payload that are not listed here go unnoticed by this column,
    // though the second save still compares them.
    QTest::addColumn<Json>("expect");        // keys the first save must send with these values
    QTest::addColumn<QStringList>("absent"); // keys it must not send

    // An untouched form already sends its default map position, the social switch as 1 and zero or
    // empty scanner fields, while county, agencies and audio_url are left out altogether. The id
    // is absent as well, and since the second save must match the first, it stays out of the
    // payload even after the form has loaded draft 42.
    QTest::newRow("empty form") << Setup([](SubmitForm&) {}) << 2 << false
                                << Json{{"street", ""},
                                        {"state", HomeState::code.toStdString()},
                                        {"text", ""},
                                        {"incident_type_id", 0},
                                        {"lat", 42.8864},
                                        {"lon", -78.8784},
                                        {"post_to_facebook", 1},
                                        {"scanner_audio_url", ""},
                                        {"scanner_call_id", 0},
                                        {"scanner_asset_id", 0}}
                                << QStringList{u"county_name"_s, u"dept_codes"_s, u"audio_url"_s,
                                               u"social_only"_s, u"id"_s};

    // The street is set with spaces around it and expected as "12 Main St", which shows that
    // trimming happens on save. With the lists unloaded, the form comparison ends at the dispatch
    // centre, so the social switches, the call and the map point are covered by expect and by the
    // second save.
    QTest::newRow("whole form, level 5")
        << Setup([](SubmitForm& f) {
               f.location.street = u" 12 Main St "_s;
               f.location.city = u"Mason"_s;
               f.details = u"Two cars\nsecond line"_s;
               f.types.selectedTypeId = 7;
               f.county.name = u"Warren"_s;
               f.county.fips = u"39165"_s;
               f.dispatchCenter.name = u"Warren Comm"_s;
               f.social.socialOnly = true;
               f.social.postToOndrel = true;
               f.social.postToX = true;
               f.audio.selectedCall = call();
               f.map.lat = 39.36;
               f.map.lon = -84.31;
           })
        << 5 << false
        << Json{{"street", "12 Main St"},
                {"incident_type_id", 7},
                {"county_name", "Warren"},
                {"dispatch_center", "Warren Comm"},
                {"social_only", 1},
                {"post_to_ondrel", 1},
                {"post_to_x", 1},
                {"scanner_call_id", 77},
                {"scanner_asset_id", 5},
                {"audio_url", "https://audio.example/77.mp3"},
                {"lat", 39.36}}
        << QStringList{u"post_to_vorn_only"_s, u"post_to_vorn_x"_s};

    // The form has both switches on, yet at level 2 their keys are left out. The lists stay
    // unloaded so that the form comparison stops before the social line, where the original still
    // shows switches that the payload could not carry.
    QTest::newRow("partner switches dropped below their level")
        << Setup([](SubmitForm& f) {
               f.social.postToOndrel = true;
               f.social.postToX = true;
           })
        << 2 << false << Json{{"post_to_facebook", 1}}
        << QStringList{u"post_to_ondrel"_s, u"post_to_x"_s};

    QTest::newRow("chosen agencies come back selected in order")
        << Setup([](SubmitForm& f) {
               f.county.name = u"Warren"_s;
               loadLists(f);
               // Chosen as the cards choose: the first fire department is the primary one.
               AgencySelection::select(f.agencies, u"fire"_s, u"DFD"_s);
               // The police department is chosen between the two fire departments, yet dept_codes
               // is expected as DFD, MFD, MPD, with the fire codes together. Within fire, DFD
               // leads because it was chosen first.
               AgencySelection::select(f.agencies, u"police"_s, u"MPD"_s);
               AgencySelection::select(f.agencies, u"fire"_s, u"MFD"_s);
           })
        << 3 << true
        << Json{{"dept_codes", {"DFD", "MFD", "MPD"}},
                {"fire_dept_codes", {"DFD", "MFD"}},
                {"police_dept_codes", {"MPD"}}}
        << QStringList{u"ems_agency_codes"_s};

    // Mixes one agency chosen from the lists with entries that match nothing. Chosen codes come
    // first and kept ones follow, as in MFD, XFD, ZPD. ZPD has no stored row, so it appears among
    // the codes but adds nothing to responding_departments.
    QTest::newRow("unresolved agencies and type are sent back unchanged")
        << Setup([](SubmitForm& f) {
               f.county.name = u"Warren"_s;
               loadLists(f);
               AgencySelection::select(f.agencies, u"fire"_s, u"MFD"_s);
               // These values have to equal what reading and adopting leave behind, because
               // describe() compares the kept codes, rows and roles of both forms. MFD must not be
               // listed here: after the reload it is a selection and no longer a kept code.
               auto& k = f.draft.kept;
               k.typeId = 99; // not in the loaded types: nothing chosen
               k.wantedCodes = {u"XFD"_s, u"ZPD"_s};
               k.deptCodes = {u"XFD"_s, u"ZPD"_s};
               k.fireCodes = {u"XFD"_s};
               k.policeCodes = {u"ZPD"_s};
               // The row keeps its lower-case "xfd" while the code lists and the role key use XFD.
               // Codes are upper-cased for matching, but a stored row is sent back as it came.
               k.respondingRows = {
                   Json{{"code", "xfd"}, {"name", "Other County Fire"}, {"role", "Mutual Aid"}}};
               k.roles = {{u"XFD"_s, u"Mutual Aid"_s}};
           })
        << 3 << true
        << Json{{"incident_type_id", 99},
                {"dept_codes", {"MFD", "XFD", "ZPD"}},
                {"fire_dept_codes", {"MFD", "XFD"}},
                {"police_dept_codes", {"ZPD"}},
                {"responding_departments",
                 {{{"code", "MFD"}, {"name", "Mason Fire"}, {"role", "primary"}},
                  {{"code", "xfd"}, {"name", "Other County Fire"}, {"role", "Mutual Aid"}}}}}
        << QStringList{u"ems_agency_codes"_s};

    QTest::newRow("codes of a draft whose lists never loaded stay kept")
        << Setup([](SubmitForm& f) {
               f.county.name = u"Warren"_s;
               loadLists(f);
               // Fills the selection by hand, so both the id set and its position are needed;
               // describe() and the ordering depend on selectionOrder.
               f.agencies.ems.selectedIds = {u"ME1"_s};
               f.agencies.selectionOrder = {{u"ME1"_s, 0}};
           })
        << 4 << false << Json{{"ems_agency_codes", {"ME1"}}, {"dept_codes", {"ME1"}}}
        << QStringList{};

    // County and kept codes are filled in deliberately: the row shows that they are withheld
    // because of the state and not because they are empty.
    QTest::newRow("outside the home state no region key is written")
        << Setup([](SubmitForm& f) {
               f.location.state = otherState();
               f.county.name = u"Warren"_s;
               f.draft.kept.deptCodes = {u"XFD"_s};
               f.draft.kept.wantedCodes = {u"XFD"_s};
           })
        << 3 << false << Json{{"state", otherState().toStdString()}}
        << QStringList{u"county_name"_s, u"dept_codes"_s, u"responding_departments"_s};
}

void TestDraftPayload::saveThenLoadGivesTheSameForm()
{
    QFETCH(Setup, setup);
    QFETCH(int, level);
    QFETCH(bool, listsLoaded);
    QFETCH(Json, expect);
    QFETCH(QStringList, absent);

    SubmitForm original;
    // Set before the row's setup runs, so that a setup can replace it, as the row for another
    // state does.
    original.location.state = HomeState::code;
    setup(original);
    // The audio URL is a separate argument, and buildPayload() is given nullopt when no call is
    // selected. The second save below must pass it by the same rule, or audio_url would differ
    // between the two.
    const auto first = SubmitDrafts::buildPayload(
        original, gates(level),
        original.audio.selectedCall ? original.audio.selectedCall->audioUrl : std::nullopt);
    for (const auto& [key, value] : expect.items()) {
        const auto* sent = JsonRead::member(first, key.c_str());
        // QVERIFY2 leaves the function on failure, which protects the dereference in the next
        // line. Comparing dumped text also catches a changed JSON type, such as true where 1 is
        // expected.
        QVERIFY2(sent, key.c_str());
        QCOMPARE(JsonRead::dump(*sent), JsonRead::dump(value));
    }
    for (const auto& key : absent) {
        QVERIFY2(!JsonRead::member(first, key.toUtf8().constData()), qPrintable(key));
    }

    const auto restored = reload(first, level, listsLoaded);
    QCOMPARE(restored.draft.loadedId, std::optional<qint64>(42));
    // A form that starts with kept codes while its lists stay unloaded skips this comparison and
    // is checked through the second save. That matters for the row outside the home state, whose
    // kept codes are not written and so cannot come back.
    if (listsLoaded || original.draft.kept.wantedCodes.isEmpty()) {
        // What the server stored comes back as the same form...
        auto expected = describe(original);
        auto got = describe(restored);
        // Cutting both sides to seven entries keeps street through dispatch centre. An agency such
        // as ME1 is a selection in the original but a kept code in the reloaded form, so the later
        // entries would differ though nothing was lost.
        if (!listsLoaded) {
            // ...except that choices of lists not loaded yet wait as kept codes.
            expected = expected.mid(0, 7);
            got = got.mid(0, 7);
        }
        if (!original.isHomeState()) {
            expected = expected.mid(0, 5);
            got = got.mid(0, 5);
        }
        QCOMPARE(got, expected);
    }
    // ...and saving it again sends exactly what the first save sent.
    const auto second = SubmitDrafts::buildPayload(
        restored, gates(level),
        restored.audio.selectedCall ? restored.audio.selectedCall->audioUrl : std::nullopt);
    // Covers whatever the shortened form comparison leaves out: a value lost or altered between
    // reading, adopting and saving shows up here under its key.
    QCOMPARE(lines(second), lines(first));
}

void TestDraftPayload::keptEntriesAreWarnedAndDroppable()
{
    // A draft with uneven data: a numeric flag, a type id as text, a row that is not an object and
    // a dept_codes that is not a list. The unusable parts are passed over without losing the good
    // ones beside them.
    Json draft = {{"can_edit", 1},
                  {"payload",
                   {{"state", ""},
                    {"incident_type_id", "99"},
                    {"county_name", "Warren"},
                    {"responding_departments",
                     {{{"code", "mfd"}, {"role", "Primary"}}, {{"dept_code", "xfd"}}, "junk"}},
                    {"fire_dept_codes", {"MFD", "XFD"}},
                    {"dept_codes", "not a list"}}}};
    SubmitForm f;
    // Types 1 and 2 are loaded but 99 is not, which makes the stored type unresolvable while
    // leaving a listed one to choose later.
    f.types.types = {{1, u"MVA"_s}, {2, u"Working Fire"_s}};
    SubmitDrafts::apply(f, 5, SubmitDrafts::rightsFor(draft, 3, 40), SubmitDrafts::read(draft),
                        gates(3), HomeState::code);
    loadLists(f);
    SubmitDrafts::adoptKeptAgencies(f);

    // An empty stored state falls back to the home state passed to apply().
    QCOMPARE(f.state(), HomeState::code);
    // Zero means nothing chosen. The stored 99 lives on as the kept type, which the first note
    // below reports.
    QCOMPARE(f.types.selectedTypeId, 0);
    QCOMPARE(f.agencies.fire.selectedIds.values(), QStringList{u"MFD"_s});
    // The stored role, read as roles are read.
    QCOMPARE(f.agencies.fireRoles.value(u"MFD"_s), u"primary"_s);
    // MFD has left the wanted codes because adopting turned it into a selection; XFD matched no
    // list and remains.
    QCOMPARE(f.draft.kept.wantedCodes, QStringList{u"XFD"_s});
    QCOMPARE(SubmitDrafts::unresolvedNotes(f),
             (QStringList{u"Incident type #99 of this draft is not in the loaded type list. It is "
                          u"saved back with the draft; choose a type before submitting."_s,
                          u"Agencies of this draft not found in the loaded lists: XFD. They are "
                          u"kept and saved back with the draft."_s}));
    const auto payload = SubmitDrafts::buildPayload(f, gates(3), std::nullopt);
    // The kept fire code goes after the chosen one and is not repeated, although XFD was named
    // both by a row and by the fire list.
    QCOMPARE(JsonRead::dump(payload["fire_dept_codes"]), u"[\"MFD\",\"XFD\"]"_s);
    // The chosen agency's row from the form, then the kept row exactly as it was stored.
    QCOMPARE(JsonRead::dump(payload["responding_departments"]),
             u"[{\"code\":\"MFD\",\"name\":\"Mason Fire\",\"role\":\"primary\"},"
             u"{\"dept_code\":\"xfd\"}]"_s);

    // Choosing a listed type resolves the type; dropping forgets the agencies.
    f.types.selectedTypeId = 2;
    // Dropping touches the kept agencies and not the selection, so MFD stays in the payload with
    // its row and role. The type note disappears because type 2 was chosen just before.
    SubmitDrafts::dropKept(f);
    QVERIFY(SubmitDrafts::unresolvedNotes(f).isEmpty());
    const auto after = SubmitDrafts::buildPayload(f, gates(3), std::nullopt);
    QCOMPARE(after["incident_type_id"].get<qint64>(), 2);
    QCOMPARE(JsonRead::dump(after["fire_dept_codes"]), u"[\"MFD\"]"_s);
    QCOMPARE(JsonRead::dump(after["responding_departments"]),
             u"[{\"code\":\"MFD\",\"name\":\"Mason Fire\",\"role\":\"primary\"}]"_s);
}

void TestDraftPayload::rights_data()
{
    QTest::addColumn<Json>("draft");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("canEdit");
    QTest::addColumn<bool>("canSubmit");

    // The screen's user is 40.
    QTest::newRow("stored rights win")
        << Json{{"can_edit", "yes"}, {"can_submit", "0"}} << 5 << true << false;
    QTest::newRow("level 2, own draft by text id")
        << Json{{"user_id", " 40 "}} << 2 << true << true;
    // An owner id of 0 gives no ownership, and at level 2 that leaves neither right.
    QTest::newRow("level 2, owner 0") << Json{{"user_id", 0}} << 2 << false << false;
    QTest::newRow("level 2, someone else's") << Json{{"user_id", 41}} << 2 << false << false;
    QTest::newRow("level 3 edits any, submits a level-3 owner's")
        << Json{{"user_id", 41}, {"owner_userlevel", 3}} << 3 << true << true;
    // Compare with the row above: the owner's level changes from 3 to 2, and level 3 keeps editing
    // but loses submitting.
    QTest::newRow("level 3, a level-2 owner's")
        << Json{{"user_id", 41}, {"owner_userlevel", 2}} << 3 << true << false;
    QTest::newRow("level 4 submits any") << Json{{"user_id", 41}} << 4 << true << true;
    // "sure" is not read as yes or no, so the right is worked out as if it were not stored: level
    // 2 and another owner give false.
    QTest::newRow("unrecognised text falls back")
        << Json{{"can_edit", "sure"}, {"user_id", 41}} << 2 << false << false;
    // Just 0 and 1 count as numeric flags. The 2 is ignored, and ownership by user 40 then grants
    // the right.
    QTest::newRow("number 2 is no flag")
        << Json{{"can_submit", 2}, {"user_id", 40}} << 2 << true << true;
    // Owning the draft is enough to edit it at level 1, but not to submit it.
    QTest::newRow("level 1") << Json{{"user_id", 40}} << 1 << true << false;
}

void TestDraftPayload::rights()
{
    QFETCH(Json, draft);
    QFETCH(int, level);
    // The id 40 must stay in step with the user_id values in the table, where it marks the user's
    // own drafts.
    const auto r = SubmitDrafts::rightsFor(draft, level, 40);
    QTEST(r.canEdit, "canEdit");
    QTEST(r.canSubmit, "canSubmit");
}

void TestDraftPayload::readsStoredDrafts_data()
{
    QTest::addColumn<Json>("draft");
    QTest::addColumn<QString>("street");
    QTest::addColumn<QString>("details");
    QTest::addColumn<bool>("hasPoint");
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<bool>("socialOn");

    QTest::newRow("payload not an object: the draft itself")
        << Json{{"payload", "x"}, {"street", " 1 Elm "}, {"text", "From top"}} << u"1 Elm"_s
        << u"From top"_s << false << QStringList{} << true;
    // A text key that is present wins even when empty. Falling through to details would bring back
    // a description that had been cleared.
    QTest::newRow("empty text is present, details ignored")
        << Json{{"payload", {{"text", ""}, {"details", "hidden"}}}} << u""_s << u""_s << false
        << QStringList{} << true;
    // A null street counts as missing, so the draft's own street is used, unlike an empty text,
    // which counts as present.
    QTest::newRow("no text: details, then the draft's fallback street")
        << Json{{"street", "Top St"}, {"payload", {{"details", "Desc"}, {"street", nullptr}}}}
        << u"Top St"_s << u"Desc"_s << false << QStringList{} << true;
    // The longitude alone is readable here; a point needs both halves.
    QTest::newRow("lat not a number: no point")
        << Json{{"payload", {{"lat", "north"}, {"lon", -78.1}}}} << u""_s << u""_s << false
        << QStringList{} << true;
    QTest::newRow("point from texts") << Json{{"payload", {{"lat", " 42.5 "}, {"lon", "-78.25"}}}}
                                      << u""_s << u""_s << true << QStringList{} << true;
    // The rows give MFD and then B2, whose empty code gives way to dept_code. The fire list
    // repeats MFD, adds " a1 " as A1 and has an empty entry that is skipped. The EMS list repeats
    // B2 and adds C3, giving MFD, B2, A1, C3.
    QTest::newRow("codes upper-cased once, rows first")
        << Json{{"payload",
                 {{"responding_departments",
                   {{{"code", "mfd"}}, {{"code", ""}, {"dept_code", "b2"}}}},
                  {"fire_dept_codes", {"MFD", " a1 ", ""}},
                  {"ems_agency_codes", {"B2", "c3"}}}}}
        << u""_s << u""_s << false << QStringList{u"MFD"_s, u"B2"_s, u"A1"_s, u"C3"_s} << true;
    // The payload has no post_to_facebook, so the draft's "0" switches social posting off, and the
    // payload's other switch does not turn it back on.
    QTest::newRow("social switches fall back to the draft, camel case read")
        << Json{{"post_to_facebook", "0"}, {"payload", {{"postToOndrel", true}}}} << u""_s << u""_s
        << false << QStringList{} << false;
}

void TestDraftPayload::readsStoredDrafts()
{
    QFETCH(Json, draft);
    const auto r = SubmitDrafts::read(draft);
    QTEST(r.street, "street");
    QTEST(r.details, "details");
    QTEST(r.lat.has_value() && r.lon.has_value(), "hasPoint");
    QTEST(r.agencies.wantedCodes, "wanted");
    QTEST(r.social.includeSocialMedia, "socialOn");

    SubmitForm f;
    // A latitude that no row uses, so an unwanted move of the map is noticed.
    f.map.lat = 1.0;
    // The return value tells the caller whether the draft moved the map. With a point the zoom
    // becomes 15; without one both position and zoom stay as they were.
    const bool moved = SubmitDrafts::apply(f, 3, {}, r, gates(5), HomeState::code);
    QCOMPARE(moved, r.lat.has_value() && r.lon.has_value());
    QCOMPARE(f.map.zoom, moved ? 15.0 : SubmitForm::Map::kDefaultZoom);
    if (!moved) {
        QCOMPARE(f.map.lat, 1.0);
    }
}

void TestDraftPayload::lenientReaders_data()
{
    QTest::addColumn<Json>("value");
    // The readers return optionals, and these columns encode "no value" as -1 or an empty string
    // so that it stays distinct from a real false or zero.
    QTest::addColumn<int>("flag");       // -1 none
    QTest::addColumn<QString>("number"); // "" none
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<QString>("text");

    QTest::newRow("true") << Json(true) << 1 << u""_s << qint64(0) << u"true"_s;
    QTest::newRow("number 1") << Json(1) << 1 << u"1"_s << qint64(1) << u"1"_s;
    QTest::newRow("number 2") << Json(2) << -1 << u"2"_s << qint64(2) << u"2"_s;
    // Flags are matched without regard to case or surrounding spaces, while the text reader trims
    // but keeps the case: " Yes " gives 1 and "Yes".
    QTest::newRow("Yes") << Json(" Yes ") << 1 << u""_s << qint64(0) << u"Yes"_s;
    QTest::newRow("no") << Json("NO") << 0 << u""_s << qint64(0) << u"NO"_s;
    // The integer reader does not cut a fraction off: "3.5" gives 0, not 3.
    QTest::newRow("decimal text") << Json(" 3.5 ") << -1 << u"3.5"_s << qint64(0) << u"3.5"_s;
    QTest::newRow("integer text") << Json(" 12 ") << -1 << u"12"_s << qint64(12) << u"12"_s;
    QTest::newRow("null") << Json(nullptr) << -1 << u""_s << qint64(0) << u""_s;
    QTest::newRow("nan text") << Json("nan") << -1 << u""_s << qint64(0) << u"nan"_s;
}

void TestDraftPayload::lenientReaders()
{
    QFETCH(Json, value);
    QFETCH(int, flag);
    QFETCH(QString, number);
    const auto b = SubmitDrafts::boolAny(&value);
    QCOMPARE(b ? int(*b) : -1, flag);
    const auto d = SubmitDrafts::doubleAny(&value);
    QCOMPARE(d ? QString::number(*d) : u""_s, number);
    QTEST(SubmitDrafts::intAny(&value), "integer");
    QTEST(SubmitDrafts::strAny(&value), "text");
}

void TestDraftPayload::draftButtons_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("canEdit");
    QTest::addColumn<bool>("canSubmit");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("submitEnabled");
    QTest::addColumn<QString>("saveLabel");
    QTest::addColumn<bool>("saveEnabled");
    QTest::addColumn<bool>("deleteShown");

    // Without a loaded draft the rights are not consulted: both are false here, yet submitting and
    // saving are enabled.
    QTest::newRow("nothing loaded")
        << false << false << false << false << true << u"Save Draft"_s << true << false;
    QTest::newRow("submit restricted")
        << true << true << false << false << false << u"Save Draft"_s << true << true;
    // Losing the edit right changes the save button's label and disables it, but leaves
    // submitting, which follows its own right.
    QTest::newRow("read only") << true << false << true << false << true << u"Read Only"_s << false
                               << true;
    // While busy, saving and deleting are disabled; the submit state expected here does not depend
    // on busy.
    QTest::newRow("busy") << true << true << true << true << true << u"Save Draft"_s << false
                          << true;
}

void TestDraftPayload::draftButtons()
{
    QFETCH(bool, loaded);
    SubmitForm f;
    if (loaded) {
        // Having an id is what marks the form as a loaded draft; the value 8 itself plays no part.
        f.draft.loadedId = 8;
    }
    QFETCH(bool, canEdit);
    QFETCH(bool, canSubmit);
    QFETCH(bool, busy);
    f.draft.canEdit = canEdit;
    f.draft.canSubmit = canSubmit;
    f.draft.busy = busy;
    const auto a = SubmitRules::actionStates(f, 3, gates(3));
    QTEST(a.submitEnabled, "submitEnabled");
    QTEST(a.saveDraftLabel, "saveLabel");
    QTEST(a.saveDraftEnabled, "saveEnabled");
    QTEST(a.deleteDraftShown, "deleteShown");
    // Checked against busy in every row, even where the button is hidden, so enabling depends on
    // neither the rights nor on a draft being loaded.
    QCOMPARE(a.deleteDraftEnabled, !busy);
}

void TestDraftPayload::summaryRows_data()
{
    QTest::addColumn<Json>("row");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("canEdit");

    // State and zip code are joined by a space, the other parts by commas. The id and can_edit
    // arrive as text, and "1" grants editing.
    QTest::newRow("full") << Json{{"id", "7"},
                                  {"title", "Barn fire"},
                                  {"street", "1 Elm"},
                                  {"city", "Mason"},
                                  {"state", "OH"},
                                  {"zipcode", "45040"},
                                  {"owner_realname", "Ann Lee"},
                                  {"can_edit", "1"}}
                          << u"Barn fire"_s << u"1 Elm, Mason, OH 45040"_s << u"Ann Lee"_s << true;
    // Without a title the type takes its place, and a zip code alone stands without stray
    // separators. The text "true" does not grant editing here, unlike the JSON true in the next
    // row.
    QTest::newRow("type as title, only zip")
        << Json{{"type", "MVA"}, {"zipcode", "45040"}, {"can_edit", "true"}} << u"MVA"_s
        << u"45040"_s << u"—"_s << false;
    // A title of spaces counts as missing, and with no type either the fixed title is used. The
    // owner falls back to the user id when no name is given.
    QTest::newRow("untitled, city only, user id")
        << Json{{"title", "  "}, {"city", "Mason"}, {"user_id", 42}, {"can_edit", true}}
        << u"Untitled Draft"_s << u"Mason"_s << u"User #42"_s << true;
    QTest::newRow("nothing") << Json::object() << u"Untitled Draft"_s << u"—"_s << u"—"_s << false;
    QTest::newRow("username, realname fallback key")
        << Json{{"owner_username", "ann"}, {"street", "1 Elm"}} << u"Untitled Draft"_s << u"1 Elm"_s
        << u"ann"_s << false;
}

void TestDraftPayload::summaryRows()
{
    QFETCH(Json, row);
    const auto s = IncidentDraftSummary::fromJson(row);
    QTEST(s.displayTitle(), "title");
    QTEST(s.displayAddress(), "address");
    QTEST(s.ownerDisplay(), "owner");
    QTEST(s.canEdit, "canEdit");
}

// Runs on a QCoreApplication, so no display is needed. The .moc include that follows is required
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDraftPayload)
#include "test_draft_payload.moc"
