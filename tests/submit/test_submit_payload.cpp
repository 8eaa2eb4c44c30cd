// The submission record and the reading of the replies to it, without a window.
#include "platform/home_state.h"
#include "platform/redact.h"
#include "submit/submit_payload.h"

#include <QTest>

using namespace Qt::StringLiterals;
using SubmitPayload::SendContext;

namespace {
// The form most tests start from. The street, city, details and county name carry outer blanks and
// the state is in lower case, so a record with clean values shows that buildRecord did the
// trimming and upper-casing. Street " 12 Main St " has to come out as "12 Main St".
SubmitForm filledForm()
{
    SubmitForm f;
    f.location.street = u" 12 Main St "_s;
    f.location.city = u" Mason "_s;
    // Taken from HomeState::code instead of a literal, so the form stays at home whichever state
    // that is. The region keys are written only for the home state, and a fixed literal could make
    // them vanish from the record.
    f.location.state = HomeState::code.toLower();
    f.details = u" Two cars "_s;
    f.types.selectedTypeId = 7;
    f.county.name = u" Warren "_s;
    f.county.fips = u"39165"_s;
    f.dispatchCenter.name = u"Warren Comm"_s;
    f.agencies.fire.agencies = {{u"f1"_s, u"Mason Fire"_s, u"mfd"_s, {}, {}},
                                {u"f2"_s, u"Deerfield Fire"_s, u"dfd"_s, {}, {}}};
    f.agencies.fire.selectedIds = {u"f1"_s, u"f2"_s};
    // The ranks run against the order of the agency list: f2 gets 0 and f1 gets 1. A record that
    // followed the list would give MFD before DFD, so the expected DFD, MFD proves that the
    // selection order decides.
    f.agencies.selectionOrder = {{u"f2"_s, 0}, {u"f1"_s, 1}};
    f.agencies.police.agencies = {{u"p1"_s, u"Mason PD"_s, u"mpd"_s, {}, {}}};
    f.agencies.police.selectedIds = {u"p1"_s};
    f.agencies.selectionOrder.insert(u"p1"_s, 2);
    return f;
}

// Lists the keys in the order the object iterates them, so that a caller can check order as well
// as presence. This relies on Json keeping insertion order; a sorted object would put "city" ahead
// of "street".
QStringList keysOf(const Json& j)
{
    QStringList out;
    for (const auto& [k, v] : j.items()) {
        out.append(QString::fromStdString(k));
    }
    return out;
}

// Uses one id for both the dispatcher and the user. Everything else in the context keeps its
// default, so a test that needs a flag or a resolved audio address sets it on the returned copy.
SendContext context(int level, qint64 userId = 9)
{
    SendContext c;
    c.dispatcherId = userId;
    c.level = level;
    c.userId = userId;
    return c;
}

// Wrapped in an optional because the readers also take std::nullopt for a reply without JSON.
// Json::parse throws on malformed text, so a typing mistake in a test's literal stops the test
// instead of passing as a missing reply.
std::optional<Json> parsed(const char* text)
{
    return Json::parse(text);
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data first fills the rows for
// its namesake. The class has no fields, so the slots depend on each other only through
// program-wide state, which serverNotesCarryNoHeldSecret sets and has to clear again.
class TestSubmitPayload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void recordPerLevel_data();
    void recordPerLevel();
    void recordKeysInOrder();
    void socialKeys_data();
    void socialKeys();
    void outsideHomeStateHasNoRegionKeys();
    void scannerCallKeys();
    void successReply_data();
    void successReply();
    void conflictReply();
    void serverNotesCarryNoHeldSecret();
    void errorMessage_data();
    void errorMessage();
    void submittedText_data();
    void submittedText();
    void recommendation();
};

void TestSubmitPayload::recordPerLevel_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("send");
    // Level 2 is the row below the boundary: its record goes out with 0, while levels 3 to 5 send
    // 1.
    QTest::newRow("level 2") << 2 << 0;
    QTest::newRow("level 3") << 3 << 1;
    QTest::newRow("level 4") << 4 << 1;
    QTest::newRow("level 5") << 5 << 1;
}

void TestSubmitPayload::recordPerLevel()
{
    QFETCH(int, level);
    QFETCH(int, send);
    const auto r = SubmitPayload::buildRecord(filledForm(), context(level));
    // The record carries the same flag under two keys. Both are checked so that a change to one
    // cannot leave the other behind.
    QCOMPARE(r["send"].get<int>(), send);
    QCOMPARE(r["sent"].get<int>(), send);
}

