// The moderation operations over real HTTP against the fake backend.
#include "backend/api_moderation.h"
#include "support/api_table.h"
#include "support/backend_test_case.h"

#include <QTest>

namespace {
// kTok is a prefixed token: the approval family trims it only, the transcription calls strip it.
using ApiTable::dumped;
using ApiTable::kJson;
using ApiTable::kStripped;
using ApiTable::kTok;
using ApiTable::kTrimmed;

// The call table shared by requests(), outcomes() and outagesReadAsSentences(). A data row picks
// its entry by the key in its first column, so renaming a key here means renaming it in both _data
// functions.
const ApiTable::Ops& ops()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The lambdas capture nothing, which matters for coroutines: a suspended one has no
    // closure data that could go away before it resumes.
    static const ApiTable::Ops table = {
        {QStringLiteral("pending"),
         {QByteArray("GET"), QStringLiteral("/v2/incidents_pending_approval.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(co_await Api::incidentsPendingApproval(kTok));
          }}},
        {QStringLiteral("approve"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_approval_action.php"),
          []() -> QCoro::Task<QString> {
              // The padding and the capital are deliberate. The matching row expects "approve" and
              // "dup" in the body, so this call covers trimming and lower-casing, and it expects
              // the false flag as the number 0.
              co_return dumped(co_await Api::incidentApprovalAction(
                  QStringLiteral(" Approve "), 12, kTok, false, QStringLiteral(" dup ")));
          }}},
        {QStringLiteral("approvePlain"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_approval_action.php"),
          []() -> QCoro::Task<QString> {
              // The last two arguments stay at their defaults, and the expected body then has no
              // reason and no flag: unset options are left out, not sent as null.
              co_return dumped(
                  co_await Api::incidentApprovalAction(QStringLiteral("reject"), 12, kTok));
          }}},
        {QStringLiteral("lock"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_approval_lock.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(
                  co_await Api::incidentApprovalLock(QStringLiteral("acquire"), 12, kTok, 180));
          }}},
        {QStringLiteral("lockStatus"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_approval_lock.php"),
          []() -> QCoro::Task<QString> {
              // Upper case and a ttl of 0 go in; the expected body has "status" and no
              // ttl_seconds.
              co_return dumped(
                  co_await Api::incidentApprovalLock(QStringLiteral("STATUS"), 12, kTok, 0));
          }}},
        {QStringLiteral("photos"),
         {QByteArray("GET"), QStringLiteral("/v2/photo_approvals_list.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(co_await Api::photoApprovalsList(kTok));
          }}},
        {QStringLiteral("photoReject"),
         {QByteArray("POST"), QStringLiteral("/v2/photo_approval_action.php"),
          []() -> QCoro::Task<QString> {
              // No incident id and a blank reason: neither key may appear in the expected body,
              // while the false flag is still sent as false.
              co_return dumped(co_await Api::photoApprovalAction(
                  QStringLiteral("reject"), std::nullopt, 4, false, QStringLiteral("  "), kTok));
          }}},
        {QStringLiteral("photoApprove"),
         {QByteArray("POST"), QStringLiteral("/v2/photo_approval_action.php"),
          []() -> QCoro::Task<QString> {
              // The counterpart with each option filled: 12 is the incident id and 4 the photo id,
              // so swapping the two arguments would show in the body.
              co_return dumped(co_await Api::photoApprovalAction(QStringLiteral("approve"), 12, 4,
                                                                 true, QStringLiteral("ok"), kTok));
          }}},
        {QStringLiteral("audio"),
         {QByteArray("GET"), QStringLiteral("/v2/incident_audio_approvals_list.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(co_await Api::incidentAudioApprovalsList(kTok));
          }}},
        {QStringLiteral("audioAction"),
         {QByteArray("POST"), QStringLiteral("/v2/incident_audio_approval_action.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(co_await Api::incidentAudioApprovalAction(QStringLiteral("approve"),
                                                                         3, 8, std::nullopt, kTok));
          }}},
        {QStringLiteral("transcripts"),
         {QByteArray("GET"), QStringLiteral("/v2/transcription_review_list.php"),
          []() -> QCoro::Task<QString> {
              co_return dumped(co_await Api::transcriptionReviewList(kTok));
          }}},
        {QStringLiteral("transcriptSave"),
         {QByteArray("POST"), QStringLiteral("/v2/transcription_review_save.php"),
          []() -> QCoro::Task<QString> {
              // A named local lives in the coroutine frame until the awaited call is done, so it
              // outlasts the call even if that takes it by reference.
              Json review = Json::parse(R"({"call_id":5,"text":"Engine 1 on scene"})");
              co_return dumped(co_await Api::transcriptionReviewSave(review, kTok));
          }}},
    };
    return table;
}
} // namespace

