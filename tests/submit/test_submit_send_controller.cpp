// The submission against the fake backend: the checks before sending, the identity check, the
// record sent, the replies (success, duplicate, address verification, errors), the deadline, the
// outcome after the screen is gone and the call attached afterwards.
#include "backend/api.h"
#include "platform/home_state.h"
#include "submit/submit_payload.h"
#include "submit_world.h"
#include "support/await.h"

#include <QTest>

using Answer = SubmitPrompts;
// The data tables below carry whole ScriptedReply values as a column. QTest stores a column's
// values through QMetaType, so the type has to be known there before addColumn and QFETCH can use
// it.
Q_DECLARE_METATYPE(ScriptedReply)

namespace {
// The id is what the tests follow: it must come back as scanner_call_id in the record sent and as
// call_id in the request that attaches the audio afterwards.
ScannerCall call(qint64 id, const QString& audio)
{
    ScannerCall c;
    c.callId = id;
    c.audioUrl = audio;
    c.talkgroupName = u"Warren Fire"_s;
    return c;
}
} // namespace

// A test scripts the backend's replies and the dispatcher's answers, runs submit(), then reads
// what the backend recorded and what prompts collected: toasts and submitted while the screen
// lives, elsewhere once its controller is deleted. The members w, c, prompts and time come from
// the base class. QTest matches a slot with the one of the same name ending in _data and runs init
// and cleanup around each row, not once per slot.
class TestSubmitSendController : public SubmitControllerTest {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void submitsTheRecordAndResets();
    void incidentGoesToTheServerChosen();
    void checksStopBeforeSending_data();
    void checksStopBeforeSending();
    void conflictBranches_data();
    void conflictBranches();
    void refusedReplies_data();
    void refusedReplies();
    void identityCheckRefusesAnotherAccount_data();
    void identityCheckRefusesAnotherAccount();
    void gatesAreReadAfterTheIdentityCheck();
    void hungSubmissionEndsAtItsDeadline();
    void failureAfterTheControllerIsGoneEndsQuietly();
    void identityCheckOutlivedByItsScreen_data();
    void identityCheckOutlivedByItsScreen();
    void outcomeReachesTheUserAfterTheScreenIsGone_data();
    void outcomeReachesTheUserAfterTheScreenIsGone();
    void unansweredRequestsSayWhatMayHaveHappened_data();
    void unansweredRequestsSayWhatMayHaveHappened();
    void unreadableAnswerIsAnUnknownOutcome_data();
    void unreadableAnswerIsAnUnknownOutcome();
    void chosenCallIsAttachedAfterSuccess_data();
    void chosenCallIsAttachedAfterSuccess();
};

void TestSubmitSendController::init()
{
    // The controller is not started here: the tests do that themselves with startController,
    // because the user's level, and in one row the user's id, differ between them.
    setUpController();
}

void TestSubmitSendController::cleanup()
{
    tearDownController();
}

