// The submit controller's server drafts against the fake backend: what a save sends (new and
// loaded), what a load puts into the form and sends back on the next save, the refusals, the
// failures, and the delete of the loaded draft.
#include "backend/api.h"
#include "platform/home_state.h"
#include "submit/submit_drafts.h"
#include "submit_world.h"
#include "support/await.h"

#include <QScopeGuard>
#include <QTest>

// QTest data columns hold their values in QVariant, so both types have to be known to the
// meta-type system before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(nlohmann::ordered_json)
Q_DECLARE_METATYPE(ScriptedReply)

namespace {
using J = nlohmann::ordered_json;

// A stored draft as the server hands it back.
J storedDraft()
{
    // The values come in mixed forms: user_id and the type as strings, can_submit as "0", lat as a
    // number but lon as a string, and spaces around the street. The department is "XFD" in one
    // list and "xfd" in the others. Tests that load this draft check that the form reads all of
    // these alike.
    return {
        {"id", 42},
        {"user_id", "40"},
        {"can_edit", true},
        {"can_submit", "0"},
        {"payload",
         {{"street", " 9 Elm St "},
          {"city", "Mason"},
          {"state", ""},
          {"text", "Smoke from a barn"},
          {"incident_type_id", "99"}, // not among the loaded types
          {"lat", 42.5},
          {"lon", "-78.25"},
          {"county_name", "Erie"},
          {"county_fips", "36029"},
          {"dispatch_center", "Erie Comm"},
          {"dept_codes", {"XFD", "ZPD"}},
          {"fire_dept_codes", {"xfd"}},
          {"responding_departments", {{{"code", "xfd"}, {"name", "X Fire"}, {"role", "Mutual"}}}},
          {"post_to_facebook", 0},
          {"post_to_ondrel", "1"},
          {"scanner_audio_url", "https://audio.example/5.mp3"},
          {"scanner_call_id", 5},
          {"scanner_audio_label", "Erie Fire"}}}};
}
} // namespace

// Each test starts the controller c with a user level, sets the fake backend's answers, awaits one
// or more tasks and then compares the form, the toasts in prompts and the recorded requests.
// Answers must be in place before the task that needs them.
class TestDraftController : public SubmitControllerTest {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void savesNewAndLoadedDrafts_data();
    void savesNewAndLoadedDrafts();
    void saveRefusalsAndFailures_data();
    void saveRefusalsAndFailures();
    void loadFillsTheFormAndTheNextSaveKeepsEverything();
    void keptCodesBecomeChosenWhenTheirAgencyListArrives();
    void codeStoredUnderTwoKindsIsChosenUnderEach();
    void unansweredSaveIsNotSavedTwice_data();
    void unansweredSaveIsNotSavedTwice();
    void unreadableAnswerMayHaveSaved_data();
    void unreadableAnswerMayHaveSaved();
    void tokenThatWouldEndItsHeaderIsNeverSent();
    void unresolvedEntriesAreNamedBeforeSubmitting_data();
    void unresolvedEntriesAreNamedBeforeSubmitting();
    void fireRolesComeBackAsStored_data();
    void fireRolesComeBackAsStored();
    void countyLoadFailureKeepsTheDraftsChoices_data();
    void countyLoadFailureKeepsTheDraftsChoices();
    void loadFailuresLeaveTheForm_data();
    void loadFailuresLeaveTheForm();
    void deletesTheLoadedDraft_data();
    void deletesTheLoadedDraft();

private:
    // Answers the draft request with the given draft, the full one above by default; tests that
    // need a variation change a copy and pass it in.
    void serveDraft(const J& draft = storedDraft())
    {
        w->backend.onJson("GET", SubmitWorld::path("incident_draft_get.php"),
                          {{"success", true}, {"draft", draft}});
    }
    // The save requests that reached the backend so far, oldest first. A save whose answer was cut
    // off or unreadable counts too, which is how the tests tell "sent" from "confirmed".
    QList<RecordedRequest> saves() const
    {
        return w->backend.requestsTo(SubmitWorld::path("incident_draft_save.php"));
    }
};

void TestDraftController::init()
{
    setUpController();
}

void TestDraftController::cleanup()
{
    tearDownController();
}

void TestDraftController::savesNewAndLoadedDrafts_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::newRow("new draft") << false;
    QTest::newRow("loaded draft 42") << true;
}

