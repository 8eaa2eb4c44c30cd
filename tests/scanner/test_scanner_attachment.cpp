// Scanner calls attached to incidents: the payload keys and their reading back from a draft,
// and the two requests to the main backend (fake backend over loopback).
#include "backend/api_error.h"
#include "scanner/scanner_api.h"
#include "scanner/scanner_attachment.h"
#include "support/await.h"
#include "support/backend_test_case.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString testKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");

// The comparison is on serialized text, so key order counts as well as content: a payload with the
// same keys in another order fails. It also tells the number 4021 from the text "4021".
QString dumped(const Json& json)
{
    return QString::fromStdString(json.dump());
}

// Turns a task into one comparable string: "ok" when it finishes, otherwise the full text of its
// exception. The task's result is dropped, so tests that need the value await it themselves.
template <typename T> QString outcome(QCoro::Task<T>&& task)
{
    try {
        awaitTask(std::move(task));
        return QStringLiteral("ok");
    } catch (const std::exception& e) {
        return fullText(e);
    }
}

// Folds the fields the draft rows care about into one line, with "-" for a field that is absent. A
// field that is present but empty shows as nothing after the equals sign, so the two cases stay
// distinct.
QString summary(const std::optional<ScannerCall>& c)
{
    if (!c) {
        return QStringLiteral("<none>");
    }
    auto t = [](const std::optional<QString>& v) { return v.value_or(QStringLiteral("-")); };
    // The last three texts go through a single arg() call, which replaces them in one pass.
    // Chained one by one, an address holding something like "%4" would have its own text replaced
    // by the next value.
    return QStringLiteral("id=%1 asset=%2 url=%3 channel=%4 started=%5")
        .arg(c->callId)
        .arg(c->assetId ? QString::number(*c->assetId) : QStringLiteral("-"))
        .arg(t(c->audioUrl), t(c->channelName), t(c->startedAt));
}

ScannerCall fullCall()
{
    // The values are untidy on purpose. The channel name decodes to "//Butler Fire Dispatch " and
    // is expected back as "Butler Fire Dispatch"; the address has blanks around it that must go;
    // radio_id is a number here but is written out as the text "700123".
    return ScannerCall::fromJson(Json::parse(R"({
        "id": 4021, "asset_id": 12, "channel_id": 31, "talkgroup_name": "\/\/Butler Fire Dispatch ",
        "talkgroup_label": "Fire Tac 2", "county_name": "butler", "summary": "Structure fire, Main St",
        "radio_alias": "Engine 21", "radio_id": 700123, "talkgroup_id": "4512",
        "started_at": "2026-03-14 10:00:05", "audio_url": " /audio/4021.mp3 ", "tones_detected": true})"));
}
} // namespace

class TestScannerAttachment : public BackendTestCase {
    Q_OBJECT

private Q_SLOTS:
    // ---- payload keys ----

    void payload_data()
    {
        QTest::addColumn<bool>("withCall");
        QTest::addColumn<QString>("resolved"); // "<none>": not given
        QTest::addColumn<bool>("explicitRemoval");
        QTest::addColumn<QString>("expected");
        // Without a call, explicitRemoval alone decides the result: false gives an empty object,
        // so merging it changes nothing, while true gives the empty and zero values that overwrite
        // what a draft already holds.
        QTest::newRow("submission without a call adds nothing")
            << false << "<none>" << false << "{}";
        QTest::newRow("draft without a call clears a stored one")
            << false << "<none>" << true
            << R"({"scanner_audio_url":"","scanner_call_id":0,"scanner_asset_id":0})";
        // The given address replaces the call's own /audio/4021.mp3 under both address keys, with
        // its outer blanks trimmed and its query kept. explicitRemoval is true here and false in
        // the next row, yet the same keys come out: the flag has no effect once there is a call.
        QTest::newRow("resolved address wins, every key in order")
            << true << " /clips/x.mp3?api_key=k " << true
            << R"({"audio_url":"/clips/x.mp3?api_key=k","scanner_audio_url":"/clips/x.mp3?api_key=k",)"
               R"("scanner_call_id":4021,"call_id":4021,"scanner_asset_id":12,"scanner_audio_label":"Butler Fire Dispatch",)"
               R"("scanner_audio_source":"scanner","scanner_audio_started_at":"2026-03-14 10:00:05","talkgroup_id":"4512",)"
               R"("talkgroup_label":"Fire Tac 2","radio_alias":"Engine 21","radio_id":"700123","summary":"Structure fire, Main St"})";
        QTest::newRow("the call's own address when none is resolved")
            << true << "<none>" << false
            << R"({"audio_url":"/audio/4021.mp3","scanner_audio_url":"/audio/4021.mp3",)"
               R"("scanner_call_id":4021,"call_id":4021,"scanner_asset_id":12,"scanner_audio_label":"Butler Fire Dispatch",)"
               R"("scanner_audio_source":"scanner","scanner_audio_started_at":"2026-03-14 10:00:05","talkgroup_id":"4512",)"
               R"("talkgroup_label":"Fire Tac 2","radio_alias":"Engine 21","radio_id":"700123","summary":"Structure fire, Main St"})";
    }
    void payload()
    {
        QFETCH(bool, withCall);
        QFETCH(QString, resolved);
        QFETCH(bool, explicitRemoval);
        QFETCH(QString, expected);
        const auto call = withCall ? std::optional<ScannerCall>(fullCall()) : std::nullopt;
        // The marker becomes nullopt, which lets the function fall back to the call's own address.
        const auto address =
            resolved == u"<none>" ? std::nullopt : std::optional<QString>(resolved);
        QCOMPARE(dumped(scannerAttachmentPayload(call, address, explicitRemoval)), expected);
    }