// The plain successful course with no call chosen, which is why the audio question comes up. The
// answers to both questions are scripted before submit() runs, since the submission waits for
// them.
void TestSubmitSendController::submitsTheRecordAndResets()
{
    startController(3);
    // The spaces around N-9 are deliberate: the dialog text compared below is "NIC N-9", so the
    // number must be trimmed before it is shown. The duplicate note follows it after an empty
    // line.
    w->backend.onJson("POST", SubmitWorld::path("incident_submit.php"),
                      {{"nic", " N-9 "}, {"incident_id", 0}, {"duplicate_info", "near NIC 8"}});
    SubmitWorld::fill(*c);
    prompts->audio = {Answer::AudioAnswer::SendForApproval};
    prompts->noAgencies = {true};

    awaitTask(c->submission().submit());

    // The order matters as well as the set: audio is asked before agencies, and the success dialog
    // comes last, after the reply.
    QCOMPARE(prompts->asked, (QStringList{u"Audio Required"_s, u"No Responding Agencies"_s,
                                          u"Incident Submitted!"_s}));
    QCOMPARE(prompts->submitted, QStringList{u"NIC N-9\n\nnear NIC 8"_s});
    QVERIFY(prompts->toasts.isEmpty());
    // The identity check ran before the one submission.
    const auto& all = w->backend.requests();
    // The backend lists requests in the order they arrived, so comparing the two iterators
    // compares times. If no profile request was made, profileAt is end(), which is not before
    // submitAt, and the check fails for that case too.
    const auto profileAt = std::find_if(all.begin(), all.end(), [](const RecordedRequest& r) {
        return r.path.endsWith(u"account_profile_get.php"_s);
    });
    const auto submitAt = std::find_if(all.begin(), all.end(), [](const RecordedRequest& r) {
        return r.path.endsWith(u"incident_submit.php"_s);
    });
    QVERIFY(profileAt < submitAt && submitAt != all.end());
    QCOMPARE(w->submissions().size(), 1);
    const auto sent = w->submissions().first();
    QByteArrayList names;
    // Other headers of the request are left out of the comparison. The four that matter are
    // collected with repeats and in sending order, so a header sent twice would make the list
    // differ.
    for (const auto& [name, value] : sent.headers) {
        if (name == "Content-Type" || name == "Accept" || name == "Authorization" ||
            name == "X-Auth-Token") {
            names.append(name);
        }
    }
    QCOMPARE(names, (QByteArrayList{"Content-Type", "Accept", "Authorization", "X-Auth-Token"}));
    QCOMPARE(sent.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    // The same session token travels twice, once as a Bearer value and once bare in X-Auth-Token.
    QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok-123"));
    QCOMPARE(sent.header("X-Auth-Token"), QByteArray("tok-123"));
    const auto body = sent.json();
    QCOMPARE(body["street"].get<std::string>(), "12 Main St");
    QCOMPARE(QString::fromStdString(body["state"].get<std::string>()), HomeState::code);
    QCOMPARE(body["dispatcher_id"].get<int>(), 40);
    QCOMPARE(body["send"].get<int>(), 1);
    // This key records the SendForApproval answer to the audio question. With a call chosen it
    // must be missing, which chosenCallIsAttachedAfterSuccess checks.
    QCOMPARE(body["no_audio_acknowledged"].get<int>(), 1);
    // The force key belongs to a resend after the duplicate question, so a first record must not
    // carry it.
    QVERIFY(!body.contains("force"));
    // Reset: empty fields, the home state back, no type, not submitting.
    const auto& f = c->form();
    QVERIFY(f.location.street.isEmpty() && f.location.city.isEmpty() && f.details.isEmpty());
    QCOMPARE(f.location.state, HomeState::code);
    QCOMPARE(f.types.selectedTypeId, 0);
    QVERIFY(!f.submitting);
    QCOMPARE(f.types.types.size(), 2); // the types stay
}

// Choosing another server on the Account page signs the user out; signed in there, the form's
// types, its identity check and the incident itself go to that server, and nothing more to the
// server the form first used.
void TestSubmitSendController::incidentGoesToTheServerChosen()
{
    startController(3);
    // The first start's last request (the quick buttons, asked once the types are in) must have
    // reached the old server before the count is taken, or it counts as sent after the move.
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("quick_dispatch_get.php")).size(), 1);
    // The first controller is destroyed before the server changes, so that no later request can
    // come from it, and before the count is taken.
    c.reset();
    // This is the index of the first request made after the move. The loop at the end starts
    // there, so what the first start sent to the old server is not held against the new one.
    const qsizetype before = w->backend.requests().size();
    QVERIFY(w->world.deployments->applySelection(NelvoDeploymentStore::demoId,
                                                 {NelvoDeploymentStore::demoId}));
    // The other server is played by the same fake backend: its routes are the usual ones with
    // /demo in front, which lets one request list show where each request went.
    const auto moved = [](const char* file) { return u"/demo"_s + SubmitWorld::path(file); };
    w->backend.onJson("GET", moved("account_profile_get.php"), SubmitWorld::profile(40, 3));
    w->backend.onJson("GET", moved("incident_types.php"),
                      {{"types", {{{"id", 1}, {"name", "MVA"}}}}});
    w->backend.onJson("POST", moved("incident_submit.php"), {{"nic", "N-9"}, {"incident_id", 0}});
    // The new session has another token than the first one, and it must exist before the
    // controller is built for its user.
    w->signIn(ScreenFixture::user(3, 40), u"tok-456"_s);
    // The controller is built by hand with an env() taken now, after the new server was chosen and
    // the new session opened.
    c = std::make_unique<SubmitController>(ScreenFixture::user(3, 40), w->env(), prompts.get());
    c->start(std::nullopt);
    // The types arrive asynchronously, and a form without a type is stopped before sending, so the
    // form is filled only when they are in.
    QTRY_VERIFY(!c->form().types.loading && !c->form().types.types.isEmpty());
    SubmitWorld::fill(*c);
    prompts->audio = {Answer::AudioAnswer::SendForApproval};
    prompts->noAgencies = {true};

    awaitTask(c->submission().submit());

    QCOMPARE(prompts->submitted, QStringList{u"NIC N-9"_s});
    QCOMPARE(w->backend.requestsTo(moved("incident_submit.php")).size(), 1);
    // Exactly one request for the types on the new server shows that the new form loaded its own
    // list instead of keeping the old server's.
    QCOMPARE(w->backend.requestsTo(moved("incident_types.php")).size(), 1);
    QStringList elsewhere;
    // Paths are collected instead of counted, so a failing comparison prints the very requests
    // that went to the wrong server.
    for (const RecordedRequest& request : w->backend.requests().mid(before)) {
        if (!request.path.startsWith(u"/demo/"_s)) {
            elsewhere << request.path;
        }
    }
    QCOMPARE(elsewhere, QStringList());
}