void TestDraftController::savesNewAndLoadedDrafts()
{
    QFETCH(bool, loaded);
    startController(3);
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), {{"success", true}});
    if (loaded) {
        serveDraft();
        awaitTask(c->drafts().loadDraftById(42));
        QCOMPARE(c->form().draft.loadedId, std::optional<qint64>(42));
    } else {
        // Fills in a valid new report; among other things it sets the street to " 12 Main St" and
        // the type to 1.
        SubmitWorld::fill(*c);
    }
    // Loading a draft shows a toast of its own, which would otherwise be counted with that of the
    // save.
    prompts->toasts.clear();

    awaitTask(c->drafts().saveDraft());

    QCOMPARE(saves().size(), 1);
    const auto sent = saves().first();
    QCOMPARE(sent.header("X-Auth-Token"), QByteArray("tok-123"));
    const auto body = sent.json();
    // The id decides between updating and creating: it is sent for a loaded draft and left out
    // altogether for a new one.
    QCOMPARE(body.contains("id"), loaded);
    if (loaded) {
        QCOMPARE(body["id"].get<int>(), 42);
        // Stored as " 9 Elm St " with spaces on both sides; the round trip through the form sends
        // it back trimmed.
        QCOMPARE(body["street"].get<std::string>(), "9 Elm St");
        QCOMPARE(body["scanner_call_id"].get<int>(), 5);
    } else {
        // The form holds this street with a leading space, which the save drops.
        QCOMPARE(body["street"].get<std::string>(), "12 Main St");
        QCOMPARE(body["incident_type_id"].get<int>(), 1);
        // No audio chosen: the keys that clear one stored earlier.
        QCOMPARE(body["scanner_audio_url"].get<std::string>(), "");
        QCOMPARE(body["scanner_call_id"].get<int>(), 0);
        QCOMPARE(body["scanner_asset_id"].get<int>(), 0);
        QVERIFY(!body.contains("typeid") && !body.contains("dispatcher_id"));
    }
    QCOMPARE(prompts->toasts, QStringList{u"Draft saved."_s});
    const auto& f = c->form();
    // A successful save empties the form and forgets the loaded id, so a further save would not
    // overwrite draft 42.
    QVERIFY(!f.draft.loadedId && !f.draft.busy && !f.draft.error);
    QVERIFY(f.location.street.isEmpty() && f.details.isEmpty());
    QCOMPARE(f.types.selectedTypeId, 0);
}

void TestDraftController::saveRefusalsAndFailures_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<J>("reply"); // null: no request expected
    QTest::addColumn<QString>("toast");

    // A null reply marks a refusal decided on the client. It stands for three expectations at
    // once: no handler is set, no request is sent and no error stays in the form.
    QTest::newRow("level 1") << 1 << true << false << J()
                             << u"Drafts are available for levels 2-5."_s;
    QTest::newRow("no token") << 3 << false << false << J()
                              << u"Missing login token. Please log out and log back in."_s;
    QTest::newRow("read-only draft")
        << 2 << true << true << J() << u"This draft is read-only for your account level."_s;
    // The server did answer, so its reason is added to the toast and the same text stays in the
    // form as the draft's error.
    QTest::newRow("server refuses")
        << 3 << true << false << J{{"success", false}, {"error", "Quota reached"}}
        << u"Unable to save draft: Quota reached"_s;
}

void TestDraftController::saveRefusalsAndFailures()
{
    QFETCH(int, level);
    QFETCH(bool, token);
    QFETCH(bool, readOnly);
    QFETCH(J, reply);
    QFETCH(QString, toast);
    startController(level);
    if (readOnly) {
        auto draft = storedDraft();
        // A word instead of a flag: "no" has to be read as false and make the draft read-only.
        draft["can_edit"] = "no";
        serveDraft(draft);
        awaitTask(c->drafts().loadDraftById(42));
        QVERIFY(!c->form().draft.canEdit);
    }
    if (!token) {
        // Removed only after the controller has started, so the session is otherwise complete and
        // the missing token is the one reason to refuse.
        AppSession::I().setToken(std::nullopt);
    }
    if (!reply.is_null()) {
        w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), reply);
    }
    SubmitWorld::fill(*c);
    // Read from the form after filling it, so the later comparison also covers the read-only case,
    // where the filled values lie over a loaded draft.
    const auto before = c->form().location.street;
    prompts->toasts.clear();

    awaitTask(c->drafts().saveDraft());

    QCOMPARE(prompts->toasts, QStringList{toast});
    // One request when a reply was scripted and none otherwise: refusals for level, token or
    // read-only access must not reach the server.
    QCOMPARE(saves().size(), reply.is_null() ? 0 : 1);
    // The form stays as it was; only a failed request leaves its text in the warning card.
    QCOMPARE(c->form().location.street, before);
    // Only the read-only case loaded a draft, and a refused save must leave it loaded.
    QCOMPARE(c->form().draft.loadedId.has_value(), readOnly);
    // The refusals decided on the client are shown as a toast alone, while the server's refusal is
    // in the toast and in the form.
    QCOMPARE(c->form().draft.error.value_or(QString()), reply.is_null() ? QString() : toast);
    QVERIFY(!c->form().draft.busy);
}