void TestSubmitPayload::recordKeysInOrder()
{
    auto c = context(4);
    c.force = true;
    c.noAudioAcknowledged = true;
    c.addressVerificationDeclined = true;
    const auto r = SubmitPayload::buildRecord(filledForm(), c);
    // The whole list is compared, so an added, lost or moved key fails the test. Keys with nothing
    // behind them are missing from it: the form picks no EMS agency, so there is no
    // ems_agency_codes, and no scanner call, so there are no audio keys.
    QCOMPARE(keysOf(r), (QStringList{u"street"_s,
                                     u"city"_s,
                                     u"state"_s,
                                     u"text"_s,
                                     u"incident_type_id"_s,
                                     u"typeid"_s,
                                     u"dispatcher_id"_s,
                                     u"send"_s,
                                     u"sent"_s,
                                     u"lat"_s,
                                     u"lon"_s,
                                     u"supports_location_verification"_s,
                                     u"address_verification_declined"_s,
                                     u"no_audio_acknowledged"_s,
                                     u"post_to_facebook"_s,
                                     u"force"_s,
                                     u"county_name"_s,
                                     u"county_fips"_s,
                                     u"dispatch_center"_s,
                                     u"dept_codes"_s,
                                     u"fire_dept_codes"_s,
                                     u"police_dept_codes"_s,
                                     u"responding_departments"_s}));
    QCOMPARE(r["street"].get<std::string>(), "12 Main St");
    QCOMPARE(r["city"].get<std::string>(), "Mason");
    QCOMPARE(QString::fromStdString(r["state"].get<std::string>()), HomeState::code);
    QCOMPARE(r["text"].get<std::string>(), "Two cars");
    QCOMPARE(r["typeid"].get<int>(), 7);
    // The form sets no coordinates, so this value comes from a default and not from the test's own
    // input.
    QCOMPARE(r["lat"].get<double>(), 42.8864);
    QCOMPARE(r["county_name"].get<std::string>(), "Warren");
    // Codes upper-cased in the order the agencies were chosen.
    QCOMPARE(r["fire_dept_codes"].dump(), std::string(R"(["DFD","MFD"])"));
    // Fire and police share one list here, ranked by selectionOrder: f2 is 0, f1 is 1 and p1 is 2,
    // which gives DFD, MFD, MPD.
    QCOMPARE(r["dept_codes"].dump(), std::string(R"(["DFD","MFD","MPD"])"));
    // The form names no roles. The record adds "primary" to the fire entries and leaves the role
    // key out for police. Comparing the dumped text also fixes the key order inside each entry.
    QCOMPARE(r["responding_departments"].dump(),
             std::string(R"([{"code":"DFD","name":"Deerfield Fire","role":"primary"},)"
                         R"({"code":"MFD","name":"Mason Fire","role":"primary"},)"
                         R"({"code":"MPD","name":"Mason PD"}])"));
}

// Two rules meet in these rows. The Facebook key is written even when off, as 0, while the other
// keys appear only when they are on. The VORN-only and ONDREL posts need level 3, the two X posts
// level 4.
void TestSubmitPayload::socialKeys_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("include");
    QTest::addColumn<bool>("only");
    QTest::addColumn<bool>("allPosts"); // vorn only, ondrel, x, vorn x all on
    QTest::addColumn<QString>("expected");
    QTest::newRow("defaults") << 3 << true << false << false << u"post_to_facebook=1"_s;
    QTest::newRow("social only") << 3 << true << true << false
                                 << u"post_to_facebook=1 social_only=1"_s;
    QTest::newRow("both off") << 3 << false << false << false << u"post_to_facebook=0"_s;
    QTest::newRow("level 3 gated posts")
        << 3 << true << false << true
        << u"post_to_facebook=1 post_to_vorn_only=1 post_to_ondrel=1"_s;
    QTest::newRow("level 4 all posts")
        << 4 << true << false << true
        << u"post_to_facebook=1 post_to_vorn_only=1 post_to_ondrel=1 post_to_x=1 "
           u"post_to_vorn_x=1"_s;
    // All four gated posts are on in the form and still drop out at level 2. The record applies
    // the level itself and does not rely on the form having hidden the switches.
    QTest::newRow("level 2 none of the gated")
        << 2 << true << false << true << u"post_to_facebook=1"_s;
}