// A row spoils one thing and leaves the rest valid, so the toast can come only from the check it
// names. The first row spoils no field: level 1 alone stops it.
void TestSubmitSendController::checksStopBeforeSending_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("field"); // what the row spoils
    QTest::addColumn<QString>("toast");
    QTest::newRow("subscriber") << 1 << QString()
                                << u"Your account is not permitted to dispatch."_s;
    QTest::newRow("no type") << 3 << u"type"_s << u"Select an incident type."_s;
    QTest::newRow("no city") << 3 << u"city"_s << u"City is required."_s;
    QTest::newRow("blank state") << 3 << u"state"_s << u"State is required."_s;
    QTest::newRow("blank details") << 3 << u"details"_s << u"Details are required."_s;
    QTest::newRow("unconfirmed fire")
        << 3 << u"fire"_s
        << u"An unconfirmed fire must use another incident type or be saved as a draft."_s;
    QTest::newRow("no dispatcher id")
        << 3 << u"dispatcher"_s << u"Login/session not detected (dispatcher_id missing)."_s;
}

void TestSubmitSendController::checksStopBeforeSending()
{
    QFETCH(int, level);
    QFETCH(QString, field);
    QFETCH(QString, toast);
    // The dispatcher row signs in with user id 0, which counts as no id. The other rows use 40,
    // the id that the scripted profiles carry too.
    startController(level, field == u"dispatcher" ? 0 : 40);
    SubmitWorld::fill(*c, field == u"fire" ? 2 : 1);
    if (field == u"type") {
        // Type 0 means that nothing is selected; a reset form holds the same value.
        c->types().selectType(0);
    } else if (field == u"city") {
        // Blanks are used instead of an empty string here and in the next two cases, so a check
        // that tested only for emptiness would let these rows through.
        c->location().setCity(u"  "_s);
    } else if (field == u"state") {
        c->location().setState(u" "_s);
    } else if (field == u"details") {
        c->setDetails(u"  "_s);
    }
    // With a call chosen the audio question is not asked, and the agencies question has its answer
    // ready. Neither can get in the way of the check under test.
    c->audio().setSelectedCall(call(5, u"https://audio.example/5.mp3"_s));
    prompts->noAgencies = {true};
    awaitTask(c->submission().submit());
    QCOMPARE(prompts->toasts, QStringList{toast});
    QVERIFY(w->submissions().isEmpty());
    // The checks on the form come before any network traffic: not even the identity check may go
    // out for a record that cannot be sent.
    QVERIFY(w->backend.requestsTo(SubmitWorld::path("account_profile_get.php")).isEmpty());
    QVERIFY(!c->form().submitting);
}

// The expected dialog text has two shapes: message, bar and duplicate note for a duplicate, and
// message with an optional "Recommended:" paragraph for an address. An empty resentKeys means that
// no second record may be sent. The addressAnswer of 0 in the duplicate rows is filler, as their
// dialog does not ask it.
void TestSubmitSendController::conflictBranches_data()
{
    QTest::addColumn<QByteArray>("conflict");
    QTest::addColumn<int>("addressAnswer");
    QTest::addColumn<bool>("duplicateAnswer");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("dialogText");
    QTest::addColumn<QString>("resentKeys"); // the keys of the second record that differ
    // A 409 whose body is not JSON still counts as a possible duplicate. It is shown with a
    // standard message, and the note after the bar stays empty.
    QTest::newRow("duplicate, not JSON, submit anyway")
        << QByteArray("dup!") << 0 << true << u"Possible Duplicate"_s
        << u"Possible duplicate incident.|"_s << u"force=1"_s;
    QTest::newRow("duplicate, cancel")
        << QByteArray(R"({"message": "Same street", "duplicate_info": "NIC 3"})") << 0 << false
        << u"Possible Duplicate"_s << u"Same street|NIC 3"_s << QString();
    // An empty recommendation object gives nothing to use: the dialog has no "Recommended:"
    // paragraph and does not offer it. Sending for approval then marks the second record as
    // declined.
    QTest::newRow("address, empty recommendation, send for approval")
        << QByteArray(R"({"verification_required": true, "verification_kind": "address",
                          "message": "Unknown address", "recommendation": {}})")
        << int(Answer::AddressAnswer::SendForApproval) << false << u"Verify Incident Location"_s
        << u"Unknown address"_s << u"address_verification_declined=1"_s;
    // The coordinates arrive as strings here. They are not listed in resentKeys, because the test
    // drops lat and lon before comparing; the keys that are listed stand in the order the second
    // record has them.
    QTest::newRow("address, use recommendation")
        << QByteArray(R"({"verification_required": true, "verification_kind": "address",
                          "message": "Did you mean", "recommendation": {"label": "1 Elm St",
                          "street": "1 Elm St", "city": "Lebanon", "zipcode": "45036",
                          "lat": "39.4", "lon": "-84.2"}})")
        << int(Answer::AddressAnswer::Use) << false << u"Verify Incident Location"_s
        << u"Did you mean\n\nRecommended: 1 Elm St"_s << u"street=1 Elm St city=Lebanon"_s;
    QTest::newRow("address, back to edit")
        << QByteArray(R"({"verification_required": true, "verification_kind": "address",
                          "message": "Check it", "recommendation": {"label": "x"}})")
        << int(Answer::AddressAnswer::BackToEdit) << false << u"Verify Incident Location"_s
        << u"Check it\n\nRecommended: x"_s << QString();
}