void TestDraftController::loadFillsTheFormAndTheNextSaveKeepsEverything()
{
    // User 40 is the draft's owner; level 2 may use drafts but may not post to the partner page,
    // which is checked further down.
    startController(2, 40);
    serveDraft();
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), {{"success", true}});
    // The county's lists hold none of the draft's agencies.
    w->serveErieFireDepartment("Y Fire", "YFD");

    awaitTask(c->drafts().loadDraftById(42));

    const auto get = w->backend.requestsTo(SubmitWorld::path("incident_draft_get.php"));
    QCOMPARE(get.size(), 1);
    QCOMPARE(get.first().rawQuery, QByteArray("id=42"));
    QCOMPARE(prompts->toasts, QStringList{u"Draft loaded."_s});
    const auto& f = c->form();
    QCOMPARE(f.draft.loadedId, std::optional<qint64>(42));
    QVERIFY(f.draft.canEdit);
    QVERIFY(!f.draft.canSubmit);
    QCOMPARE(f.location.street, u"9 Elm St"_s);
    QCOMPARE(f.location.state, HomeState::code); // an empty draft state is the home state
    QCOMPARE(f.details, u"Smoke from a barn"_s);
    QCOMPARE(f.county.name, u"Erie"_s);
    QCOMPARE(f.dispatchCenter.name, u"Erie Comm"_s);
    QCOMPARE(f.map.lat, 42.5);
    // Stored as the string "-78.25" while the latitude is a number; both must end up as numbers.
    QCOMPARE(f.map.lon, -78.25);
    // The draft stores no zoom; a draft with coordinates opens the map at this one.
    QCOMPARE(f.map.zoom, 15.0);
    QVERIFY(f.audio.selectedCall && f.audio.selectedCall->callId == 5);
    QVERIFY(!f.social.includeSocialMedia);
    QVERIFY(!f.social.postToOndrel); // a level-2 user may not post to the partner page
    // The type and the agencies the form cannot offer are kept, with a warning.
    QCOMPARE(f.types.selectedTypeId, 0);
    QCOMPARE(f.draft.kept.typeId, 99);
    // Three places in the draft name departments, yet only two codes are kept: "xfd" and "XFD"
    // count as one, and ZPD appears in the general list alone.
    QCOMPARE(f.draft.kept.wantedCodes, (QStringList{u"XFD"_s, u"ZPD"_s}));
    // One note is for the type and one for the agencies. The centre has none, as it is still the
    // form's choice.
    QCOMPARE(SubmitDrafts::unresolvedNotes(f).size(), 2);
    // A submission still needs a type from the list.
    w->backend.onJson("POST", SubmitWorld::path("incident_submit.php"), {{"success", true}});
    prompts->toasts.clear();
    // The kept type 99 does not count as a choice, so the submission stops at the type check. The
    // form stays filled, and the save below relies on that.
    awaitTask(c->submission().submit());
    QCOMPARE(prompts->toasts, QStringList{u"Select an incident type."_s});

    awaitTask(c->drafts().saveDraft());

    QCOMPARE(saves().size(), 1);
    const auto body = saves().first().json();
    QCOMPARE(body["id"].get<int>(), 42);
    // Type 99 is not in the form's list but goes back all the same, now as a number although it
    // was stored as a string.
    QCOMPARE(body["incident_type_id"].get<int>(), 99);
    QCOMPARE(JsonRead::dump(body["dept_codes"]), u"[\"XFD\",\"ZPD\"]"_s);
    // Stored as "xfd" and sent in upper case: kept codes are normalised, unlike the responding row
    // below.
    QCOMPARE(JsonRead::dump(body["fire_dept_codes"]), u"[\"XFD\"]"_s);
    // A row whose department was not found goes back just as it was stored, with its lower-case
    // code and the role "Mutual". Compare the next test, where the department is found and its
    // role is written in the form's own spelling.
    QCOMPARE(JsonRead::dump(body["responding_departments"]),
             u"[{\"code\":\"xfd\",\"name\":\"X Fire\",\"role\":\"Mutual\"}]"_s);
    QCOMPARE(body["county_fips"].get<std::string>(), "36029");
    QCOMPARE(body["post_to_facebook"].get<int>(), 0);
    QCOMPARE(body["scanner_audio_url"].get<std::string>(), "https://audio.example/5.mp3");
}

// The draft load asks for its county's lists: the kept code the fire list holds is chosen again
// and leaves the kept entries, so the next save sends it once, with its role, and still sends
// the code no list holds.
void TestDraftController::keptCodesBecomeChosenWhenTheirAgencyListArrives()
{
    startController(3, 40);
    serveDraft();
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), {{"success", true}});
    // The fire list now holds the draft's XFD; ZPD is still in no list, so one code is resolved
    // and the other stays kept.
    w->serveErieFireDepartment("X Fire", "XFD");
    awaitTask(c->drafts().loadDraftById(42));

    QStringList asked;
    for (const auto& r : w->backend.requestsTo(SubmitWorld::path("agency_departments.php"))) {
        asked.append(QString::fromLatin1(r.rawQuery));
    }
    // One request for each kind, in this order, with the draft's county and centre. The space in
    // the centre's name is written as "+".
    QCOMPARE(asked, (QStringList{u"agency=fire&county=Erie&dispatch_center=Erie+Comm"_s,
                                 u"agency=police&county=Erie&dispatch_center=Erie+Comm"_s,
                                 u"agency=ems&county=Erie&dispatch_center=Erie+Comm"_s}));
    const auto& f = c->form();
    QVERIFY(f.agencies.fire.selectedIds.contains(u"XFD"_s));
    // XFD has left the kept codes because it is now a real choice. Were it in both places, the
    // save could send it twice.
    QCOMPARE(f.draft.kept.wantedCodes, QStringList{u"ZPD"_s});
    awaitTask(c->drafts().saveDraft());
    QCOMPARE(saves().size(), 1);
    const auto body = saves().first().json();
    // Put in upper case before counting, so that a second copy spelled "xfd" would be found as
    // well.
    QStringList codes;
    for (const auto& code : body["dept_codes"]) {
        codes.append(QString::fromStdString(code.get<std::string>()).toUpper());
    }
    QCOMPARE(codes.count(u"XFD"_s), 1);
    QCOMPARE(codes.count(u"ZPD"_s), 1);
    QCOMPARE(JsonRead::dump(body["fire_dept_codes"]), u"[\"XFD\"]"_s);
    const auto& rows = body["responding_departments"];
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(rows[0].value("code", "")).toUpper(), u"XFD"_s);
    // Stored as mutual aid, and sent back so, though the police and EMS lists arrive after it.
    QCOMPARE(QString::fromStdString(rows[0].value("role", "")), u"mutual_aid"_s);
}