// Qt Test runs the private slots and feeds each one from the slot of the same name ending in
// _data, once per row.
class TestApiModeration : public BackendTestCase {
    Q_OBJECT

private Q_SLOTS:
    void requests_data()
    {
        // The columns have to exist before the first newRow(), and the values streamed into each
        // row must follow their order and types.
        ApiTable::requestColumns();
        // The table entry passes only the token, so limit=200 has to come from the call itself.
        // The same goes for status=pending and for limit=150&hours=2 below.
        QTest::newRow("pending") << "pending" << QByteArray("limit=200") << kTrimmed
                                 << QByteArray();
        QTest::newRow("approve, reason and partner flag")
            << "approve" << QByteArray() << kJson + kTrimmed
            << QByteArray(
                   R"({"incident_id":12,"action":"approve","reason":"dup","post_to_ondrel":0})");
        QTest::newRow("reject without options")
            << "approvePlain" << QByteArray() << kJson + kTrimmed
            << QByteArray(R"({"incident_id":12,"action":"reject"})");
        QTest::newRow("lock acquire")
            << "lock" << QByteArray() << kJson + kTrimmed
            << QByteArray(R"({"incident_id":12,"action":"acquire","ttl_seconds":180})");
        QTest::newRow("lock status, no ttl")
            << "lockStatus" << QByteArray() << kJson + kTrimmed
            << QByteArray(R"({"incident_id":12,"action":"status"})");
        // The query carries tok-abcdef next to kTrimmed here, while the transcript rows pair the
        // same query text with kStripped. The form of the token in the query does not follow the
        // third column.
        QTest::newRow("photos") << "photos" << QByteArray("token=tok-abcdef") << kTrimmed
                                << QByteArray();
        QTest::newRow("photo reject")
            << "photoReject" << QByteArray("token=tok-abcdef") << kJson + kTrimmed
            << QByteArray(R"({"photo_id":4,"action":"reject","post_to_facebook":false})");
        QTest::newRow("photo approve")
            << "photoApprove" << QByteArray("token=tok-abcdef") << kJson + kTrimmed
            << QByteArray(
                   R"({"photo_id":4,"action":"approve","post_to_facebook":true,"incident_id":12,"reason":"ok"})");
        QTest::newRow("audio") << "audio" << QByteArray("status=pending&token=tok-abcdef")
                               << kTrimmed << QByteArray();
        QTest::newRow("audio action")
            << "audioAction" << QByteArray("token=tok-abcdef") << kJson + kTrimmed
            << QByteArray(R"({"approval_id":3,"action":"approve","candidate_id":8})");
        QTest::newRow("transcripts")
            << "transcripts" << QByteArray("limit=150&hours=2&token=tok-abcdef") << kStripped
            << QByteArray();
        QTest::newRow("transcript save")
            << "transcriptSave" << QByteArray("token=tok-abcdef") << kJson + kStripped
            << QByteArray(R"({"call_id":5,"text":"Engine 1 on scene"})");
    }
    void requests()
    {
        // Each row gets the same successful reply, so only the request differs between rows.
        ApiTable::checkRequest(m_backend, ops(), Json{{"success", true}},
                               QStringLiteral(R"({"success":true})"));
    }