    // Shows which keys depend on data. With only an id set, audio_url and scanner_asset_id are
    // left out, scanner_audio_url stays as empty text, the label falls back to "Unknown Channel"
    // and the remaining unknown values are written as null.
    void payloadOfABareCall()
    {
        ScannerCall bare;
        bare.callId = 9;
        QCOMPARE(
            dumped(scannerAttachmentPayload(bare)),
            QStringLiteral(
                R"({"scanner_audio_url":"","scanner_call_id":9,"call_id":9,)"
                R"("scanner_audio_label":"Unknown Channel","scanner_audio_source":"scanner",)"
                R"("scanner_audio_started_at":null,"talkgroup_id":null,"talkgroup_label":null,)"
                R"("radio_alias":null,"radio_id":null,"summary":null})"));
    }

    void payloadReadsBackFromADraft()
    {
        const auto original = fullCall();
        const auto resolved = ScannerApi::resolveAudioUri(original.audioUrl);
        QVERIFY(resolved);
        Json draft = Json::parse(R"({"title":"Structure fire","county":"Warren"})");
        // update() overwrites keys of the same name and leaves the others, so title and county
        // survive next to the attachment keys.
        draft.update(scannerAttachmentPayload(original, resolved, true));
        const auto back = scannerAttachmentFromDraft(draft);
        QVERIFY(back);
        QCOMPARE(back->callId, original.callId);
        QCOMPARE(back->assetId, original.assetId);
        // The draft holds the resolved address, not the call's relative one. That is why the last
        // comparison of this test can pass nullopt for the copy and still get the same text as the
        // original with its resolved address.
        QCOMPARE(back->audioUrl, resolved);
        QCOMPARE(back->startedAt, original.startedAt);
        QCOMPARE(back->talkgroupId, original.talkgroupId);
        QCOMPARE(back->talkgroupLabel, original.talkgroupLabel);
        QCOMPARE(back->radioAlias, original.radioAlias);
        QCOMPARE(back->radioId, original.radioId);
        QCOMPARE(back->summary, original.summary);
        // The payload stores the tidied label only, so it returns as channelName and the raw name
        // "//Butler Fire Dispatch " is not recovered.
        QCOMPARE(back->channelName, std::optional<QString>(original.resolvedChannelName()));
        QCOMPARE(back->resolvedChannelName(), original.resolvedChannelName());
        // The payload has no key for these four fields, so they cannot come back from a draft.
        QVERIFY(!back->channelId);
        QVERIFY(!back->talkgroupName);
        QVERIFY(!back->channelDisplayName);
        QVERIFY(!back->tonesDetected);
        // The draft's own county key is read as the call's county: the record reads what it knows.
        QCOMPARE(back->countyName, std::optional<QString>(QStringLiteral("Warren")));
        // And written again, the same keys come out.
        QCOMPARE(dumped(scannerAttachmentPayload(back, std::nullopt)),
                 dumped(scannerAttachmentPayload(original, resolved)));
    }