// A draft stored one code under fire and under police: each kind's list, arriving one after the
// other, chooses it, and the next save sends it under both kinds with both responding rows.
void TestDraftController::codeStoredUnderTwoKindsIsChosenUnderEach()
{
    startController(3, 40);
    // The same code has two responding rows, the first with a role and the second without one.
    // Merging departments by code alone would lose one of them.
    serveDraft({{"id", 42},
                {"user_id", 40},
                {"can_edit", true},
                {"payload",
                 {{"county_name", "Erie"},
                  {"dept_codes", {"XJD"}},
                  {"fire_dept_codes", {"XJD"}},
                  {"police_dept_codes", {"XJD"}},
                  {"responding_departments",
                   {{{"code", "XJD"}, {"name", "X Joint"}, {"role", "primary"}},
                    {{"code", "XJD"}, {"name", "X Joint"}}}}}}});
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), {{"success", true}});
    // Gives the same department for fire and for police and an empty list for EMS, so the code
    // must be matched within each kind and not crossed off after the first list.
    w->backend.onHandler("GET", SubmitWorld::path("agency_departments.php"),
                         [](const RecordedRequest& r) {
                             J list = J::array();
                             // The kind can be read from the start of the query because agency is
                             // its first key.
                             if (!r.rawQuery.startsWith("agency=ems")) {
                                 list = {{{"dept_name", "X Joint"}, {"dept_code", "XJD"}}};
                             }
                             return ScriptedReply::json({{"success", true}, {"departments", list}});
                         });

    awaitTask(c->drafts().loadDraftById(42));

    const auto& f = c->form();
    QVERIFY(f.agencies.fire.selectedIds.contains(u"XJD"_s));
    QVERIFY(f.agencies.police.selectedIds.contains(u"XJD"_s));
    // With both kinds resolved nothing is left over, and the dispatcher gets no warning.
    QVERIFY(f.draft.kept.wantedCodes.isEmpty());
    QVERIFY(SubmitDrafts::unresolvedNotes(f).isEmpty());
    awaitTask(c->drafts().saveDraft());
    const auto body = saves().value(0).json();
    QCOMPARE(JsonRead::dump(body["fire_dept_codes"]), u"[\"XJD\"]"_s);
    QCOMPARE(JsonRead::dump(body["police_dept_codes"]), u"[\"XJD\"]"_s);
    // The combined list names the code once, although two kinds chose it; only the lists by kind
    // and the responding rows repeat it.
    QCOMPARE(JsonRead::dump(body["dept_codes"]), u"[\"XJD\"]"_s);
    // One row as each kind.
    QStringList rows;
    for (const auto& row : body["responding_departments"]) {
        rows.append(QString::fromStdString(row.value("code", "")));
    }
    QCOMPARE(rows, (QStringList{u"XJD"_s, u"XJD"_s}));
}

void TestDraftController::unansweredSaveIsNotSavedTwice_data()
{
    QTest::addColumn<J>("drafts");    // the drafts list after the unanswered save
    QTest::addColumn<int>("savedAs"); // the id the next save sends; 0: none

    // The dispatcher's own draft in the same city but in another street. It is in every row's list
    // and must never be taken for the one just saved.
    const J other = {{"id", 5}, {"user_id", 40}, {"street", "Other St"}, {"city", "Mason"}};
    // What the unanswered save would have left behind. The city is in capitals while the form says
    // "Mason", so the match must ignore case; the row has no text, so it cannot depend on that
    // either.
    J made = {{"id", 77},
              {"user_id", 40},
              {"street", "12 Main St"},
              {"city", "MASON"},
              {"state", HomeState::code.toStdString()}};
    QTest::newRow("the server made it") << J{other, made} << 77;
    QTest::newRow("the server never made it") << J{other} << 0;
    // Changed after the first row has taken its copy. With another owner the same address no
    // longer matches, and the next save must create a draft of its own.
    made["user_id"] = 41;
    QTest::newRow("only someone else's draft there") << J{other, made} << 0;
}

// A new draft's save is cut off after it went out: the dispatcher is told it may have been
// saved, and the next save looks in the drafts list first, updating the draft the first save
// made instead of making a second one.
void TestDraftController::unansweredSaveIsNotSavedTwice()
{
    QFETCH(J, drafts);
    QFETCH(int, savedAs);
    startController(3, 40);
    const auto route = SubmitWorld::path("incident_draft_save.php");
    auto cut = ScriptedReply::json({{"success", true}, {"id", 77}});
    // Announces 50 bytes more than the body has, so the client gets the start of the answer and
    // then the connection ends. The request itself has arrived in full.
    cut.announcedLength = cut.body.size() + 50;
    // The queued answer serves the first save; the standing one set after it serves the second.
    w->backend.enqueue("POST", route, cut);
    w->backend.onJson("POST", route, {{"success", true}});
    w->backend.onJson("GET", SubmitWorld::path("incident_drafts_list.php"),
                      {{"success", true}, {"drafts", drafts}});
    SubmitWorld::fill(*c);

    awaitTask(c->drafts().saveDraft());

    QCOMPARE(saves().size(), 1);
    QCOMPARE(prompts->toasts.size(), 1);
    // Only the end is compared, as the text before it describes how the connection broke.
    QVERIFY2(prompts->toasts.first().endsWith(u"The draft may have been saved: saving again looks "
                                              u"for it in your drafts first, so no second copy "
                                              u"is made."_s),
             qPrintable(prompts->toasts.first()));
    QCOMPARE(c->form().draft.error.value_or(QString()), prompts->toasts.first());
    QCOMPARE(c->form().location.city, u"Mason"_s);
    // The list is not read straight after the failure; the search belongs to the next save, when
    // the dispatcher decides to try again.
    QVERIFY(w->backend.requestsTo(SubmitWorld::path("incident_drafts_list.php")).isEmpty());

    // Changes the text between the two saves: the draft made by the first must still be found, and
    // the second must send the new text.
    c->setDetails(u"Two cars, both upright now"_s);
    awaitTask(c->drafts().saveDraft());

    QCOMPARE(w->backend.requestsTo(SubmitWorld::path("incident_drafts_list.php")).size(), 1);
    QCOMPARE(saves().size(), 2);
    const auto second = saves().at(1).json();
    // With draft 77 found, the second save carries its id and updates it. In the other two rows
    // nothing matches, and it goes out without an id as a new draft.
    QCOMPARE(second.contains("id"), savedAs > 0);
    if (savedAs > 0) {
        QCOMPARE(second["id"].get<int>(), savedAs);
    }
    QCOMPARE(second["text"].get<std::string>(), "Two cars, both upright now");
    QCOMPARE(prompts->toasts.last(), u"Draft saved."_s);
}