void TestSubmitSendController::conflictBranches()
{
    QFETCH(QByteArray, conflict);
    QFETCH(int, addressAnswer);
    QFETCH(bool, duplicateAnswer);
    QFETCH(QString, dialog);
    QFETCH(QString, dialogText);
    QFETCH(QString, resentKeys);
    startController(3);
    const auto route = SubmitWorld::path("incident_submit.php");
    // The queued 409 answers the first record only; the standing reply set on the next line
    // answers the second. In the submit-anyway row the sequence is 409, resend with force=1, then
    // NIC N-2.
    w->backend.enqueue("POST", route, ScriptedReply::text(conflict, 409, "application/json"));
    w->backend.onJson("POST", route, {{"nic", "N-2"}});
    SubmitWorld::fill(*c);
    c->audio().setSelectedCall(call(5, u"https://audio.example/5.mp3"_s));
    prompts->noAgencies = {true};
    // Answers to both dialogs are scripted in all rows, and the dialog that opens takes its own.
    prompts->address = {Answer::AddressAnswer(addressAnswer)};
    prompts->duplicate = {duplicateAnswer};

    awaitTask(c->submission().submit());

    // Index 0 is the agencies question, since a chosen call leaves out the one about audio; the
    // conflict dialog is therefore the second thing asked.
    QCOMPARE(prompts->asked.at(1), dialog);
    // Despite its name, addressTexts holds the text of the duplicate dialog as well, in the form
    // with the bar.
    QCOMPARE(prompts->addressTexts.first(), dialogText);
    if (dialog == u"Verify Incident Location") {
        // Only the row with the empty recommendation ends in "Unknown address", so it alone
        // expects the use button to be withheld. A recommendation that has nothing but a label is
        // still offered.
        QCOMPARE(prompts->addressCanUse.first(), !dialogText.endsWith(u"Unknown address"_s));
    }
    const auto sent = w->submissions();
    if (resentKeys.isEmpty()) {
        QCOMPARE(sent.size(), 1);
        QVERIFY(prompts->submitted.isEmpty());
        QCOMPARE(c->form().location.city, u"Mason"_s); // the form is kept
        return;
    }
    QCOMPARE(sent.size(), 2);
    auto first = sent.at(0).json();
    auto second = sent.at(1).json();
    QStringList differing;
    // A key counts as differing when it is new in the second record or has another value there.
    // Strings are written without quotes and other values as JSON, so the number 1 under force
    // becomes "force=1", the form used in the table.
    for (const auto& [k, v] : second.items()) {
        if (!first.contains(k) || first[k] != v) {
            differing.append(QString::fromStdString(k) + u'=' +
                             (v.is_string() ? QString::fromStdString(v.get<std::string>())
                                            : QString::fromStdString(v.dump())));
        }
    }
    // Coordinates follow a recommendation too; the rest of the record is sent again unchanged.
    differing.removeIf(
        [](const QString& s) { return s.startsWith(u"lat="_s) || s.startsWith(u"lon="_s); });
    QCOMPARE(differing.join(u' '), resentKeys);
    // Resending after an address question must not also override the duplicate check: force may
    // appear only in the row that expects it.
    QVERIFY(!second.contains("force") || resentKeys.contains(u"force"_s));
    QCOMPARE(prompts->submitted, QStringList{u"NIC N-2"_s});
}

// These are failures the server states outright, so the toast begins with "Submit error" and not
// with the wording for an unknown outcome. An error text in the body is shown; without one the
// status is put into words.
void TestSubmitSendController::refusedReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("toast");
    QTest::newRow("500 with an error")
        << 500 << QByteArray(R"({"error": "Type retired"})") << u"Submit error: Type retired"_s;
    QTest::newRow("503 empty")
        << 503 << QByteArray()
        << u"Submit error: The server answered 503 (Service Unavailable). Unable to submit the "
           u"incident right now."_s;
    QTest::newRow("token echoed back is not shown")
        << 400 << QByteArray(R"({"error": "bad token tok-123"})")
        << u"Submit error: bad token •••"_s;
    // The page is labelled as JSON but is not, and none of its markup may reach the toast. Unlike
    // the empty 503 above, the text ends after the status.
    QTest::newRow("a proxy's error page")
        << 503 << QByteArray("<html><body>Service Unavailable</body></html>")
        << u"Submit error: The server answered 503 (Service Unavailable)."_s;
}

void TestSubmitSendController::refusedReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, toast);
    startController(3);
    w->backend.on("POST", SubmitWorld::path("incident_submit.php"),
                  ScriptedReply::text(body, status, "application/json"));
    SubmitWorld::fill(*c);
    c->audio().setSelectedCall(call(5, u"https://audio.example/5.mp3"_s));
    prompts->noAgencies = {true};
    awaitTask(c->submission().submit());
    QCOMPARE(prompts->toasts.size(), 1);
    // For the echoed token the test looks at what matters, that the token is gone and the rest of
    // the message is kept, and does not compare the mask itself.
    if (toast.endsWith(u"•••"_s)) {
        QVERIFY(!prompts->toasts.first().contains(u"tok-123"_s));
        QVERIFY(prompts->toasts.first().startsWith(u"Submit error: bad token"_s));
    } else {
        QCOMPARE(prompts->toasts.first(), toast);
    }
    // A refused record leaves the form filled and usable, so the dispatcher can correct it and
    // send again.
    QCOMPARE(c->form().location.city, u"Mason"_s);
    QVERIFY(!c->form().submitting);
}