    void outcomes_data()
    {
        ApiTable::outcomeColumns();
        // The string "yes" counts as success, not just the boolean true, and the reply comes back
        // unchanged.
        QTest::newRow("pending: yes")
            << "pending" << 200 << QByteArray(R"({"success":"yes","incidents":[]})")
            << R"({"success":"yes","incidents":[]})";
        // An explicit false success wins over a true ok. The body has no error text, so the call's
        // own fallback sentence is expected.
        QTest::newRow("pending: ok ignored after false")
            << "pending" << 200 << QByteArray(R"({"success":false,"ok":true})")
            << "Exception: Pending approvals failed.";
        // The status is reported ahead of the body: HTML with a 500 gives the status sentence, not
        // the non-JSON one.
        QTest::newRow("pending: html 500")
            << "pending" << 500 << QByteArray("<html>")
            << "Exception: The server answered 500 (Internal Server Error).";
        // The trailing space is part of the expected text; the empty body leaves nothing after it.
        QTest::newRow("pending: empty 200") << "pending" << 200 << QByteArray()
                                            << "Exception: Pending approvals returned non-JSON: ";
        // A 201 fails here even though the body says success, unlike the transcripts row below,
        // which accepts it.
        QTest::newRow("approve: 201 refused")
            << "approve" << 201 << QByteArray(R"({"success":true})")
            << R"(Exception: The server answered 201 (Created).)";
        // An array is valid JSON, so this reaches the shape check instead of the non-JSON message.
        QTest::newRow("approve: shape") << "approve" << 200 << QByteArray("[]")
                                        << "Exception: Unexpected approval-action JSON shape.";
        // An error text in the reply replaces the fallback sentence, which the next row gets with
        // a numeric 0 and no error.
        QTest::newRow("lock: error")
            << "lock" << 200 << QByteArray(R"({"success":false,"error":"Held by Ann"})")
            << "Exception: Held by Ann";
        QTest::newRow("lock: fallback") << "lock" << 200 << QByteArray(R"({"success":0})")
                                        << "Exception: Approval lock failed.";
        // A missing success field is a failure too, not a silent pass.
        QTest::newRow("photos: fallback")
            << "photos" << 200 << QByteArray("{}") << "Exception: Photo approvals failed.";
        QTest::newRow("photo action: fallback") << "photoApprove" << 200 << QByteArray("{}")
                                                << "Exception: Photo approval action failed.";
        QTest::newRow("audio: 403") << "audio" << 403 << QByteArray(R"({"message":"Level 4 only"})")
                                    << "Exception: Level 4 only";
        QTest::newRow("audio action: fallback")
            << "audioAction" << 200 << QByteArray(R"({"ok":false})")
            << "Exception: Audio approval action failed.";
        // The stray "x " before the object is skipped and only the object is returned.
        QTest::newRow("transcripts: 201 accepted, lenient")
            << "transcripts" << 201 << QByteArray(R"(x {"success":"yes"})")
            << R"({"success":"yes"})";
        QTest::newRow("transcripts: ok alone fails")
            << "transcripts" << 200 << QByteArray(R"({"ok":true})")
            << "Exception: Unable to load transcription review.";
        // Unlike the pending call, this message ends without quoting the body.
        QTest::newRow("transcripts: non-JSON, no body")
            << "transcripts" << 200 << QByteArray("<html>")
            << "Exception: Transcription review returned non-JSON.";
        QTest::newRow("transcripts: shape")
            << "transcripts" << 200 << QByteArray("[]")
            << "Exception: Unexpected transcription review JSON shape.";
        QTest::newRow("transcripts: 500")
            << "transcripts" << 500 << QByteArray(R"({"error":"db"})") << "Exception: db";
        QTest::newRow("save: fallback")
            << "transcriptSave" << 200 << QByteArray(R"({"success":false})")
            << "Exception: Unable to save review.";
        QTest::newRow("save: non-JSON")
            << "transcriptSave" << 200 << QByteArray("")
            << "Exception: Transcription review save returned non-JSON.";
        // A bare 1 parses as JSON, so it fails on shape, whereas the empty body above fails as
        // non-JSON.
        QTest::newRow("save: shape")
            << "transcriptSave" << 200 << QByteArray("1")
            << "Exception: Unexpected transcription review save JSON shape.";
    }
    // Every call of this table, out of service, fails in a sentence.
    void outagesReadAsSentences_data() { ApiTable::outageRows(); }
    // Takes the whole table rather than rows, so a new entry in ops() is covered without further
    // work.
    void outagesReadAsSentences() { ApiTable::checkOutages(m_backend, ops()); }
    void outcomes() { ApiTable::checkOutcome(m_backend, ops()); }