void TestDraftController::unreadableAnswerMayHaveSaved_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    // Each row is one way in which an answer to a successful save can be unreadable; the world
    // supplies the list together with the row names.
    for (const auto& [name, reply] :
         SubmitWorld::unreadableAnswers({{"success", true}, {"id", 77}})) {
        QTest::newRow(name) << reply;
    }
}

// A save the server answered with a success status whose body cannot be read may have made the
// draft: neither "Draft saved." nor a failure that invites a second copy, and the next save
// looks in the drafts list first.
void TestDraftController::unreadableAnswerMayHaveSaved()
{
    QFETCH(ScriptedReply, reply);
    startController(3, 40);
    const auto route = SubmitWorld::path("incident_draft_save.php");
    w->backend.enqueue("POST", route, reply);
    w->backend.onJson("POST", route, {{"success", true}});
    // An empty list: the first save left nothing behind, so the second one, after looking, simply
    // saves anew.
    w->backend.onJson("GET", SubmitWorld::path("incident_drafts_list.php"),
                      {{"success", true}, {"drafts", J::array()}});
    SubmitWorld::fill(*c);

    awaitTask(c->drafts().saveDraft());

    QCOMPARE(saves().size(), 1);
    QCOMPARE(prompts->toasts.size(), 1);
    const auto shown = prompts->toasts.first();
    QVERIFY2(shown.endsWith(u"The draft may have been saved: saving again looks for it in your "
                            u"drafts first, so no second copy is made."_s),
             qPrintable(shown));
    // That wording would say the draft was not saved, which nobody knows here. The message must
    // not repeat the session token either, as the next check shows.
    QVERIFY2(!shown.contains(u"Unable to save draft"_s), qPrintable(shown));
    QVERIFY(!shown.contains(u"tok-123"_s));
    QCOMPARE(c->form().location.city, u"Mason"_s);
    QVERIFY(!c->form().draft.busy);

    awaitTask(c->drafts().saveDraft());
    // One look in the list for two saves: only the save after the uncertain one has to search.
    QCOMPARE(w->backend.requestsTo(SubmitWorld::path("incident_drafts_list.php")).size(), 1);
    QCOMPARE(saves().size(), 2);
    QCOMPARE(prompts->toasts.last(), u"Draft saved."_s);
}

// A session token holding a line break never goes out as a header; the save was not sent, so it
// is said plainly to have failed.
void TestDraftController::tokenThatWouldEndItsHeaderIsNeverSent()
{
    startController(3, 40);
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), {{"success", true}});
    // Put in after the start, in place of the working token, so that only the save meets it. The
    // line break would end the header early and begin another one.
    AppSession::I().setToken(u"tok-123\r\nX-Evil: 1"_s);
    SubmitWorld::fill(*c);

    awaitTask(c->drafts().saveDraft());

    // Checked at the backend: no request arrived, not even one with a shortened or altered token.
    QCOMPARE(saves().size(), 0);
    // Since nothing left the client, no draft can exist, so this is the plain failure text and not
    // the "may have been saved" one of the tests above.
    QCOMPARE(prompts->toasts,
             QStringList{u"Unable to save draft: The request was not sent: its Authorization "
                         u"header holds a line break or another control character."_s});
    QCOMPARE(c->form().location.city, u"Mason"_s);
}

void TestDraftController::unresolvedEntriesAreNamedBeforeSubmitting_data()
{
    QTest::addColumn<bool>("goOn");
    QTest::newRow("submit without them") << true;
    QTest::newRow("go back") << false;
}