void TestSubmitSendController::identityCheckRefusesAnotherAccount_data()
{
    QTest::addColumn<qint64>("freshId");
    QTest::addColumn<int>("freshLevel");
    QTest::addColumn<QString>("adminToken"); // empty: none in the record
    QTest::addColumn<QString>("toast");
    // The message sets the account the server reported, with its level 4, against the one signed
    // in on this device, user3.
    QTest::newRow("another user")
        << qint64(99) << 4 << QString()
        << u"Submit error: This device is authenticated as Other Person (level 4), "
           u"not user3. Please log out and log back in before submitting any incident."_s;
    // The id matches here, so this is not a mix-up of accounts: the same user has dropped to level
    // 1 since signing in.
    QTest::newRow("subscriber now") << qint64(40) << 1 << QString()
                                    << u"Submit error: Your active account is not "
                                       u"permitted to dispatch."_s;
    // The record would become the session's user, its token sent as a header on admin calls.
    QTest::newRow("administration token that could end a header")
        << qint64(40) << 4 << u"adm-1\r\nX-Evil: 1"_s
        << u"Submit error: Unable to verify the active dispatch account."_s;
}

void TestSubmitSendController::identityCheckRefusesAnotherAccount()
{
    QFETCH(qint64, freshId);
    QFETCH(int, freshLevel);
    QFETCH(QString, adminToken);
    QFETCH(QString, toast);
    startController(3);
    auto profile = SubmitWorld::profile(freshId, freshLevel, "Other Person");
    if (!adminToken.isEmpty()) {
        profile["user"]["admin_token"] = adminToken.toStdString();
    }
    // Nothing asks for the profile at start-up, so this reply is the one the identity check inside
    // submit() receives.
    w->backend.onJson("GET", SubmitWorld::path("account_profile_get.php"), profile);
    SubmitWorld::fill(*c);
    c->audio().setSelectedCall(call(5, u"https://audio.example/5.mp3"_s));
    prompts->noAgencies = {true};
    awaitTask(c->submission().submit());
    QCOMPARE(prompts->toasts, QStringList{toast});
    QVERIFY(w->submissions().isEmpty());
    // A refused profile must not become the session's user, not even in part: id and level stay as
    // they were at sign-in, and no admin token is taken over. An accepted profile does replace
    // them, as the next test shows.
    QCOMPARE(AppSession::I().user()->id, 40);
    QCOMPARE(AppSession::I().user()->userlevel, 3);
    QVERIFY(!AppSession::I().user()->adminToken);
}

void TestSubmitSendController::gatesAreReadAfterTheIdentityCheck()
{
    // The user signs in at level 4, where the X switch may be turned on, and the identity check
    // then answers level 3. What may be posted has to be decided from the second value.
    startController(4);
    // The server says level 3 now: the X switch that is still on sends nothing.
    w->backend.onJson("GET", SubmitWorld::path("account_profile_get.php"),
                      SubmitWorld::profile(40, 3));
    w->backend.onJson("POST", SubmitWorld::path("incident_submit.php"), {{"nic", "N"}});
    SubmitWorld::fill(*c);
    c->setSocial(SubmitRules::SocialSwitch::QuarnX, true);
    c->setSocial(SubmitRules::SocialSwitch::Ondrel, true);
    c->audio().setSelectedCall(call(5, u"https://audio.example/5.mp3"_s));
    prompts->noAgencies = {true};
    awaitTask(c->submission().submit());
    const auto body = w->submissions().value(0).json();
    QVERIFY(!body.contains("post_to_x"));
    // Only the switch that the lower level no longer allows is dropped. The other one set by the
    // same user still goes out, so the switches are judged one by one.
    QCOMPARE(body["post_to_ondrel"].get<int>(), 1);
    QCOMPARE(AppSession::I().user()->userlevel, 3);
}

// The test has to move the clock while the submission is waiting, so it starts the task and goes
// on instead of calling awaitTask.
void TestSubmitSendController::hungSubmissionEndsAtItsDeadline()
{
    startController(3);
    ScriptedReply hang;
    hang.hang = true;
    w->backend.on("POST", SubmitWorld::path("incident_submit.php"), hang);
    SubmitWorld::fill(*c);
    c->audio().setSelectedCall(call(5, u"https://audio.example/5.mp3"_s));
    prompts->noAgencies = {true};
    bool ended = false;
    // The lambda is a temporary that is gone once the call returns, while its coroutine is still
    // suspended. Captures would dangle, so the controller and the flag are passed as parameters,
    // which are kept in the coroutine frame.
    auto running = [](SubmitController* ctl, bool* done) -> QCoro::Task<> {
        co_await ctl->submission().submit();
        *done = true;
    }(c.get(), &ended);
    // The clock is moved only after the record has arrived, so the 60 seconds measured belong to
    // the submission and not to the identity check before it.
    QTRY_COMPARE(w->submissions().size(), 1);
    QVERIFY(c->form().submitting);
    // The limit is pinned from both sides: after 59 seconds the submission must still be running,
    // and one second more, 60 in all, ends it. Processing events in between lets a timer that
    // fired too early show itself.
    time->advance(std::chrono::seconds(59));
    QCoreApplication::processEvents();
    QVERIFY(!ended);
    time->advance(std::chrono::seconds(1));
    QTRY_VERIFY(ended);
    QVERIFY(!c->form().submitting);
    QCOMPARE(prompts->toasts.size(), 1);
    QVERIFY(prompts->toasts.first().contains(u"may or may not have been submitted"_s));
    QVERIFY(prompts->toasts.first().contains(u"Recent feed"_s));
    // Kept as typed, and nothing sent again.
    QCOMPARE(c->form().location.city, u"Mason"_s);
    QCOMPARE(w->submissions().size(), 1);
    QVERIFY(prompts->submitted.isEmpty());
}