void TestSubmitPayload::socialKeys()
{
    QFETCH(int, level);
    QFETCH(bool, include);
    QFETCH(bool, only);
    QFETCH(bool, allPosts);
    QFETCH(QString, expected);
    auto form = filledForm();
    // Filled by position: include, only, VORN only, ONDREL, X, VORN X. All six are bools, so
    // reordering the struct's fields would still compile but change what these rows test.
    form.social = {include, only, allPosts, allPosts, allPosts, allPosts};
    const auto r = SubmitPayload::buildRecord(form, context(level));
    QStringList got;
    for (const auto& [k, v] : r.items()) {
        // Picks out only the social keys, in record order, so the joined text checks their
        // sequence as well as their values.
        if (k.starts_with("post_") || k == "social_only") {
            got.append(QString::fromStdString(k) + u'=' + QString::number(v.get<int>()));
        }
    }
    QCOMPARE(got.join(u' '), expected);
}

void TestSubmitPayload::outsideHomeStateHasNoRegionKeys()
{
    auto form = filledForm();
    // Picks PA unless that is the home state, and OH then, so the form is outside the home state
    // whatever HomeState::code holds.
    form.location.state = HomeState::code == u"PA" ? u"OH"_s : u"PA"_s;
    const auto keys = keysOf(SubmitPayload::buildRecord(form, context(3)));
    for (const auto* k :
         {"county_name", "county_fips", "dispatch_center", "dept_codes", "fire_dept_codes",
          "police_dept_codes", "ems_agency_codes", "responding_departments"}) {
        QVERIFY2(!keys.contains(QString::fromLatin1(k)), k);
    }
    // The state check holds for agencyKeys called on its own too, not just for the finished
    // record.
    QVERIFY(SubmitPayload::agencyKeys(form).empty());
    // Blank region values are left out even at home.
    SubmitForm bare;
    QVERIFY(SubmitPayload::agencyKeys(bare).empty());
}

void TestSubmitPayload::scannerCallKeys()
{
    auto form = filledForm();
    ScannerCall call;
    call.callId = 77;
    call.audioUrl = u"/audio/77.mp3"_s;
    call.talkgroupName = u"Warren Fire"_s;
    // Selecting a call is what brings in the audio and scanner keys; recordKeysInOrder builds the
    // same form without one and has none of them.
    form.audio.selectedCall = call;
    auto c = context(3);
    c.resolvedAudioUrl = u"https://scanner.example/audio/77.mp3"_s;
    const auto r = SubmitPayload::buildRecord(form, c);
    QCOMPARE(r["audio_url"].get<std::string>(), "https://scanner.example/audio/77.mp3");
    QCOMPARE(r["scanner_call_id"].get<int>(), 77);
    QCOMPARE(r["scanner_audio_source"].get<std::string>(), "scanner");
    // The summary comes after even the region keys, which end the record when no call is selected.
    QCOMPARE(keysOf(r).last(), u"summary"_s);
    // Without a resolved address the call's own address is sent.
    c.resolvedAudioUrl.reset();
    QCOMPARE(SubmitPayload::buildRecord(form, c)["scanner_audio_url"].get<std::string>(),
             "/audio/77.mp3");
}

void TestSubmitPayload::successReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("nic");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<bool>("pending");
    // The NIC is trimmed, and an id sent as text is read as a number: "55" becomes 55.
    QTest::newRow("nic and id") << QByteArray(R"({"nic": " N-1 ", "incident_id": "55"})")
                                << u"N-1"_s << qint64(55) << false;
    QTest::newRow("fallback keys")
        << QByteArray(R"({"incident_nic": "N-2", "id": 8})") << u"N-2"_s << qint64(8) << false;
    QTest::newRow("requires approval text 1")
        << QByteArray(R"({"requires_approval": "1"})") << QString() << qint64(0) << true;
    // Either sign of approval is enough. The status is compared without blanks or case, and it
    // wins here although requires_approval is false.
    QTest::newRow("approval status pending")
        << QByteArray(R"({"requires_approval": false, "approval_status": " Pending "})")
        << QString() << qint64(0) << true;
    // An id that is not a number becomes 0, the same value as a missing id, and the reply still
    // reads as a success.
    QTest::newRow("bad id") << QByteArray(R"({"incident_id": "abc"})") << QString() << qint64(0)
                            << false;
    // A body that is not JSON does not turn a success into a failure: the fields just stay blank.
    QTest::newRow("not json") << QByteArray("OK") << QString() << qint64(0) << false;
}