// A draft whose agencies and centre the county's lists do not hold: before a submission leaves
// them out, the dispatcher is told which.
void TestDraftController::unresolvedEntriesAreNamedBeforeSubmitting()
{
    QFETCH(bool, goOn);
    startController(3, 40);
    auto draft = storedDraft();
    // The stored draft has "0" here and a type that is not offered. Both are changed so that the
    // submission gets past those checks and only the agencies and the centre are left unresolved.
    draft["can_submit"] = true;
    draft["payload"]["incident_type_id"] = 1;
    serveDraft(draft);
    // The lists are read in full but hold no departments and another centre, so XFD, ZPD and Erie
    // Comm are known to be missing and not merely unread.
    w->backend.onJson(
        "GET", SubmitWorld::path("agency_departments.php"),
        {{"success", true}, {"departments", J::array()}, {"dispatch_centers", {"Other"}}});
    w->backend.onJson("POST", SubmitWorld::path("incident_submit.php"), {{"nic", "N-4"}});
    awaitTask(c->drafts().loadDraftById(42));
    // The scripted answer to the question about sending without agencies. It comes up because
    // codes that were only kept do not count as chosen.
    prompts->noAgencies = {true};
    // The answer under test: true goes on without the entries, false returns to the form.
    prompts->leaveOut = {goOn};

    awaitTask(c->submission().submit());

    QVERIFY(prompts->asked.contains(u"Draft Entries Not Found"_s));
    // One question names everything that would be lost, the agencies by code and the centre by
    // name, so the dispatcher need not compare the draft with the form.
    QCOMPARE(prompts->leaveOutTexts,
             QStringList{u"These entries of the loaded draft were not found in the loaded lists "
                         u"and are not sent with the incident: agencies XFD, ZPD; dispatch center "
                         u"Erie Comm. Submit without them?"_s});
    QCOMPARE(w->submissions().size(), goOn ? 1 : 0);
    if (goOn) {
        const auto record = w->submissions().first().json();
        // The keys are missing altogether and are not sent empty; kept entries go back with a
        // draft but never with this incident.
        QVERIFY(!record.contains("dispatch_center") && !record.contains("dept_codes"));
        QVERIFY(prompts->asked.contains(u"Incident Submitted!"_s));
    } else {
        // Going back leaves the draft loaded, so it can still be corrected or saved.
        QCOMPARE(c->form().draft.loadedId, std::optional<qint64>(42));
    }
}

void TestDraftController::fireRolesComeBackAsStored_data()
{
    QTest::addColumn<QStringList>("stored"); // responding rows as "code=role"
    QTest::addColumn<QString>("sent");       // the next save's rows as "CODE=role"
    QTest::newRow("sole mutual aid") << QStringList{u"XFD=mutual_aid"_s} << u"XFD=mutual_aid"_s;
    QTest::newRow("sole primary") << QStringList{u"XFD=primary"_s} << u"XFD=primary"_s;
    // Two spellings of the same role, both sent back as mutual_aid. Neither department is raised
    // to primary, although a first choice made by hand would be.
    QTest::newRow("two with no primary") << QStringList{u"XFD=mutual_aid"_s, u"YFD=Mutual Aid"_s}
                                         << u"XFD=mutual_aid YFD=mutual_aid"_s;
    // The lead is sent first whatever its stored place: XFD was stored before YFD, and the save
    // turns the two round.
    QTest::newRow("the second one leads")
        << QStringList{u"XFD=mutual"_s, u"YFD=primary"_s} << u"YFD=primary XFD=mutual_aid"_s;
    QTest::newRow("lower-case code") << QStringList{u"xfd=MutualAid"_s} << u"XFD=mutual_aid"_s;
    // The list has this department without a code, so its name serves as the code, in upper case
    // and matched without regard to case.
    QTest::newRow("named department without a code")
        << QStringList{u"amherst fire=mutual_aid"_s} << u"AMHERST FIRE=mutual_aid"_s;
    // With no stored role to restore, the usual rule applies and the only department leads.
    QTest::newRow("no role stored") << QStringList{u"XFD="_s} << u"XFD=primary"_s;
}

// The county's lists arrive kind by kind after a draft is opened; the fire departments the
// draft chose keep the roles it stored until the dispatcher changes them.
void TestDraftController::fireRolesComeBackAsStored()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, sent);
    startController(3, 40);
    J rows = J::array();
    // Splits at the equals sign: "XFD=mutual" gives the code XFD and the role "mutual", while
    // "XFD=" gives an empty role.
    for (const auto& entry : stored) {
        rows.push_back({{"code", entry.section(u'=', 0, 0).toStdString()},
                        {"name", "Stored Name"},
                        {"role", entry.section(u'=', 1).toStdString()}});
    }
    // The draft has none of the dept_codes lists, so the responding rows alone must be enough to
    // choose the departments again.
    serveDraft({{"id", 42},
                {"user_id", 40},
                {"can_edit", true},
                {"payload", {{"county_name", "Erie"}, {"responding_departments", rows}}}});
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), {{"success", true}});
    w->backend.onHandler("GET", SubmitWorld::path("agency_departments.php"),
                         [](const RecordedRequest& r) {
                             J list = J::array();
                             // Three fire departments, the last without a code. Police has one
                             // that the draft never named, so a list that arrives after the fire
                             // list must not disturb the roles already restored.
                             if (r.rawQuery.startsWith("agency=fire")) {
                                 list = {{{"dept_name", "X Fire"}, {"dept_code", "XFD"}},
                                         {{"dept_name", "Y Fire"}, {"dept_code", "YFD"}},
                                         {{"dept_name", "Amherst Fire"}}};
                             } else if (r.rawQuery.startsWith("agency=police")) {
                                 list = {{{"dept_name", "Erie PD"}, {"dept_code", "EPD"}}};
                             }
                             return ScriptedReply::json({{"success", true}, {"departments", list}});
                         });

    awaitTask(c->drafts().loadDraftById(42));
    // Each stored code was found in the fire list; one left over would be sent back as stored and
    // hide a wrong role.
    QVERIFY(c->form().draft.kept.wantedCodes.isEmpty());
    awaitTask(c->drafts().saveDraft());

    QCOMPARE(saves().size(), 1);
    const auto body = saves().first().json();
    QStringList roles;
    for (const auto& row : body["responding_departments"]) {
        // Written as code=role in the order of the rows, so the comparison below checks the order
        // as well as the roles.
        roles.append(QString::fromStdString(row.value("code", "")) + u'=' +
                     QString::fromStdString(row.value("role", "")));
    }
    QCOMPARE(roles.join(u' '), sent);
}