// The screen closes (its controller deleted) while the identity check is in flight; the check's
// failure that arrives afterwards ends the submission without touching the deleted controller.
void TestSubmitSendController::failureAfterTheControllerIsGoneEndsQuietly()
{
    startController(3);
    auto refused = ScriptedReply::json({{"error", "Server busy"}}, 500);
    // The delay leaves time to delete the controller after the request has gone out and before its
    // answer comes.
    refused.delayMs = 1500;
    w->backend.on("GET", SubmitWorld::path("account_profile_get.php"), refused);
    SubmitWorld::fill(*c);
    prompts->audio = {Answer::AudioAnswer::SendForApproval};
    prompts->noAgencies = {true};
    // The task is held by the test, not by the controller, so it can still be watched after c is
    // reset. The prompts object outlives the controller as well.
    auto task = c->submission().submit();
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("account_profile_get.php")).size(), 1);
    c.reset();

    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 20000);
    QVERIFY(prompts->toasts.isEmpty());
    QVERIFY(w->submissions().isEmpty());
    // The dispatcher who left is told that nothing went out.
    QCOMPARE(prompts->elsewhere,
             QStringList{u"The incident was not submitted: its screen was closed before it was "
                         u"sent."_s});
}

// Both accounts must end with the same message. With 40 the check would pass and go on to send;
// with 99 it would build a refusal from the screen's user. Either path would reach into the
// controller that is gone.
void TestSubmitSendController::identityCheckOutlivedByItsScreen_data()
{
    QTest::addColumn<qint64>("freshId");
    QTest::newRow("the same account") << qint64(40);
    // The refusal names the screen's own user, who has no full name here: the check reads the
    // controller's user after the answer came.
    QTest::newRow("another account") << qint64(99);
}

// The screen closes while the identity check is out and the check's answer arrives afterwards:
// the check touches nothing of the deleted controller, sends nothing, and says so where the
// dispatcher is now.
void TestSubmitSendController::identityCheckOutlivedByItsScreen()
{
    QFETCH(qint64, freshId);
    startController(3);
    auto answer = ScriptedReply::json(SubmitWorld::profile(freshId, 4));
    answer.delayMs = 1500;
    w->backend.on("GET", SubmitWorld::path("account_profile_get.php"), answer);
    // A reply for the record is scripted although none may be sent; it belongs to the course that
    // a passed check would have taken.
    w->backend.onJson("POST", SubmitWorld::path("incident_submit.php"), {{"nic", "N-1"}});
    SubmitWorld::fill(*c);
    c->audio().setSelectedCall(call(5, u"https://audio.example/5.mp3"_s));
    prompts->noAgencies = {true};
    auto task = c->submission().submit();
    QTRY_COMPARE(w->backend.requestsTo(SubmitWorld::path("account_profile_get.php")).size(), 1);
    c.reset();

    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 20000);
    QVERIFY(w->submissions().isEmpty());
    QVERIFY(prompts->toasts.isEmpty());
    QCOMPARE(prompts->elsewhere,
             QStringList{u"The incident was not submitted: its screen was closed before it was "
                         u"sent."_s});
}

// The attached column counts the requests made to attach the audio, not their success, so it is 1
// even where the server answers 500. With a refusal or a conflict there is no incident to attach
// to, and it is 0.
void TestSubmitSendController::outcomeReachesTheUserAfterTheScreenIsGone_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("attachStatus");
    QTest::addColumn<QStringList>("elsewhere");
    QTest::addColumn<int>("attached");

    const auto published = ScriptedReply::json({{"nic", "N-5"}, {"incident_id", 77}});
    QTest::newRow("published, audio attached")
        << published << 200 << QStringList{u"Incident Submitted! NIC N-5"_s} << 1;
    QTest::newRow("published, audio not attached")
        << published << 500
        << QStringList{u"Incident Submitted! NIC N-5"_s,
                       u"Incident submitted, but the selected dispatch audio could not be "
                       u"attached automatically.\n\nNIC N-5"_s}
        << 1;
    QTest::newRow("refused") << ScriptedReply::json({{"error", "Type retired"}}, 500) << 200
                             << QStringList{u"Submit error: Type retired"_s} << 0;
    // Without a screen the duplicate question cannot be put to anyone. The submission then counts
    // as not made, with the server's message as the reason, and is not forced through.
    QTest::newRow("a duplicate question nobody is left to answer")
        << ScriptedReply::json({{"message", "Same street"}}, 409) << 200
        << QStringList{u"The incident was not submitted: Same street"_s} << 0;
}