    void fromDraft_data()
    {
        QTest::addColumn<QByteArray>("draft");
        QTest::addColumn<QString>("expected");
        // An address alone is enough to make a call; its id is then 0.
        QTest::newRow("only an address") << QByteArray(R"({"audio_url":" https:\/\/h/x.mp3 "})")
                                         << "id=0 asset=- url=https://h/x.mp3 channel=- started=-";
        QTest::newRow("only a call id")
            << QByteArray(R"({"scanner_call_id":55})") << "id=55 asset=- url=- channel=- started=-";
        QTest::newRow("call id under its second key, as text")
            << QByteArray(R"({"call_id":"56"})") << "id=56 asset=- url=- channel=- started=-";
        // An id of 0 counts as no id, and with no address either there is no call at all.
        QTest::newRow("neither") << QByteArray(R"({"title":"x","scanner_call_id":0})") << "<none>";
        QTest::newRow("id text with a blank in front is no id")
            << QByteArray(R"({"scanner_call_id":" 55"})") << "<none>";
        // The unusable id does not spoil the draft: the address still yields a call, with id 0.
        QTest::newRow("blank id, with an address")
            << QByteArray(R"({"scanner_call_id":" 55","scanner_audio_url":"/a.mp3"})")
            << "id=0 asset=- url=/a.mp3 channel=- started=-";
        // Null is treated as absent, so the next address key is tried. The following row is the
        // counterpart: empty text is a value, so audio_url is not consulted, and the call exists
        // only through its id 3.
        QTest::newRow("null address falls through to audio_url")
            << QByteArray(R"({"scanner_audio_url":null,"audio_url":"/b.mp3"})")
            << "id=0 asset=- url=/b.mp3 channel=- started=-";
        QTest::newRow("empty address stops the search")
            << QByteArray(R"({"scanner_audio_url":"","audio_url":"/b.mp3","scanner_call_id":3})")
            << "id=3 asset=- url=- channel=- started=-";
        QTest::newRow("label from audio_label, asset and start kept")
            << QByteArray(R"({"scanner_call_id":8,"audio_label":"Tac 1","scanner_asset_id":"12",)"
                          R"("scanner_audio_started_at":"2026-03-14 10:00:05"})")
            << "id=8 asset=12 url=- channel=Tac 1 started=2026-03-14 10:00:05";
    }
    void fromDraft()
    {
        QFETCH(QByteArray, draft);
        QFETCH(QString, expected);
        QCOMPARE(summary(scannerAttachmentFromDraft(Json::parse(draft.constData()))), expected);
    }

    // ---- recordings for the submit screen's picker ----