void TestDraftController::countyLoadFailureKeepsTheDraftsChoices_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("error");   // of every kind; a prefix when it ends in ": "
    QTest::addColumn<bool>("centreKept"); // as the form's choice; else as a kept entry

    auto cut = ScriptedReply::json({{"success", true}, {"departments", J::array()}});
    // The same short answer as in the cut-off save: 50 announced bytes never come, so the list
    // counts as not read even though what did arrive is valid JSON.
    cut.announcedLength = cut.body.size() + 50;
    QTest::newRow("county answers 503") << ScriptedReply::json({{"error", "busy"}}, 503)
                                        << u"Some counties failed: Erie (503)"_s << true;
    // The status says success, but the body is a web page, so the reason in brackets is the JSON
    // and not a status number.
    QTest::newRow("not JSON") << ScriptedReply::text("<html>down</html>", 200)
                              << u"Some counties failed: Erie (bad JSON)"_s << true;
    // Readable JSON with a success status can still be a failure: the flag in the body decides.
    QTest::newRow("success false") << ScriptedReply::json({{"success", false}})
                                   << u"Some counties failed: Erie (success=false)"_s << true;
    // Only the start of this message is fixed; the rest depends on how the connection ended.
    QTest::newRow("reply cut short") << cut << u"Load failed: "_s << true;
    // A list read in full that lacks the centre takes it out of the form's choice; the draft
    // keeps it, as it keeps agencies no list holds.
    QTest::newRow("read without the centre")
        << ScriptedReply::json(
               {{"success", true}, {"departments", J::array()}, {"dispatch_centers", {"Other"}}})
        << QString() << false;
}

// The draft's county lists cannot be read, or lack its centre: its dispatch centre and agencies
// stay as the draft stored them, each kind shows its error, and the next save sends them back.
void TestDraftController::countyLoadFailureKeepsTheDraftsChoices()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, error);
    QFETCH(bool, centreKept);
    startController(3, 40);
    SubmitController::Deadlines deadlines;
    // Set before the load starts, so that the three list requests run under it.
    deadlines.directory = std::chrono::seconds(4);
    c->setDeadlines(deadlines);
    serveDraft();
    w->backend.on("GET", SubmitWorld::path("agency_departments.php"), reply);
    w->backend.onJson("POST", SubmitWorld::path("incident_draft_save.php"), {{"success", true}});

    awaitTask(c->drafts().loadDraftById(42));

    // One request for each kind: a failed list is not asked for again without the dispatcher.
    QCOMPARE(w->backend.requestsTo(SubmitWorld::path("agency_departments.php")).size(), 3);
    // The draft itself arrived, so it counts as loaded and has no error of its own; the trouble
    // with the lists is shown only on the kinds.
    QCOMPARE(prompts->toasts, QStringList{u"Draft loaded."_s});
    const auto& f = c->form();
    QVERIFY(!f.draft.error);
    const auto centre = centreKept ? u"Erie Comm"_s : QString();
    // An unread list proves nothing about the centre, so it stays chosen. A list that was read and
    // lacks it empties both the choice and the text in the field.
    QCOMPARE(f.dispatchCenter.name, centre);
    QCOMPARE(f.dispatchCenter.typeaheadValue, centre);
    QCOMPARE(f.county.name, u"Erie"_s);
    // Each kind has to finish loading and show the error on its own, as all three get the same
    // reply.
    for (const auto* kind : {&f.agencies.fire, &f.agencies.police, &f.agencies.ems}) {
        QVERIFY(!kind->loading);
        const auto shown = kind->error.value_or(QString());
        // An expected text that ends in ": " is a prefix, so the shown error is cut to its length,
        // 13 characters for "Load failed: ". Otherwise the whole text must match, and an empty one
        // means no error at all.
        QCOMPARE(error.endsWith(u": "_s) ? shown.left(error.size()) : shown, error);
    }
    QCOMPARE(f.draft.kept.wantedCodes, (QStringList{u"XFD"_s, u"ZPD"_s}));
    const auto notes = SubmitDrafts::unresolvedNotes(f);
    // The note appears only where the centre has been moved to the kept entries. After a failed
    // load it would be untrue, since nobody has looked through the list.
    QCOMPARE(notes.contains(u"Dispatch center of this draft not found in the county's lists: "
                            u"Erie Comm. It is kept and saved back with the draft."_s),
             !centreKept);

    awaitTask(c->drafts().saveDraft());

    QCOMPARE(saves().size(), 1);
    const auto body = saves().first().json();
    // The same result for every row: the centre is sent whether it is still the form's choice or
    // only a kept entry.
    QCOMPARE(QString::fromStdString(body.value("dispatch_center", "")), u"Erie Comm"_s);
    // In its place among the region keys.
    QStringList keys;
    // The body is an ordered_json, so this loop sees the keys in the order they were sent.
    for (const auto& [key, value] : body.items()) {
        keys.append(QString::fromStdString(key));
    }
    // A kept centre must not be tacked on at the end of the body; it goes right after county_fips,
    // where a chosen one stands.
    QCOMPARE(keys.indexOf(u"dispatch_center"_s), keys.indexOf(u"county_fips"_s) + 1);
    QCOMPARE(JsonRead::dump(body["dept_codes"]), u"[\"XFD\",\"ZPD\"]"_s);
    QCOMPARE(JsonRead::dump(body["responding_departments"]),
             u"[{\"code\":\"xfd\",\"name\":\"X Fire\",\"role\":\"Mutual\"}]"_s);
}