// The dispatcher leaves a pushed submit screen while the record is out: the outcome is shown
// where they are now, and the chosen call is still attached to the published incident.
void TestSubmitSendController::outcomeReachesTheUserAfterTheScreenIsGone()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(int, attachStatus);
    QFETCH(QStringList, elsewhere);
    QFETCH(int, attached);
    startController(3);
    reply.delayMs = 1500;
    w->backend.on("POST", SubmitWorld::path("incident_submit.php"), reply);
    // Status and body agree: 200 comes with success true, 500 with success false.
    w->backend.onJson("POST", SubmitWorld::path("incident_update.php"),
                      {{"success", attachStatus == 200}}, attachStatus);
    SubmitWorld::fill(*c);
    c->audio().setSelectedCall(call(31, u"https://audio.example/31.mp3"_s));
    prompts->noAgencies = {true};
    auto task = c->submission().submit();
    // The controller is deleted only once the record is out. Deleted earlier, the submission would
    // end as in identityCheckOutlivedByItsScreen, with nothing sent.
    QTRY_COMPARE(w->submissions().size(), 1);
    c.reset();

    QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 20000);
    QCOMPARE(prompts->elsewhere, elsewhere);
    QVERIFY(prompts->toasts.isEmpty());
    QVERIFY(prompts->submitted.isEmpty());
    QCOMPARE(w->submissions().size(), 1);
    const auto attach = w->backend.requestsTo(SubmitWorld::path("incident_update.php"));
    QCOMPARE(attach.size(), attached);
    if (attached) {
        // The incident number comes from the reply, which arrived after the controller was
        // deleted, and the call id from the choice made before. Both must therefore be kept by the
        // submission itself, as must the token checked below.
        QCOMPARE(attach.first().json()["id"].get<int>(), 77);
        QCOMPARE(attach.first().json()["call_id"].get<int>(), 31);
        QCOMPARE(attach.first().header("X-Auth-Token"), QByteArray("tok-123"));
    }
}

// What the dispatcher is told depends on which request went unanswered. Before the record is sent,
// a failure is certain and sending again is fine; afterwards the outcome is unknown. The last
// column, the number of records that reached the server, separates the two.
void TestSubmitSendController::unansweredRequestsSayWhatMayHaveHappened_data()
{
    QTest::addColumn<QString>("spoiled"); // the route whose answer goes missing
    QTest::addColumn<bool>("hang");       // never answers (else: cut short)
    QTest::addColumn<QString>("says");
    QTest::addColumn<QString>("neverSays");
    QTest::addColumn<int>("sent");

    // The record went out: the incident may be published, and a resend could duplicate it.
    QTest::newRow("connection closed after the record was sent")
        << u"incident_submit.php"_s << false
        << u"The incident may or may not have been submitted: check the Recent feed before "
           u"sending it again."_s
        << u"Submit error"_s << 1;
    // Nothing went out yet: the dispatcher may send it again.
    // Its 25 seconds scaled down to half a second, told in words.
    QTest::newRow("identity check times out")
        << u"account_profile_get.php"_s << true
        << u"Submit error: No answer within 0.5 seconds. Nothing was sent: the incident was not "
           u"submitted."_s
        << u"Exception"_s << 0;
    QTest::newRow("identity check cut short")
        << u"account_profile_get.php"_s << false
        << u"Nothing was sent: the incident was not submitted."_s << u"may or may not"_s << 0;
}

void TestSubmitSendController::unansweredRequestsSayWhatMayHaveHappened()
{
    QFETCH(QString, spoiled);
    QFETCH(bool, hang);
    QFETCH(QString, says);
    QFETCH(QString, neverSays);
    QFETCH(int, sent);
    startController(3);
    // A short deadline for the backend client's requests (the account check among them).
    Api::setTimeoutScaleForTest(0.02);
    // The reply is a good one for its route, so that only its delivery is at fault and not what it
    // says.
    auto reply = spoiled.startsWith(u"account"_s) ? ScriptedReply::json(SubmitWorld::profile(40, 3))
                                                  : ScriptedReply::json({{"nic", "N-1"}});
    if (hang) {
        reply.hang = true;
    } else {
        // The reply announces 50 bytes more than its body has. The connection then closes before
        // the promised length is reached, and the client sees an answer cut short.
        reply.announcedLength = reply.body.size() + 50;
    }
    w->backend.on(spoiled.startsWith(u"account"_s) ? "GET" : "POST", u"/v2/"_s + spoiled, reply);
    SubmitWorld::fill(*c);
    c->audio().setSelectedCall(call(5, u"https://audio.example/5.mp3"_s));
    prompts->noAgencies = {true};

    awaitTask(c->submission().submit());

    QCOMPARE(prompts->toasts.size(), 1);
    const auto shown = prompts->toasts.first();
    // The text is compared at its end, because some rows give only the closing sentence and not
    // what comes before it.
    QVERIFY2(shown.endsWith(says), qPrintable(shown));
    QVERIFY2(!shown.contains(neverSays), qPrintable(shown));
    QVERIFY(!shown.contains(u"tok-123"_s));
    QCOMPARE(w->submissions().size(), sent);
    QCOMPARE(c->form().location.city, u"Mason"_s);
    QVERIFY(!c->form().submitting);
}