void TestSubmitPayload::successReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, nic);
    QFETCH(qint64, id);
    QFETCH(bool, pending);
    const auto s = SubmitPayload::readSuccess(JsonRead::parse(QString::fromUtf8(body)));
    QCOMPARE(s.nic, nic);
    QCOMPARE(s.incidentId, id);
    QCOMPARE(s.pendingApproval, pending);
}

void TestSubmitPayload::conflictReply()
{
    // Even without a readable reply there is a sentence to show, so the warning is not left blank.
    auto c = SubmitPayload::readConflict(std::nullopt);
    QCOMPARE(c.text, u"Possible duplicate incident."_s);
    QVERIFY(!c.addressVerification);
    c = SubmitPayload::readConflict(parsed(
        R"({"duplicate_warning": " Seen ", "duplicate_info": "NIC 4", "verification_required": "true",
            "verification_kind": "address"})"));
    QCOMPARE(c.text, u"Seen"_s);
    QCOMPARE(c.info, u"NIC 4"_s);
    QVERIFY(!c.addressVerification); // only the JSON true counts
    // With no duplicate_warning in the reply, the text comes from message. This time
    // verification_required is a JSON true, so together with the kind "address" it asks for
    // address verification.
    c = SubmitPayload::readConflict(parsed(
        R"({"message": "Check", "verification_required": true, "verification_kind": "address",
            "recommendation": {"label": " 1 Elm St, Mason ", "street": "1 Elm St"}})"));
    QVERIFY(c.addressVerification);
    QCOMPARE(SubmitPayload::addressDialogText(c.text, c.recommendation),
             u"Check\n\nRecommended: 1 Elm St, Mason"_s);
    // A recommendation that is a list and not an object counts as none, so the dialog text has no
    // "Recommended" line.
    c = SubmitPayload::readConflict(parsed(
        R"({"verification_required": true, "verification_kind": "address", "recommendation": []})"));
    QVERIFY(c.recommendation.empty());
    QCOMPARE(SubmitPayload::addressDialogText(c.text, c.recommendation),
             u"Possible duplicate incident."_s);
}

// The notes of a success and of a duplicate warning are shown as the server wrote them, less the
// secrets the program holds (a server may quote the request back).
void TestSubmitPayload::serverNotesCarryNoHeldSecret()
{
    const QString token = u"tok-HELD-5150"_s;
    HeldSecrets::set(u"session"_s, {token});
    // Puts the held token into a reply template before parsing, so the reader sees the secret just
    // as a server would echo it.
    const auto quoted = [&](const char* text) {
        return parsed(QString::fromUtf8(text).replace(u"TOKEN"_s, token).toUtf8().constData());
    };
    // The success is checked through submittedText, the text the user reads, while the conflict is
    // checked directly on the fields readConflict returns.
    const auto success = SubmitPayload::readSuccess(
        quoted(R"({"nic": "N-9", "warning": "Sent as TOKEN", "info": "token TOKEN noted"})"));
    const QString shown = SubmitPayload::submittedText(success, SubmitForm::Social{});
    const auto conflict = SubmitPayload::readConflict(
        quoted(R"({"message": "Seen by TOKEN", "duplicate_info": "NIC 4, TOKEN"})"));
    // Cleared before the first check, because a failing QVERIFY2 or QCOMPARE returns from the
    // function at once and would leave the token registered for the tests that follow. The texts
    // must all be built above this line, while the secret is still held.
    HeldSecrets::set(u"session"_s, {});
    QVERIFY2(shown.contains(u"Sent as [redacted]"_s), qPrintable(shown));
    QVERIFY2(shown.contains(u"token [redacted] noted"_s), qPrintable(shown));
    QCOMPARE(conflict.text, u"Seen by [redacted]"_s);
    QCOMPARE(conflict.info, u"NIC 4, [redacted]"_s);
    QVERIFY(!shown.contains(token) && !conflict.text.contains(token));
}

