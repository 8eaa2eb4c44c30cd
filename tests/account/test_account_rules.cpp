// The account area's rules without widgets: delivery-record reading and writing, the alert
// filters, the profile and the change log.
#include "account/account_profile.h"
#include "account/change_log.h"
#include "account/preference_filters.h"
#include "account/quiet_hours.h"
#include "json_compare.h"
#include "support/test_env.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Takes a literal rather than a QString, so the records below can be written inline as raw
// strings. The data-driven tests hold their records as QByteArray or QString and go through
// toStdString() and Json::parse instead.
Json parse(const char* text)
{
    return Json::parse(text);
}
} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per row and picks up the
// columns with QFETCH. The column names and types in the two slots must therefore agree.
class TestAccountRules : public QObject {
    Q_OBJECT

    // The consent wording names the operator of the production server of the catalogue.
    std::unique_ptr<TestEnv> env;

private Q_SLOTS:
    // Qt Test calls init before and cleanup after every test function, and for a data-driven one
    // around every row, so an environment never carries over from one case to the next.
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    // ---- delivery record ----

    void boolishReadsEverySpelling_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("expected");
        // In the rows with a recognised spelling the fallback is the opposite of the expected
        // value, so a pass cannot come from the fallback. Case and surrounding blanks do not
        // matter: "  ON " reads as true.
        QTest::newRow("Yes") << QByteArray(R"({"v":"Yes"})") << false << true;
        QTest::newRow("ON with blanks") << QByteArray(R"({"v":"  ON "})") << false << true;
        QTest::newRow("enabled") << QByteArray(R"({"v":"enabled"})") << false << true;
        QTest::newRow("number 1") << QByteArray(R"({"v":1})") << false << true;
        QTest::newRow("flag true") << QByteArray(R"({"v":true})") << false << true;
        QTest::newRow("number 0") << QByteArray(R"({"v":0})") << true << false;
        QTest::newRow("Disabled") << QByteArray(R"({"v":"Disabled"})") << true << false;
        // An unrecognised word is neither true nor false. It runs with both fallbacks to show that
        // the result follows the fallback.
        QTest::newRow("maybe keeps on") << QByteArray(R"({"v":"maybe"})") << true << true;
        QTest::newRow("maybe keeps off") << QByteArray(R"({"v":"maybe"})") << false << false;
        QTest::newRow("2 keeps") << QByteArray(R"({"v":2})") << true << true;
        // A floating-point 1.0 is not taken for the integer 1. With the fallback off, reading it
        // as 1 would give true and fail here.
        QTest::newRow("1.0 keeps") << QByteArray(R"({"v":1.0})") << false << false;
        QTest::newRow("null keeps") << QByteArray(R"({"v":null})") << true << true;
        QTest::newRow("absent keeps") << QByteArray(R"({})") << true << true;
    }
    void boolishReadsEverySpelling()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, fallback);
        QFETCH(bool, expected);
        const Json j = Json::parse(record.toStdString());
        // The value looked up for a missing key goes straight into boolish, which has to answer
        // with the fallback, as the "absent keeps" row expects.
        QCOMPARE(DeliveryRules::boolish(JsonRead::member(j, "v"), fallback), expected);
    }

    void quietTimesParseClampAndFallBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        // The fallback is 13:45 in every row.
        QTest::newRow("7:5") << u"7:5"_s << 7 << 5;
        QTest::newRow("seconds ignored") << u"22:30:15"_s << 22 << 30;
        // Hour and minute are clamped separately, to 0-23 and 0-59: 25 becomes 23 and 70 becomes
        // 59.
        QTest::newRow("clamped high") << u"25:70"_s << 23 << 59;
        QTest::newRow("clamped low") << u"-3:10"_s << 0 << 10;
        // The fallback also works part by part. The unreadable hour becomes 13 from the fallback,
        // while the minute 30 still comes from the text.
        QTest::newRow("bad hour keeps hour") << u"x:30"_s << 13 << 30;
        QTest::newRow("blanks and sign") << u" +08 : 09 "_s << 8 << 9;
        // A text without a colon is not read as an hour. The whole fallback is used, so the result
        // is 13:45 and not 12:45.
        QTest::newRow("one part") << u"12"_s << 13 << 45;
        QTest::newRow("empty") << u""_s << 13 << 45;
    }
    void quietTimesParseClampAndFallBack()
    {
        QFETCH(QString, text);
        QFETCH(int, hour);
        QFETCH(int, minute);
        const TimeOfDay got = DeliveryRules::parseHmOrHms(text, TimeOfDay{13, 45});
        QCOMPARE(got, (TimeOfDay{hour, minute}));
    }

    void timesAreSentWithSeconds()
    {
        // Both parts are padded to two digits and the seconds are a constant 00, since TimeOfDay
        // is built here from an hour and a minute alone.
        QCOMPARE(DeliveryRules::hms(TimeOfDay{22, 0}), u"22:00:00"_s);
        QCOMPARE(DeliveryRules::hms(TimeOfDay{6, 5}), u"06:05:00"_s);
        // A time read back from what was sent is the same time.
        const TimeOfDay t{7, 5};
        QCOMPARE(DeliveryRules::parseHmOrHms(DeliveryRules::hms(t), TimeOfDay{}), t);
    }

    void pushTokenIsMasked_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("shown");
        // The token is trimmed before it is measured, so blanks alone count as no token. QString
        // compares null and empty as equal, so either result passes.
        QTest::newRow("empty") << u"  "_s << QString();
        QTest::newRow("12 whole") << u"abcdefghijkl"_s << u"abcdefghijkl"_s;
        // A long token shows its first 8 and last 6 characters with three dots between. The 20
        // letters lose the six from i to n.
        QTest::newRow("20 masked") << u"abcdefghijklmnopqrst"_s << u"abcdefgh...opqrst"_s;
    }
    void pushTokenIsMasked()
    {
        QFETCH(QString, token);
        QFETCH(QString, shown);
        QCOMPARE(DeliveryRules::maskToken(token), shown);
    }

    void aLoadedRecordFillsTheFields()
    {
        // The text is built from the same deployments the test environment holds, so the
        // comparisons below do not depend on a fixed operator name.
        const QString builtIn =
            DeliveryRules::builtInConsentText(DeliveryRules::operatorName(env->deployments()));
        const DeliveryPrefs created = DeliveryPrefs::created(builtIn);
        QVERIFY(created.consentText.contains(u"Msg frequency varies. Msg & data rates may apply. "
                                             u"Reply STOP to opt out."_s));
        QVERIFY(created.consentText.contains(DeliveryRules::operatorName(env->deployments())));
        // Every string contains the empty string, so the check above would prove nothing if the
        // operator name were empty.
        QVERIFY(!DeliveryRules::operatorName(env->deployments()).isEmpty());

        // Terms follow consent when absent; a blank consent text gives the built-in one.
        const auto loaded = DeliveryPrefs::fromLoaded(
            parse(R"({"send_email":"no","send_pager":1,"sms_consent_granted":"yes",
                      "sms_consent_text":"  ","voice_emergency_opt_in":true,
                      "quiet_hours_enabled":"on","quiet_start":"7:5","quiet_end":null})"),
            created, builtIn);
        QCOMPARE(loaded.sendEmail, false);
        QCOMPARE(loaded.sendSms, true);
        QCOMPARE(loaded.smsConsentGranted, true);
        // The record has no key for the terms, so this true is taken from sms_consent_granted.
        QCOMPARE(loaded.smsTermsAcknowledged, true);
        QCOMPARE(loaded.consentText, builtIn);
        QCOMPARE(loaded.voiceOptIn, true);
        QCOMPARE(loaded.quietHoursEnabled, true);
        QCOMPARE(loaded.quietStart, (TimeOfDay{7, 5}));
        // A null time counts as absent and leaves the 06:00 of the creation values in place.
        QCOMPARE(loaded.quietEnd, (TimeOfDay{6, 0}));

        // An empty record is the creation values.
        QVERIFY(DeliveryPrefs::fromLoaded(Json::object(), created, builtIn) == created);
    }

    // The edited values act as the fallbacks for the answer. Here the answer names send_pager
    // alone, so sendSms turns false and the other fields stay as the user left them.
    void aSaveAnswerOnlyChangesWhatItNames()
    {
        DeliveryPrefs edited;
        edited.sendEmail = false;
        edited.sendSms = true;
        edited.smsConsentGranted = true;
        edited.smsTermsAcknowledged = false;
        edited.quietStart = TimeOfDay{23, 15};
        const auto merged = edited.mergedWithSaved(parse(R"({"send_pager":0})"),
                                                   DeliveryRules::builtInConsentText(u"Op"_s));
        QCOMPARE(merged.sendSms, false);
        QCOMPARE(merged.sendEmail, false);
        // On a save the terms fall back to their own value, not to the consent's.
        QCOMPARE(merged.smsTermsAcknowledged, false);
        QCOMPARE(merged.quietStart, (TimeOfDay{23, 15}));
    }

    void theSaveBodyHasEveryKeyInOrder()
    {
        DeliveryPrefs p;
        p.sendSms = true;
        p.quietStart = TimeOfDay{7, 5};
        const Json body = p.toJson();
        QStringList keys;
        for (auto it = body.begin(); it != body.end(); ++it) {
            keys << QString::fromStdString(it.key());
        }
        // The expected order is not alphabetical, so this also depends on Json keeping its keys in
        // the order of insertion. A sorting object type would fail here.
        QCOMPARE(keys, (QStringList{u"send_email"_s, u"send_pager"_s, u"quiet_hours_enabled"_s,
                                    u"quiet_start"_s, u"quiet_end"_s, u"sms_consent_granted"_s,
                                    u"sms_terms_acknowledged"_s, u"sms_consent_text"_s,
                                    u"voice_emergency_opt_in"_s}));
        // Flags go out as the numbers 1 and 0, not as JSON booleans. The test never sets
        // sendEmail, so this line also fixes its default as on.
        QCOMPARE_JSON(body["send_email"], Json(1));
        QCOMPARE_JSON(body["send_pager"], Json(1));
        QCOMPARE_JSON(body["quiet_hours_enabled"], Json(0));
        QCOMPARE_JSON(body["quiet_start"], Json("07:05:00"));
        // quietEnd was not set either: 06:00 is the default of a new DeliveryPrefs.
        QCOMPARE_JSON(body["quiet_end"], Json("06:00:00"));
    }

    void smsConsentNeedsBothSteps_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("terms");
        QTest::addColumn<bool>("full");
        QTest::newRow("both") << true << true << true;
        QTest::newRow("consent only") << true << false << false;
        QTest::newRow("terms only") << false << true << false;
        QTest::newRow("neither") << false << false << false;
    }
    void smsConsentNeedsBothSteps()
    {
        QFETCH(bool, consent);
        QFETCH(bool, terms);
        QFETCH(bool, full);
        DeliveryPrefs p;
        p.smsConsentGranted = consent;
        p.smsTermsAcknowledged = terms;
        // Neither step is enough alone; the consent and the acknowledged terms must both be true.
        QCOMPARE(p.hasFullSmsConsent(), full);
    }

    // ---- department filter ----

    void departmentRecordsAreCleanedUp()
    {
        // Names and codes are trimmed and codes are put in upper case, so " ab12 " and "AB12"
        // become one code. Empty and null codes are dropped, and so is a county with a blank name,
        // an empty list or a value that is not a list.
        const auto selection = DepartmentFilter::fromRecord(parse(
            R"({"county_departments":{" County A ":[" ab12 ","AB12","",null],
                "Empty":[],"NotAList":"E1","  ":["X1"],"County B":["e9","E10"]}})"));
        QCOMPARE(selection.keys(), (QStringList{u"County A"_s, u"County B"_s}));
        QCOMPARE(selection.value(u"County A"_s), QSet<QString>{u"AB12"_s});
        // One code in County A plus E9 and E10 in County B makes 3.
        QCOMPARE(DepartmentFilter::totalSelected(selection), 3);
        QCOMPARE(DepartmentFilter::countiesWithCodes(selection), 2);
        // A list where the map of counties belongs reads as no selection, the same as a missing
        // key.
        QVERIFY(DepartmentFilter::fromRecord(parse(R"({"county_departments":[]})")).isEmpty());
        QVERIFY(DepartmentFilter::fromRecord(parse(R"({})")).isEmpty());
    }

    void departmentSavePayloads_data()
    {
        using Payload = QList<std::pair<QString, QStringList>>;
        QTest::addColumn<QStringList>("counties");
        QTest::addColumn<QString>("record");
        QTest::addColumn<Payload>("expected");
        // Codes sort as text and not by number: E10 comes before E9 because '1' is less than '9'.
        // Counties A and C have no codes but are still sent, with empty lists.
        QTest::newRow("codes in one county, sorted by character")
            << QStringList{u"A"_s, u"B"_s, u"C"_s}
            << uR"({"county_departments":{"B":["E9","E10","A1"]}})"_s
            << Payload{{u"A"_s, {}}, {u"B"_s, {u"A1"_s, u"E10"_s, u"E9"_s}}, {u"C"_s, {}}};
        QTest::newRow("nothing chosen sends every county empty")
            << QStringList{u"A"_s, u"B"_s} << uR"({})"_s << Payload{{u"A"_s, {}}, {u"B"_s, {}}};
        // Gone is not in the county list but still has a chosen code. Building the payload from
        // the list alone would silently drop G1 on the next save.
        QTest::newRow("a county the list lost is kept")
            << QStringList{u"A"_s} << uR"({"county_departments":{"Gone":["G1"],"A":["A2"]}})"_s
            << Payload{{u"A"_s, {u"A2"_s}}, {u"Gone"_s, {u"G1"_s}}};
        QTest::newRow("no county list") << QStringList{} << uR"({})"_s << Payload{};
    }
    void departmentSavePayloads()
    {
        using Payload = QList<std::pair<QString, QStringList>>;
        QFETCH(QStringList, counties);
        QFETCH(QString, record);
        // The alias is needed because QFETCH is a macro: the comma inside the pair type would
        // otherwise split its arguments.
        QFETCH(Payload, expected);
        const auto selection = DepartmentFilter::fromRecord(Json::parse(record.toStdString()));
        QCOMPARE(DepartmentFilter::savePayload(counties, selection), expected);
    }

    void aCountyWithoutCodesIsRemoved()
    {
        DepartmentSelection s;
        DepartmentFilter::setCounty(s, u"A"_s, {u"X"_s});
        QCOMPARE(s.size(), 1);
        // An empty set removes the key instead of storing a county with nothing in it, so
        // isEmpty() stays a true test for "nothing chosen".
        DepartmentFilter::setCounty(s, u"A"_s, {});
        QVERIFY(s.isEmpty());
    }

    void departmentRowsReadSortAndSearch()
    {
        // The records cover the alternative keys. A null dept_code gives way to code, id serves as
        // a code too, a missing name is replaced by the code, and a record without a code is
        // dropped.
        const QList<Json> maps = {
            parse(R"({"dept_code":null,"code":" eng1 ","dept_name":"Zeta Engine"})"),
            parse(R"({"id":"R2","name":"alpha Rescue"})"), parse(R"({"code":"NN"})"),
            parse(R"({"name":"No code"})")};
        const auto rows = DeptRow::listFrom(maps);
        // Rows sort by name without regard to case; a case-sensitive sort would put "alpha Rescue"
        // last. Codes are trimmed but keep their case here, so eng1 stays in lower case, unlike
        // the codes of the filter record.
        QCOMPARE(rows, (QList<DeptRow>{{u"R2"_s, u"alpha Rescue"_s},
                                       {u"NN"_s, u"NN"_s},
                                       {u"eng1"_s, u"Zeta Engine"_s}}));
        QCOMPARE(DeptRow::matching(rows, u"ENG"_s),
                 (QList<DeptRow>{{u"eng1"_s, u"Zeta Engine"_s}}));
        // A search of blanks counts as no search and returns all rows in their order.
        QCOMPARE(DeptRow::matching(rows, u"   "_s), rows);
        // "r2" occurs in no name, so this match shows that the code is searched as well, again
        // ignoring case.
        QCOMPARE(DeptRow::matching(rows, u"r2"_s).size(), 1);
    }

    // ---- incident-type filter ----

    void typeIdsKeepOnlyWholeNumbersAboveZero()
    {
        // Numbers and numeric texts both count, with blanks trimmed, and the set folds the two "7"
        // into one. The float 5.0 is dropped although its value is whole, along with 0, -3, "abc"
        // and null.
        const auto ids = IncidentTypeFilter::fromRecord(
            parse(R"({"incident_type_ids":[12,"7","7",0,-3,"abc",5.0,null," 9 "]})"));
        QCOMPARE(ids, (QSet<qint64>{7, 12, 9}));
        QVERIFY(IncidentTypeFilter::fromRecord(parse(R"({"incident_type_ids":"7"})")).isEmpty());
        QVERIFY(IncidentTypeFilter::fromRecord(parse(R"({})")).isEmpty());
        // A set has no order of its own, so the ids are sorted by value to give a stable list.
        QCOMPARE(IncidentTypeFilter::sortedIds({30, 4, 17}), (QList<qint64>{4, 17, 30}));
    }

    void typeRowsReadTheirKeysInOrder()
    {
        // A null id counts as absent, so the search goes on to incident_type_id and finds 9.
        QCOMPARE(
            IncidentTypeRow::fromJson(parse(R"({"id":null,"incident_type_id":9,"type":"Fire"})"))
                .id,
            9);
        // An empty text is present: the second key is not consulted.
        QCOMPARE(
            IncidentTypeRow::fromJson(parse(R"({"id":"","incident_type_id":9,"type":"Fire"})")).id,
            0);
        const auto named =
            IncidentTypeRow::fromJson(parse(R"({"id":3,"name":" Flood ","category":"Water"})"));
        QCOMPARE(named.name, u"Flood"_s);
        QCOMPARE(named.category, u"Water"_s);
        // A row needs both an id and a name. Id 4 has a blank name and the last record an empty
        // id, so those two are dropped and the rest are sorted by name.
        const auto rows = IncidentTypeRow::listFrom(
            {parse(R"({"id":1,"type":"b"})"), parse(R"({"id":2,"type":"A"})"),
             parse(R"({"id":3,"type":"c"})"), parse(R"({"id":4,"type":"  "})"),
             parse(R"({"id":"","type":"none"})")});
        QStringList names;
        for (const auto& r : rows) {
            names << r.name;
        }
        QCOMPARE(names, (QStringList{u"A"_s, u"b"_s, u"c"_s}));
    }

    // ---- profile ----

    void profileFieldsComeFromTheRightMapAndKey_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sms");
        // The user map is chosen first, and then the outer realname "no" is not looked at. Values
        // are trimmed.
        QTest::newRow("user map")
            << uR"({"user":{"realname":" Ann ","pageremail":"p@x"},"realname":"no"})"_s << u"Ann"_s
            << u"p@x"_s;
        // A user value that is not a map is passed over in favour of profile. real_name and
        // cell_phone are read because the first-choice keys are absent.
        QTest::newRow("profile map, real_name")
            << uR"({"user":"x","profile":{"real_name":"Bo","cell_phone":"c@x"}})"_s << u"Bo"_s
            << u"c@x"_s;
        // With neither map, the answer itself is read. Null values do not stop the search through
        // the alternative keys.
        QTest::newRow("bare answer, cellphone")
            << uR"({"realname":null,"real_name":"Cy","pageremail":null,"cellphone":"d@x"})"_s
            << u"Cy"_s << u"d@x"_s;
        // An empty text does stop it: pageremail is present, so cell_phone is not used and the
        // address stays empty.
        QTest::newRow("empty pageremail stops the search")
            << uR"({"pageremail":"","cell_phone":"c@x"})"_s << QString() << QString();
    }
    void profileFieldsComeFromTheRightMapAndKey()
    {
        QFETCH(QString, answer);
        QFETCH(QString, name);
        QFETCH(QString, sms);
        const auto f = ProfileFields::fromAnswer(Json::parse(answer.toStdString()));
        QCOMPARE(f.realName, name);
        QCOMPARE(f.smsAddress, sms);
    }

    void aSavedProfileMergesTheServersMapOnly()
    {
        ZelUser base;
        base.id = 5;
        base.login = u"ann"_s;
        base.userlevel = 3;
        base.memberSince = u"2020-01-01"_s;
        const ProfileFields sent{u"Ann New"_s, u"a@x"_s, u"p@x"_s};
        // No user/profile map: the three sent values, everything else unchanged.
        const ZelUser bare =
            mergeSavedProfile(base, sent, parse(R"({"success":true,"email":"no"})"));
        // The profile fields are optionals, and QCOMPARE wants the same type on both sides, hence
        // the wrapping.
        QCOMPARE(bare.realname, std::optional(u"Ann New"_s));
        QCOMPARE(bare.email, std::optional(u"a@x"_s));
        QCOMPARE(bare.pageremail, std::optional(u"p@x"_s));
        QCOMPARE(bare.memberSince, std::optional(u"2020-01-01"_s));
        QCOMPARE(bare.id, 5);
        // The server's values win.
        const ZelUser server =
            mergeSavedProfile(base, sent, parse(R"({"user":{"email":"server@x"}})"));
        QCOMPARE(server.email, std::optional(u"server@x"_s));
        // The values are layered: the base user, then what was sent, then what the server's map
        // names. That map has no name here, so the sent one remains.
        QCOMPARE(server.realname, std::optional(u"Ann New"_s));
    }

    void identityFallsBackStepByStep()
    {
        // The steps build on one object, so their order matters: each assignment adds a better
        // source and the checks after it show which answers change.
        AccountIdentity who;
        who.pageUser.userlevel = 9;
        QCOMPARE(AccountIdentity::levelTitle(who.level()), u"Dispatcher"_s);
        QCOMPARE(who.loginId(), u"(unknown)"_s);
        // With no name and no login the real name is the fixed word "Account", not "(unknown)".
        QCOMPARE(who.realName(), u"Account"_s);
        QCOMPARE(who.dispatcherId(), u"(unknown)"_s);
        who.legacyUserId = 42;
        QCOMPARE(who.dispatcherId(), u"42"_s);
        who.legacyLogin = u" old "_s;
        QCOMPARE(who.loginId(), u"old"_s);
        // The login, once known, stands in for a missing real name before "Account" does.
        QCOMPARE(who.realName(), u"old"_s);
        // The session user wins over the page's.
        ZelUser session;
        session.id = 7;
        session.login = u"now"_s;
        session.realname = u"Now Name"_s;
        session.screenName = 0;
        // The legacy id 42 and login "old" are still set, so the next checks show that the
        // session's values come before them.
        who.sessionUser = session;
        QCOMPARE(who.dispatcherId(), u"7"_s);
        QCOMPARE(who.loginId(), u"now"_s);
        QCOMPARE(who.realName(), u"Now Name"_s);
        // A screen name setting of 0 is reported as not set.
        QCOMPARE(who.screenName(), std::nullopt);
    }

    // ---- change log ----

    void serverEntriesReplaceTheBuiltInOnes()
    {
        // The count is exact, so adding or removing a built-in entry means changing this number
        // too.
        QCOMPARE(ChangeLog::builtIn().size(), 11);
        for (const auto& e : ChangeLog::builtIn()) {
            QVERIFY(QDate::fromString(e.date, u"yyyy-MM-dd"_s).isValid());
            // Every built-in date must also fall in 2026; an entry from another year fails here.
            QCOMPARE(QDate::fromString(e.date, u"yyyy-MM-dd"_s).year(), 2026);
        }
        // An entry needs a date and at least a title or a summary. The first has a summary alone
        // and stays; the second has a date alone and the third no date, so both go. In the last
        // one the texts are trimmed and the null note does no harm.
        const auto entries = ChangeLog::fromServer(
            {parse(R"({"date":"2026-12-01","summary":"Only a summary"})"),
             parse(R"({"date":"2026-12-02"})"), parse(R"({"title":"No date"})"),
             parse(R"({"date":" 2026-12-03 ","title":" T ","note":null,"summary":"S"})")});
        QCOMPARE(entries, (QList<ChangeLogEntry>{{u"2026-12-01"_s, QString(), u"Only a summary"_s},
                                                 {u"2026-12-03"_s, u"T"_s, u"S"_s}}));
        // When no server entry survives, the result is the built-in list, just as for an empty
        // answer, so the log is never blank.
        QCOMPARE(ChangeLog::fromServer({parse(R"({"title":"x"})")}), ChangeLog::builtIn());
        QCOMPARE(ChangeLog::fromServer({}), ChangeLog::builtIn());
    }
};

QTEST_GUILESS_MAIN(TestAccountRules)
#include "test_account_rules.moc"