void TestSubmitSendController::unreadableAnswerIsAnUnknownOutcome_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    // The content handed in describes a published incident with number 77. Had any of it been
    // believed, the success dialog and a request to attach the audio would follow, and the test
    // checks that both are missing.
    for (const auto& [name, reply] :
         SubmitWorld::unreadableAnswers({{"nic", "N-1"}, {"incident_id", 77}})) {
        QTest::newRow(name) << reply;
    }
}

// The record went out and the server answered with a success status, but what it said cannot be
// read: the incident may be published or not. Never "Incident Submitted!", never a plain
// failure that invites sending it again; the form stays for the dispatcher to check and resend.
void TestSubmitSendController::unreadableAnswerIsAnUnknownOutcome()
{
    QFETCH(ScriptedReply, reply);
    startController(3);
    w->backend.on("POST", SubmitWorld::path("incident_submit.php"), reply);
    SubmitWorld::fill(*c);
    c->audio().setSelectedCall(call(5, u"https://audio.example/5.mp3"_s));
    prompts->noAgencies = {true};

    awaitTask(c->submission().submit());

    QVERIFY2(prompts->submitted.isEmpty(), qPrintable(prompts->submitted.join(u'|')));
    QVERIFY(!prompts->asked.contains(u"Incident Submitted!"_s));
    QCOMPARE(prompts->toasts.size(), 1);
    const auto shown = prompts->toasts.first();
    QVERIFY2(shown.endsWith(u"The incident may or may not have been submitted: check the Recent "
                            u"feed before sending it again."_s),
             qPrintable(shown));
    QVERIFY(!shown.contains(u"Submit error"_s));
    // One record in all: an answer that cannot be read must not lead to an automatic resend.
    QCOMPARE(w->submissions().size(), 1);
    // Nothing is attached to an incident whose number was never read.
    QVERIFY(w->backend.requestsTo(SubmitWorld::path("incident_update.php")).isEmpty());
    QCOMPARE(c->form().location.city, u"Mason"_s);
    QVERIFY(!c->form().submitting);
}

void TestSubmitSendController::chosenCallIsAttachedAfterSuccess_data()
{
    QTest::addColumn<int>("incidentId");
    QTest::addColumn<int>("attachStatus");
    QTest::addColumn<int>("attachRequests");
    QTest::addColumn<QStringList>("toasts");
    QTest::newRow("attached") << 77 << 200 << 1 << QStringList();
    // A failed attachment does not undo the success: the incident is published, and the dispatcher
    // only hears that the audio is missing.
    QTest::newRow("attach fails")
        << 77 << 500 << 1
        << QStringList{u"Incident submitted, but the selected dispatch audio could not be "
                       u"attached automatically."_s};
    // Number 0 means the server named no incident, so nothing is requested and no toast appears,
    // although a call was chosen.
    QTest::newRow("no incident id") << 0 << 200 << 0 << QStringList();
}

void TestSubmitSendController::chosenCallIsAttachedAfterSuccess()
{
    QFETCH(int, incidentId);
    QFETCH(int, attachStatus);
    QFETCH(int, attachRequests);
    QFETCH(QStringList, toasts);
    startController(3);
    // The reply carries no NIC, so the toast of the failing row ends after its sentence. In
    // outcomeReachesTheUserAfterTheScreenIsGone, where the reply has one, "NIC N-5" follows.
    w->backend.onJson("POST", SubmitWorld::path("incident_submit.php"),
                      {{"incident_id", incidentId}});
    w->backend.onJson("POST", SubmitWorld::path("incident_update.php"),
                      {{"success", attachStatus == 200}}, attachStatus);
    SubmitWorld::fill(*c);
    c->audio().setSelectedCall(call(31, u"https://audio.example/31.mp3"_s));
    prompts->noAgencies = {true};
    awaitTask(c->submission().submit());
    const auto attach = w->backend.requestsTo(SubmitWorld::path("incident_update.php"));
    QCOMPARE(attach.size(), attachRequests);
    // With no request expected the list is empty, and first() must not be called on it.
    if (attachRequests) {
        QCOMPARE(attach.first().json()["id"].get<int>(), incidentId);
        QCOMPARE(attach.first().json()["call_id"].get<int>(), 31);
    }
    QCOMPARE(prompts->toasts, toasts);
    QVERIFY(!c->form().audio.selectedCall); // reset either way
    const auto record = w->submissions().first().json();
    // The chosen call is named in the record itself too, whether or not the later attachment
    // succeeds. As audio was chosen, nothing about missing audio is acknowledged.
    QCOMPARE(record["scanner_call_id"].get<int>(), 31);
    QVERIFY(!record.contains("no_audio_acknowledged"));
}

// QTEST_MAIN supplies main() and runs the slots. The moc output is included after it because the
// class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestSubmitSendController)
#include "test_submit_send_controller.moc"