void TestDraftController::loadFailuresLeaveTheForm_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("toast");

    QTest::newRow("level 1") << 1 << ScriptedReply() << u"Drafts are available for levels 2-5."_s;
    // Reports success, but the draft is a string and not an object. It is refused as a whole, so
    // no field is filled from it.
    QTest::newRow("no draft object")
        << 3 << ScriptedReply::json({{"success", true}, {"draft", "x"}})
        << u"Unable to load draft: Draft payload missing."_s;
    // The reason given in the answer's JSON is preferred to the bare status.
    QTest::newRow("server error") << 3 << ScriptedReply::json({{"error", "Draft not found"}}, 404)
                                  << u"Unable to load draft: Draft not found"_s;
    QTest::newRow("not JSON") << 3 << ScriptedReply::text("<html>oops</html>", 200)
                              << u"Unable to load draft: The server's answer could not be read."_s;
    // An error status without readable JSON: the message is made from the status and its standard
    // phrase, and nothing of the page's markup is shown.
    QTest::newRow("a proxy's error page")
        << 3 << ScriptedReply::text("<html><body>Service Unavailable</body></html>", 503)
        << u"Unable to load draft: The server answered 503 (Service Unavailable)."_s;
    // The request is accepted but never answered, so only the client's own time limit can end the
    // load.
    ScriptedReply hang;
    hang.hang = true;
    // Its 25 seconds scaled down to half a second.
    QTest::newRow("no answer") << 3 << hang
                               << u"Unable to load draft: No answer within 0.5 seconds."_s;
}

void TestDraftController::loadFailuresLeaveTheForm()
{
    QFETCH(int, level);
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, toast);
    Api::setTimeoutScaleForTest(0.02);
    // The scale is global and would shorten the time limits of later tests. A guard restores it,
    // since a failing QCOMPARE leaves the function early.
    const auto restore = qScopeGuard([] { Api::setTimeoutScaleForTest(1.0); });
    startController(level);
    w->backend.on("GET", SubmitWorld::path("incident_draft_get.php"), reply);
    // Filled in before the load, so that there is something a failed load could wrongly overwrite.
    SubmitWorld::fill(*c);

    awaitTask(c->drafts().loadDraftById(42));

    QCOMPARE(prompts->toasts, QStringList{toast});
    const auto& f = c->form();
    // Still with its leading space: the form holds the street as entered, and trimming happens
    // only when it is sent.
    QCOMPARE(f.location.street, u" 12 Main St"_s);
    QCOMPARE(f.types.selectedTypeId, 1);
    QVERIFY(!f.draft.loadedId && !f.draft.busy);
    // A refusal for the level is only a toast, while a request that failed also leaves its text in
    // the form.
    QCOMPARE(f.draft.error.has_value(), level > 1);
}

void TestDraftController::deletesTheLoadedDraft_data()
{
    QTest::addColumn<J>("reply");
    QTest::addColumn<QString>("toast");
    QTest::newRow("deleted") << J{{"success", true}, {"deleted", true}} << u"Draft deleted."_s;
    // The request succeeds, yet the flag says that nothing was deleted. The number 0 counts as
    // false, and the dispatcher must not be told that the draft is gone.
    QTest::newRow("refused")
        << J{{"success", true}, {"deleted", 0}}
        << u"Unable to delete draft: Draft was not deleted (permission denied or "
           u"already deleted)."_s;
}

void TestDraftController::deletesTheLoadedDraft()
{
    QFETCH(J, reply);
    QFETCH(QString, toast);
    startController(3);
    serveDraft();
    awaitTask(c->drafts().loadDraftById(42));
    // Held back for 200 ms, so that the first delete is still running when the second one is
    // started.
    ScriptedReply slow = ScriptedReply::json(reply);
    slow.delayMs = 200;
    w->backend.on("POST", SubmitWorld::path("incident_draft_delete.php"), slow);
    prompts->toasts.clear();

    // A second press while the first request runs does nothing.
    auto first = c->drafts().deleteLoadedDraft();
    // Busy is already set when the call returns, before anything is awaited; this is what the
    // second press runs into.
    QVERIFY(c->form().draft.busy);
    // Finishes without a request or a toast, which the counts below confirm.
    awaitTask(c->drafts().deleteLoadedDraft());
    // The first task is awaited last; it is moved because awaiting takes it over.
    awaitTask(std::move(first));

    const auto sent = w->backend.requestsTo(SubmitWorld::path("incident_draft_delete.php"));
    QCOMPARE(sent.size(), 1);
    // The body holds the id and nothing else, as a number.
    QCOMPARE(JsonRead::dump(sent.first().json()), u"{\"id\":42}"_s);
    QCOMPARE(prompts->toasts, QStringList{toast});
    // The expected toast also tells the two rows apart, so no further column is needed.
    const bool deleted = toast == u"Draft deleted.";
    // Only a confirmed delete empties the form. After a refusal the draft stays loaded with its
    // fields, and in both cases the busy flag is released so the dispatcher can go on.
    QCOMPARE(c->form().draft.loadedId.has_value(), !deleted);
    QCOMPARE(c->form().location.street.isEmpty(), deleted);
    QVERIFY(!c->form().draft.busy);
}

QTEST_MAIN(TestDraftController)
#include "test_draft_controller.moc"