    void fetchAttachmentCalls_data()
    {
        QTest::addColumn<QString>("county");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("rawQuery");
        QTest::addColumn<QString>("expected");
        // A county of blanks sends no query at all. The list entry "x" is not an object and is
        // skipped without failing the calls around it.
        QTest::newRow("blank county, list of calls")
            << "  " << 200
            << QByteArray(
                   R"({"success":true,"calls":[{"id":1},"x",{"id":2,"audio_url":"/a.mp3"}]})")
            << QByteArray() << "1,2";
        // The blank inside the name is sent as "+", while the outer ones are trimmed. "calls"
        // being an object instead of a list gives an empty result, not an error.
        QTest::newRow("county trimmed into the query")
            << " Butler County " << 200 << QByteArray(R"({"success":true,"calls":{}})")
            << QByteArray("county=Butler+County") << "";
        // Only a JSON true counts as success. The status appears in the sentence even when it is
        // 200, because the same sentence serves the refused body, the refused status and the reply
        // that is a list.
        QTest::newRow("success 1 is not the boolean")
            << "" << 200 << QByteArray(R"({"success":1,"calls":[]})") << QByteArray()
            << "Exception: Unable to load dispatch recordings (200).";
        QTest::newRow("other status")
            << "" << 503 << QByteArray(R"({"success":true,"calls":[]})") << QByteArray()
            << "Exception: Unable to load dispatch recordings (503).";
        QTest::newRow("a list") << "" << 200 << QByteArray("[]") << QByteArray()
                                << "Exception: Unable to load dispatch recordings (200).";
    }
    void fetchAttachmentCalls()
    {
        QFETCH(QString, county);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, rawQuery);
        QFETCH(QString, expected);
        m_backend.on("GET", QStringLiteral("/v2/incident_audio_calls.php"),
                     ScriptedReply::text(body, status, "application/json"));
        QString result;
        try {
            QStringList ids;
            // The token is passed with blanks around it; the header checks below expect it trimmed
            // in both headers.
            for (const auto& c :
                 awaitTask(ScannerApi::fetchAttachmentCalls(county, QStringLiteral(" tok-1 ")))) {
                ids << QString::number(c.callId);
            }
            result = ids.join(QLatin1Char(','));
        } catch (const std::exception& e) {
            result = fullText(e);
        }
        QCOMPARE(result, expected);
        // These checks run for the failing rows too, since the request has gone out before the
        // reply is judged.
        const auto r = m_backend.last();
        QCOMPARE(r.rawQuery, rawQuery);
        QCOMPARE(r.header("Accept"), QByteArray("application/json"));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(r.header("X-Auth-Token"), QByteArray("tok-1"));
    }

    void fetchAttachmentCallsFailures()
    {
        // A token of blanks is refused before anything is sent, which the empty request list
        // confirms.
        QCOMPARE(outcome(ScannerApi::fetchAttachmentCalls(std::nullopt, QStringLiteral("  "))),
                 u"Exception: Please sign in to choose dispatch audio.");
        QVERIFY(m_backend.requests().isEmpty());
        // A reply that is no JSON reads as a sentence; its text is kept for the log only, and
        // it is an answer that arrived, not a connection that failed.
        const auto unreadable = [this](const QByteArray& body) -> QString {
            m_backend.on("GET", QStringLiteral("/v2/incident_audio_calls.php"),
                         ScriptedReply::text(body, 200));
            try {
                awaitTask(ScannerApi::fetchAttachmentCalls(std::nullopt, QStringLiteral("tok")));
            } catch (const UnreadableReplyError& e) {
                // Joins the sentence meant for display and the full text, so one comparison covers
                // both. Any other exception type comes back with "other: " in front and fails the
                // comparison.
                return displayText(e) + u" | "_s + fullText(e);
            } catch (const std::exception& e) {
                return u"other: "_s + fullText(e);
            }
            return u"ok"_s;
        };
        QCOMPARE(unreadable("<html>busy</html>"),
                 u"The server's answer could not be read. | Exception: Dispatch audio returned "
                 u"non-JSON: <html>busy</html>"_s);
        // Nesting past the reader's depth limit is refused like any other unreadable reply.
        const auto deepText = unreadable(QByteArray(300, '[') + QByteArray(300, ']'));
        // The 300 opening and 300 closing brackets balance, so the body is well-formed and only
        // its depth gets it refused. Only the start of the message is compared.
        QVERIFY2(deepText.startsWith(u"The server's answer could not be read. | Exception: "
                                     u"Dispatch audio returned non-JSON: [[["_s),
                 qPrintable(deepText));
    }

    // ---- attaching a call to an incident ----

    void attachSendsTheBody()
    {
        m_backend.onJson("POST", QStringLiteral("/v2/incident_update.php"),
                         Json{{"success", true}});
        QCOMPARE(
            outcome(ScannerApi::attachCallToIncident(fullCall(), 3051, QStringLiteral(" tok-1 "))),
            u"ok");
        const auto r = m_backend.last();
        QCOMPARE(r.path, QStringLiteral("/v2/incident_update.php"));
        // The request's own headers in the order sent (the transport's are left out): Accept
        // first, as on every other request.
        HttpHeaders own;
        for (const auto& header : r.headers) {
            for (const QByteArray name :
                 {"Accept", "Content-Type", "Authorization", "X-Auth-Token"}) {
                // Names match in any letter case and are stored in the spelling of the list above,
                // so the comparison covers order and values but not the case used on the wire. A
                // header sent twice would be collected twice and fail.
                if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
                    own.append({name, header.second});
                }
            }
        }
        QCOMPARE(own, (HttpHeaders{{"Accept", "application/json"},
                                   {"Content-Type", "application/json; charset=utf-8"},
                                   {"Authorization", "Bearer tok-1"},
                                   {"X-Auth-Token", "tok-1"}}));
        // The call's relative path is expected on the backend's origin with the key added as a
        // query.
        const auto address =
            m_backend.origin() + QStringLiteral("/audio/4021.mp3?api_key=") + testKey;
        // The single arg() fills both places marked %1. This body is not the draft payload: "id"
        // is the incident (3051) and "call_id" the call (4021), there is no asset id, talkgroup
        // label or summary, and the two posting flags are added.
        QCOMPARE(
            QString::fromUtf8(r.body),
            QStringLiteral(
                R"({"id":3051,"audio_url":"%1","scanner_audio_url":"%1",)"
                R"("scanner_audio_label":"Butler Fire Dispatch","scanner_audio_source":"scanner",)"
                R"("scanner_audio_started_at":"2026-03-14 10:00:05","talkgroup_id":"4512",)"
                R"("radio_alias":"Engine 21","radio_id":"700123","call_id":4021,)"
                R"("post_to_facebook":1,"post_to_social":1})")
                .arg(address));
    }

    void attachChecksBeforeSending()
    {
        // Each refusal must come before any request: first a blank token, then an address made
        // only of blanks. The request list is checked once, after both.
        QCOMPARE(outcome(ScannerApi::attachCallToIncident(fullCall(), 1, QStringLiteral("  "))),
                 u"Exception: Missing user token for audio attach.");
        ScannerCall silent = fullCall();
        silent.audioUrl = QStringLiteral("   ");
        QCOMPARE(outcome(ScannerApi::attachCallToIncident(silent, 1, QStringLiteral("tok"))),
                 u"Exception: Unable to resolve the scanner audio URL for this clip.");
        QVERIFY(m_backend.requests().isEmpty());
    }

    void attachReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // A missing "success" passes. Only the boolean false refuses a 2xx reply, so the text
        // "false" in the next row passes as well.
        QTest::newRow("200 without success") << 200 << QByteArray(R"({"id":3})") << "ok";
        QTest::newRow("201 with success text false")
            << 201 << QByteArray(R"({"success":"false"})") << "ok";
        QTest::newRow("200 success false")
            << 200 << QByteArray(R"({"success":false,"error":"Locked"})") << "Exception: Locked";
        // "message" is preferred to "error". With neither present, as in the next row, a fixed
        // sentence is used.
        QTest::newRow("500 message first")
            << 500 << QByteArray(R"({"message":"Too big","error":"x"})") << "Exception: Too big";
        QTest::newRow("500 nothing said") << 500 << QByteArray("{}") << "Exception: Attach failed.";
        // The incident update can succeed while the audio part fails, so this nested text is
        // looked at even when "success" is true. It is trimmed before being quoted.
        QTest::newRow("attachment error even with 200")
            << 200
            << QByteArray(R"({"success":true,"social":{"audio_attachment_error":" too long "}})")
            << "Exception: Audio attachment failed: too long";
        // The body is quoted untrimmed, blanks and line break included. An HTML page, as in the
        // next row, is not quoted; the status is named instead.
        QTest::newRow("not JSON, whole body")
            << 502 << QByteArray(" oops \n") << "Exception: Attach returned non-JSON:  oops \n";
        QTest::newRow("a proxy's error page")
            << 503 << QByteArray("<html><body>Service Unavailable</body></html>")
            << "Exception: The server answered 503 (Service Unavailable).";
        QTest::newRow("not an object")
            << 200 << QByteArray("[1]") << "Exception: Unexpected attach response.";
        // Works only because attachReplies() sends this very token: the text to mask is the token
        // of the request itself.
        QTest::newRow("token echoed back is masked")
            << 403 << QByteArray(R"({"message":"token tok-secret-1 expired"})")
            << "Exception: token [redacted] expired";
    }
    void attachReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_backend.on("POST", QStringLiteral("/v2/incident_update.php"),
                     ScriptedReply::text(body, status, "application/json"));
        QCOMPARE(outcome(ScannerApi::attachCallToIncident(fullCall(), 7,
                                                          QStringLiteral("tok-secret-1"))),
                 expected);
        // Holds for the 5xx rows as well, so a failed attach is reported after a single POST.
        QCOMPARE(m_backend.requests().size(), 1); // never retried
    }

    // The key belongs only to addresses on the backend's own origin. An absolute address elsewhere
    // must be sent unchanged.
    void attachAddressOnAnotherHostCarriesNoKey()
    {
        m_backend.onJson("POST", QStringLiteral("/v2/incident_update.php"),
                         Json{{"success", true}});
        auto call = fullCall();
        call.audioUrl = QStringLiteral("https://media.example.org/clips/4021.mp3");
        QCOMPARE(outcome(ScannerApi::attachCallToIncident(call, 7, QStringLiteral("tok"))), u"ok");
        const auto body = m_backend.last().json();
        QCOMPARE(body["audio_url"].get<std::string>(),
                 std::string("https://media.example.org/clips/4021.mp3"));
        // Searches the whole body, so the key would be noticed under scanner_audio_url or any
        // other field too.
        QVERIFY(!QString::fromUtf8(m_backend.last().body).contains(testKey));
    }
};

// Runs the tests under a QCoreApplication, which gives the awaited network calls an event loop
// without needing a display. The .moc include is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestScannerAttachment)
#include "test_scanner_attachment.moc"