void TestSubmitPayload::errorMessage_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("error key") << 500 << QByteArray(R"({"error": " Bad type "})") << u"Bad type"_s;
    // JSON without words of its own is never shown: the status in words takes its place.
    QTest::newRow("empty error falls to the status, not to message")
        << 500 << QByteArray(R"({"error": "", "message": "m"})")
        << u"The server answered 500 (Internal Server Error). Unable to submit the incident right "
           u"now."_s;
    // Null and empty differ: a null error counts as missing and lets message speak, while the
    // empty one in the row above ends the search and falls back to the status.
    QTest::newRow("null error passes to message")
        << 400 << QByteArray(R"({"error": null, "message": "m"})") << u"m"_s;
    QTest::newRow("warning last") << 422 << QByteArray(R"({"warning": "w"})") << u"w"_s;
    QTest::newRow("empty body")
        << 503 << QByteArray()
        << u"The server answered 503 (Service Unavailable). Unable to submit the incident right now."_s;
    // A body that is not JSON is quoted after the status, trimmed but with its markup left as it
    // came.
    QTest::newRow("html body") << 502 << QByteArray(" <h1>Bad gateway</h1> ")
                               << u"The server answered 502 (Bad Gateway): <h1>Bad gateway</h1>"_s;
}

void TestSubmitPayload::errorMessage()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    const auto text = QString::fromUtf8(body);
    // Both forms of the body are passed: the parsed one for the server's own words, the raw one
    // for quoting when there is no JSON. The raw text is not trimmed here, so errorMessage has to
    // do that itself.
    QCOMPARE(SubmitPayload::errorMessage(status, JsonRead::parse(text.trimmed()), text), expected);
}

// The rows follow the order of the decisions: approval first, then social media off, then social
// only, and the NIC last. A pending submission therefore does not mention its NIC, even though the
// rows supply "N".
void TestSubmitPayload::submittedText_data()
{
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("include");
    QTest::addColumn<bool>("only");
    QTest::addColumn<QString>("nic");
    QTest::addColumn<QString>("expected");
    QTest::newRow("pending social only")
        << true << true << true << u"N"_s
        << u"Submitted for admin approval. Social posting will run after approval."_s;
    QTest::newRow("pending subscribers only")
        << true << false << false << u"N"_s
        << u"Submitted for admin approval. Sent to selected people only."_s;
    QTest::newRow("pending") << true << true << false << u"N"_s
                             << u"Submitted for admin approval."_s;
    QTest::newRow("subscribers only")
        << false << false << false << u"N"_s << u"Sent to selected people only."_s;
    QTest::newRow("social only") << false << true << true << u"N"_s
                                 << u"Posted to social media only."_s;
    QTest::newRow("nic") << false << true << false << u"A-7"_s << u"NIC A-7"_s;
    // "(pending)" here only means that the reply carried no NIC; it has nothing to do with waiting
    // for approval, which is false in this row.
    QTest::newRow("nic pending") << false << true << false << QString() << u"NIC (pending)"_s;
}

void TestSubmitPayload::submittedText()
{
    QFETCH(bool, pending);
    QFETCH(bool, include);
    QFETCH(bool, only);
    QFETCH(QString, nic);
    QFETCH(QString, expected);
    SubmitPayload::Success s;
    s.pendingApproval = pending;
    s.nic = nic;
    SubmitForm::Social social;
    social.includeSocialMedia = include;
    social.socialOnly = only;
    QCOMPARE(SubmitPayload::submittedText(s, social), expected);
    // Each row runs a second time with notes added. The warning is trimmed and set off by an empty
    // line, while an info of blanks adds nothing, so "NIC A-7" becomes "NIC A-7", an empty line
    // and "Close to NIC 3".
    s.warning = u" Close to NIC 3 "_s;
    s.info = u"  "_s;
    QCOMPARE(SubmitPayload::submittedText(s, social), expected + u"\n\nClose to NIC 3"_s);
}

void TestSubmitPayload::recommendation()
{
    const auto r = SubmitPayload::readRecommendation(Json::parse(
        R"({"street": " 1 Elm ", "city": "Mason", "state": "oh", "zipcode": "45040",
            "lat": "39.3", "lon": -84.3})"));
    QCOMPARE(r.street, u"1 Elm"_s);
    QCOMPARE(r.zip, u"45040"_s);
    // One coordinate arrives as text and the other as a number, and both must be read. With
    // value_or a missing one fails the comparison instead of dereferencing an empty optional.
    QCOMPARE(r.lat.value_or(0), 39.3);
    QCOMPARE(r.lon.value_or(0), -84.3);
    // Unreadable text leaves the latitude unset. A 0 would be wrong, since it is a real position.
    QVERIFY(!SubmitPayload::readRecommendation(Json::parse(R"({"lat": "north"})")).lat);
}

// Starts the tests with a QCoreApplication only, so nothing called here may need a window or a
// screen. The moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSubmitPayload)
#include "test_submit_payload.moc"