    void checksInOrderSendNothing_data()
    {
        // The number selects a case in the switch of checksInOrderSendNothing(), so a new row
        // needs a case with the same number.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("expected");
        QTest::newRow("token before id and action") << 0 << "Exception: Missing token.";
        QTest::newRow("id before action") << 1 << "Exception: Missing incident id.";
        QTest::newRow("approved is no action") << 2 << "Exception: Invalid action.";
        QTest::newRow("lock has its own actions") << 3 << "Exception: Invalid action.";
        QTest::newRow("photo id") << 4 << "Exception: Missing photo id.";
        QTest::newRow("approval id") << 5 << "Exception: Missing approval id.";
        QTest::newRow("transcripts token") << 6 << "Exception: Missing user token.";
        QTest::newRow("lock id") << 7 << "Exception: Missing incident id.";
    }
    void checksInOrderSendNothing()
    {
        QFETCH(int, which);
        QFETCH(QString, expected);
        std::optional<QString> failure;
        switch (which) {
        case 0:
            // Token, id and action are all bad, so the expected "Missing token." shows that the
            // token is checked first.
            failure = failureOf(
                Api::incidentApprovalAction(QStringLiteral("x"), 0, QStringLiteral("  ")));
            break;
        case 1:
            // With the token good, id 0 and action "x" are still wrong, and the id must be the one
            // reported.
            failure = failureOf(Api::incidentApprovalAction(QStringLiteral("x"), 0, kTok));
            break;
        case 2:
            // Only the action is wrong now; a near miss such as "approved" must not pass for
            // "approve".
            failure = failureOf(Api::incidentApprovalAction(QStringLiteral("approved"), 1, kTok));
            break;
        case 3:
            // "approve" is valid for the approval action but not for the lock.
            failure = failureOf(Api::incidentApprovalLock(QStringLiteral("approve"), 1, kTok));
            break;
        case 4:
            // The incident id is a valid 1, so the failure can only come from photo id 0.
            failure = failureOf(Api::photoApprovalAction(QStringLiteral("approve"), 1, 0, false,
                                                         std::nullopt, kTok));
            break;
        case 5:
            failure = failureOf(Api::incidentAudioApprovalAction(QStringLiteral("reject"), 0,
                                                                 std::nullopt, std::nullopt, kTok));
            break;
        case 6:
            // Spaces and a tab alone count as no token, and this call words it as "user token".
            failure = failureOf(Api::transcriptionReviewList(QStringLiteral(" \t ")));
            break;
        case 7:
            // A negative id is treated as missing, just like 0.
            failure = failureOf(Api::incidentApprovalLock(QStringLiteral("status"), -1, kTok));
            break;
        }
        // If the call does not fail, the empty string stands in; no row expects that, so an
        // unexpected success fails the comparison.
        QCOMPARE(failure.value_or(QString()), expected);
        // The right message alone would not prove that the check ran before sending; the empty
        // request log does. It must hold nothing from earlier rows.
        QVERIFY(m_backend.requests().isEmpty());
    }
};

// Creates a QCoreApplication, which gives the network calls an event loop without a display. The
// moc include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestApiModeration)
#include "test_api_moderation.moc"
