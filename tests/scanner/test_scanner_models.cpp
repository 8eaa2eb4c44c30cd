// The scanner records read leniently from the service's JSON, and the texts derived from them.
#include "scanner/scanner_models.h"

#include <QTest>

namespace {
Json parsed(const char* text)
{
    return Json::parse(text);
}

// An empty optional gets a marker text, so that the table rows can expect a missing value as
// plainly as a present one, and an optional holding an empty text still looks different from none.
QString shown(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("<none>");
}

QString shown(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QStringLiteral("<none>");
}

// A plain integer passed to shown() would also land here, because a conversion to bool ranks
// before one to an optional. It would then print "true" for 17, which is why callField() turns
// callId into text with QString::number instead.
QString shown(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// One field of a call by its name, as text.
QString callField(const ScannerCall& c, const QString& name)
{
    if (name == u"callId")
        return QString::number(c.callId);
    if (name == u"assetId")
        return shown(c.assetId);
    if (name == u"channelId")
        return shown(c.channelId);
    if (name == u"channelName")
        return shown(c.channelName);
    if (name == u"talkgroupId")
        return shown(c.talkgroupId);
    if (name == u"radioId")
        return shown(c.radioId);
    if (name == u"summary")
        return shown(c.summary);
    if (name == u"startedAt")
        return shown(c.startedAt);
    if (name == u"audioAvailable")
        return shown(c.audioAvailable);
    if (name == u"tonesDetected")
        return shown(c.tonesDetected);
    if (name == u"resolvedChannelName")
        return c.resolvedChannelName();
    if (name == u"secondaryChannelLabel")
        return shown(c.secondaryChannelLabel());
    if (name == u"resolvedCountyName")
        return shown(c.resolvedCountyName());
    // No row expects this text, so a misspelt field name in a table fails its row instead of
    // passing unnoticed.
    return QStringLiteral("<unknown field>");
}
} // namespace

// Most tests are tables: a row holds JSON text, the name of a derived value and the text expected
// for it, and the test body reads the JSON through a record's fromJson and compares. The queue,
// channel and fallback tests instead read one larger object and check many fields of it, mixing
// both key spellings and value types on purpose. Rows that look alike usually differ in a single
// rule, so change one only together with its neighbours.
class TestScannerModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A new row for a field that callField() doesn't know needs a branch there first.
    void callFields_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("id as text") << QByteArray(R"({"id":"17"})") << "callId"
                                    << "17";
        // A null counts as an absent key, so the search goes on to call_id and finds 9.
        QTest::newRow("id from the second key when the first is null")
            << QByteArray(R"({"id":null,"call_id":9})") << "callId"
            << "9";
        // Real numbers are refused even when they are whole: 12.0 becomes 0, not 12.
        QTest::newRow("id of a real number is 0") << QByteArray(R"({"id":12.0})") << "callId"
                                                  << "0";
        QTest::newRow("id of words is 0") << QByteArray(R"({"id":"abc"})") << "callId"
                                          << "0";
        QTest::newRow("nulls fall through to the label")
            << QByteArray(R"({"channel_name":null,"channel":null,"label":"County EMS"})")
            << "channelName"
            << "County EMS";
        // Only null or a missing key moves the search on. Here the first key holds a text, so it
        // is taken, trimmed to nothing and reported as none, although label has a usable name.
        QTest::newRow("a blank earlier key stops the search")
            << QByteArray(R"({"channel_name":"  ","label":"County EMS"})") << "channelName"
            << "<none>";
        // Optional ids must be positive. Zero and negative numbers become none, whereas an
        // unusable callId becomes 0.
        QTest::newRow("asset id 0 is none") << QByteArray(R"({"asset_id":0})") << "assetId"
                                            << "<none>";
        QTest::newRow("asset id text -3 is none") << QByteArray(R"({"asset_id":"-3"})") << "assetId"
                                                  << "<none>";
        QTest::newRow("asset id text 12") << QByteArray(R"({"asset_id":" 12 "})") << "assetId"
                                          << "12";
        QTest::newRow("asset id under its second key")
            << QByteArray(R"({"scanner_asset_id":4})") << "assetId"
            << "4";
        // The text must be a whole number; 12.5 is neither cut to 12 nor rounded.
        QTest::newRow("channel id 12.5 is none")
            << QByteArray(R"({"channel_id":"12.5"})") << "channelId"
            << "<none>";
        // Talkgroup and radio ids are kept as texts, so a JSON number is written out in digits
        // rather than dropped.
        QTest::newRow("numeric talkgroup kept as text")
            << QByteArray(R"({"talkgroup_id":4512})") << "talkgroupId"
            << "4512";
        QTest::newRow("numeric radio id kept as text")
            << QByteArray(R"({"radioId":700123})") << "radioId"
            << "700123";
        QTest::newRow("summary from details")
            << QByteArray(R"({"details":" Structure fire "})") << "summary"
            << "Structure fire";
        // The start time keeps the service's own spelling, blank between date and time included.
        // It is interpreted only when localStartedTime() is asked for.
        QTest::newRow("start text unconverted")
            << QByteArray(R"({"time":"2026-03-14 14:03:07"})") << "startedAt"
            << "2026-03-14 14:03:07";
        // The flag and the address are alternatives: "no" alone would give false, but a call with
        // an audio address counts as having audio.
        QTest::newRow("audio flag no, but an address")
            << QByteArray(R"({"audio_available":"no","audio_url":"/a.mp3"})") << "audioAvailable"
            << "true";
        QTest::newRow("audio flag YES")
            << QByteArray(R"({"audio_available":"YES"})") << "audioAvailable"
            << "true";
        // A number is not true merely for being nonzero: 2 gives false, while 1 in the next row
        // gives true.
        QTest::newRow("audio flag 2 without address")
            << QByteArray(R"({"audio_available":2})") << "audioAvailable"
            << "false";
        QTest::newRow("tones flag number 1")
            << QByteArray(R"({"tonesDetected":1})") << "tonesDetected"
            << "true";
        QTest::newRow("tones flag absent") << QByteArray(R"({})") << "tonesDetected"
                                           << "false";
    }
    void callFields()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        // The parser gets a bare pointer, which works because the QByteArray ends its data with a
        // null character.
        QCOMPARE(callField(ScannerCall::fromJson(parsed(json.constData())), field), expected);
    }

    void callTexts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // The raw string hands the backslashes on to the JSON parser, which reads each \/ as a
        // plain slash. The name is thus "//North Fire " before its slashes and outer blanks go.
        QTest::newRow("name without slashes and blanks")
            << QByteArray(R"({"channel_display_name":"\/\/North Fire "})") << "resolvedChannelName"
            << "North Fire";
        QTest::newRow("talkgroup name first")
            << QByteArray(R"({"talkgroup_name":"TG 1","channel_name":"Ch"})")
            << "resolvedChannelName"
            << "TG 1";
        QTest::newRow("no names") << QByteArray(R"({})") << "resolvedChannelName"
                                  << "Unknown Channel";
        // The secondary label is there to add something to the name. With case and punctuation set
        // aside both texts read "butler co fire", so there is nothing to add and the result is
        // none.
        QTest::newRow("label that differs only in case and punctuation")
            << QByteArray(
                   R"({"channel_name":"Butler Co. Fire","talkgroup_label":"butler co fire"})")
            << "secondaryChannelLabel"
            << "<none>";
        QTest::newRow("label that differs")
            << QByteArray(R"({"channel_name":"Butler Fire","talkgroup_label":" Tac 2 "})")
            << "secondaryChannelLabel"
            << "Tac 2";
        // A county given by its own key keeps the word County; only its case and blanks are
        // tidied. A county found inside other texts, as in the next row, is given by its bare
        // name.
        QTest::newRow("county name title-cased")
            << QByteArray(R"({"county_name":"  wARREN   county "})") << "resolvedCountyName"
            << "Warren County";
        // The channel name has no county in it, so the summary is searched as well, whatever the
        // case of its letters.
        QTest::newRow("county found in the summary")
            << QByteArray(R"({"channel_name":"Fire Dispatch","summary":"Units to CLERMONT line"})")
            << "resolvedCountyName"
            << "Clermont";
        // Butler stands first in the text, yet Hamilton is the answer: the counties are tried in a
        // fixed order and the first one found wins. Reordering them changes the result for calls
        // that name two.
        QTest::newRow("table order decides, not text order")
            << QByteArray(R"({"channel_name":"Butler Hamilton mutual aid"})")
            << "resolvedCountyName"
            << "Hamilton";
        QTest::newRow("no county word")
            << QByteArray(R"({"channel_name":"Tac 3"})") << "resolvedCountyName"
            << "<none>";
    }
    // QFETCH reads the row of the test now running, so the shared body gets the rows of
    // callTexts_data(). This works only while both tables have the same column names and types.
    void callTexts() { callFields(); }

    void localStartedTime_data()
    {
        QTest::addColumn<QString>("startedAt");
        QTest::addColumn<QString>("expected");
        // A text without a zone is taken as local time already, so these expected texts don't
        // depend on the zone of the machine.
        QTest::newRow("midnight, no zone") << "2026-03-14 00:07:00"
                                           << "12:07 AM";
        // Seconds are cut off, not rounded: 9:05:59 stays 9:05.
        QTest::newRow("morning, no hour zero") << "2026-03-14T09:05:59"
                                               << "9:05 AM";
        QTest::newRow("noon") << "2026-03-14 12:30:00"
                              << "12:30 PM";
        QTest::newRow("evening") << "2026-03-14 23:59:00"
                                 << "11:59 PM";
        // A text that can't be read as a time is still shown, trimmed, rather than lost. Only a
        // blank one, as in the next row, gives none.
        QTest::newRow("not a time") << "  soon  "
                                    << "soon";
        QTest::newRow("blank") << "   "
                               << "<none>";
    }
    void localStartedTime()
    {
        QFETCH(QString, startedAt);
        QFETCH(QString, expected);
        ScannerCall call;
        call.startedAt = startedAt;
        QCOMPARE(shown(call.localStartedTime()), expected);
    }

    void zonedTimeIsConvertedToLocal()
    {
        // The expected text is worked out from the machine's own zone, so the test holds wherever
        // it runs. On a machine set to UTC, 17:04 becomes "5:04 PM".
        const auto utc = QDateTime(QDate(2026, 3, 14), QTime(17, 4), Qt::UTC);
        const auto local = utc.toLocalTime().time();
        const int h = local.hour();
        // Twelve-hour form has no hour 0: 0 is written 12, 13 to 23 lose 12, and noon stays 12.
        // Minutes are padded to two digits, so 4 gives "04".
        const auto expected = QStringLiteral("%1:%2 %3")
                                  .arg(h == 0 ? 12 : (h > 12 ? h - 12 : h))
                                  .arg(local.minute(), 2, 10, QLatin1Char('0'))
                                  .arg(h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
        // All three texts name the same instant: 19:04 at two hours ahead of UTC is 17:04 UTC. The
        // small z must be read like the capital one.
        for (const auto& text :
             {QStringLiteral("2026-03-14T17:04:00Z"), QStringLiteral("2026-03-14T17:04:00z"),
              QStringLiteral("2026-03-14T19:04:00+02:00")}) {
            ScannerCall call;
            call.startedAt = text;
            QCOMPARE(shown(call.localStartedTime()), expected);
        }
        // Month 13 and day 45 must give no time at all, not one carried over into the following
        // year.
        QVERIFY(!ScannerText::parseScannerTimestamp(QStringLiteral("2026-13-45T10:00:00Z")));
    }

    void titleCase_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mixed case and double blank") << "nORTH  station"
                                                     << "North Station";
        // With no word to work on, the input comes back as it is; it is not collapsed to an empty
        // text.
        QTest::newRow("only blanks unchanged") << "   "
                                               << "   ";
        QTest::newRow("one word") << "preble"
                                  << "Preble";
    }
    void titleCase()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(ScannerText::titleCase(input), expected);
    }

    void serviceGroup_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("county ems 1") << QByteArray(R"({"name":"county ems 1"})") << "EMS";
        QTest::newRow("starts with ems") << QByteArray(R"({"label":"EMS North"})") << "EMS";
        // The name fits two groups. EMS is tested before Police, so "Medic" decides.
        QTest::newRow("medic before police")
            << QByteArray(R"({"agency_type":"x","name":"Medic 5 police"})") << "EMS";
        QTest::newRow("ends with pd") << QByteArray(R"({"name":"Oxford PD"})") << "Police";
        QTest::newRow("starts with pd") << QByteArray(R"({"name":"PD Main"})") << "Police";
        // The letters pd count only as a word of their own at the start or end, as in the two rows
        // above; glued to "Oxford" they don't.
        QTest::newRow("pd glued to a word") << QByteArray(R"({"name":"OxfordPD"})") << "Other";
        QTest::newRow("sheriff in group level")
            << QByteArray(R"({"name":"Ch 4","group_level_2":"County Sheriff"})") << "Police";
        QTest::newRow("fire dispatch")
            << QByteArray(R"({"name":"Main","label":"County Dispatch"})") << "Fire";
        QTest::newRow("starts with fd") << QByteArray(R"({"name":"FD 12"})") << "Fire";
        // "fd" has a rule for the start of a text, but "fire" has none, so a name that begins with
        // it falls through to Other.
        QTest::newRow("keyword at the start needs a start rule")
            << QByteArray(R"({"name":"fire ops"})") << "Other";
        QTest::newRow("nothing") << QByteArray(R"({"name":"Public Works"})") << "Other";
    }
    void serviceGroup()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        QCOMPARE(ScannerChannel::fromJson(parsed(json.constData())).resolvedServiceGroup(),
                 expected);
    }

    void channelFields()
    {
        // The nulls make name fall back to channel_name and label to display_name.
        const auto c = ScannerChannel::fromJson(parsed(
            R"({"channel_id":"31","name":null,"channel_name":"\/\/Tac 2","display_name":"x","label":null,
                "source_name":"Greene County Radio","service_group":"fire","talkgroup":5,"groupLevel1":"A",
                "source_slug":"ignored"})"));
        QCOMPARE(c.id, 31);
        // The stored name keeps its slashes. They are taken off only by resolvedDisplayName(),
        // which here prefers the label "x" anyway.
        QCOMPARE(shown(c.name), u"//Tac 2");
        QCOMPARE(shown(c.label), u"x");
        QCOMPARE(c.resolvedDisplayName(), u"x");
        QCOMPARE(shown(c.agencyType), u"fire");
        QCOMPARE(shown(c.talkgroupId), u"5");
        QCOMPARE(shown(c.groupLevel1), u"A");
        // Greene occurs in source_name alone, so this also shows that the source's name is
        // searched for a county.
        QCOMPARE(shown(c.resolvedCountyName()), u"Greene");
        // Trimming comes first, or the leading blank would shield the slashes: " //Tac " becomes
        // "//Tac" and then "Tac".
        QCOMPARE(ScannerChannel::fromJson(parsed(R"({"name":" \/\/Tac "})")).resolvedDisplayName(),
                 u"Tac");
        // Only leading slashes go, after trimming.
        QCOMPARE(ScannerChannel::fromJson(parsed(R"({"name":"\/ \/Tac"})")).resolvedDisplayName(),
                 u" /Tac");
        QCOMPARE(ScannerChannel::fromJson(parsed("{}")).resolvedDisplayName(), u"Channel");
    }

    void queueState()
    {
        const auto q = ScannerQueueState::fromJson(parsed(
            R"({"current":{"id":5},"queue":[{"id":1},"text",3,{"id":2}],"queueCount":"4",
                "hold_channel_id":0,"manual_call_id":"8","monitored_channel_ids":["3","a",0,-1,4],
                "meta":{"autoplayAfterCallId":"12","auto_released_hold_channel_id":6,
                        "tone_latch_active":"1","toneLatchStartCallId":3},"user_id":7})"));
        // A failed QVERIFY leaves the test function, so the dereference below is never reached on
        // an empty value. The same goes for meta further down, and for the size check before the
        // queue is indexed.
        QVERIFY(q.current);
        QCOMPARE(q.current->callId, 5);
        QCOMPARE(q.queue.size(), 2);
        QCOMPARE(q.queue[0].callId, 1);
        QCOMPARE(q.queue[1].callId, 2);
        // The count is the service's own figure, read from the text "4", and not the length of the
        // list, which is 2 after "text" and 3 were skipped.
        QCOMPARE(q.queueCount, 4);
        QCOMPARE(shown(q.holdChannelId), u"<none>");
        QCOMPARE(shown(q.manualCallId), u"8");
        // The ids "3" and 4 remain; "a", 0 and -1 are dropped one by one without spoiling the
        // list. The parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(q.monitoredChannelIds, (QList<qint64>{3, 4}));
        QCOMPARE(q.playbackMode, u"normal");
        QVERIFY(q.meta);
        QCOMPARE(q.meta->autoplayAfterCallId, 12);
        QCOMPARE(shown(q.meta->autoReleasedHoldChannelId), u"6");
        QVERIFY(q.meta->toneLatchActive);
        QCOMPARE(q.meta->toneLatchStartCallId, 3);

        // Each key holds the wrong kind of JSON value: a text for an object, an object for a list,
        // a list for an object. Each must read as absent or empty and not fail the whole record.
        const auto empty =
            ScannerQueueState::fromJson(parsed(R"({"current":"x","queue":{},"meta":[]})"));
        QVERIFY(!empty.current);
        QVERIFY(empty.queue.isEmpty());
        QVERIFY(!empty.meta);
        QCOMPARE(
            ScannerQueueState::fromJson(parsed(R"({"playbackMode":"tones_only"})")).playbackMode,
            u"tones_only");
    }

    void toneLatch_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("expected");
        // The latch is stricter than the other flags: of texts it accepts "1" but not "true",
        // which the fallback's active flag does accept.
        QTest::newRow("text true") << QByteArray(R"("true")") << false;
        QTest::newRow("text 1") << QByteArray(R"(" 1 ")") << true;
        QTest::newRow("boolean true") << QByteArray("true") << true;
        QTest::newRow("number 1") << QByteArray("1") << true;
        QTest::newRow("boolean false") << QByteArray("false") << false;
    }
    void toneLatch()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, expected);
        // The value is spliced in as raw JSON, so the quotes in a row matter: "true" with them is
        // a text, without them a boolean.
        const auto json = QByteArray(R"({"tone_latch_active":)") + value + "}";
        QCOMPARE(ScannerQueueMeta::fromJson(parsed(json.constData())).toneLatchActive, expected);
    }

    void fallback()
    {
        // An empty object must still give a record that can be shown, with default texts and
        // inactive.
        const auto empty = ScannerMainChannelFallback::fromJson(Json::object());
        QCOMPARE(empty.channelId, 0);
        QCOMPARE(empty.channelName, u"Main dispatch channel");
        QVERIFY(!empty.active);
        QCOMPARE(empty.provider, u"Broadcastify");
        QCOMPARE(empty.attribution, u"Audio provided by Broadcastify");

        const auto f = ScannerMainChannelFallback::fromJson(parsed(
            R"({"channel_id":"4","channel_name":" North Main ","active":"true","provider":"","feed_name":"North",
                "stream_url":"https:\/\/streams.example.org/1","threshold_seconds":90})"));
        QCOMPARE(f.channelId, 4);
        QCOMPARE(f.channelName, u"North Main");
        QVERIFY(f.active);
        // The empty provider in the JSON counts as missing, so the default stays.
        QCOMPARE(f.provider, u"Broadcastify");
        QCOMPARE(shown(f.feedName), u"North");
        QCOMPARE(shown(f.streamUrl), u"https://streams.example.org/1");
        // "yes" does not count for this flag, as it does for a call's.
        QVERIFY(!ScannerMainChannelFallback::fromJson(parsed(R"({"active":"yes"})")).active);
        // toBool() takes a pointer, so the value needs a variable whose address can be passed.
        const auto yes = parsed(R"("yes")");
        QVERIFY(ScannerCall::toBool(&yes));
    }
};

QTEST_GUILESS_MAIN(TestScannerModels)
#include "test_scanner_models.moc"
