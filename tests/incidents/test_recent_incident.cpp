// The feed record read from backend JSON and the texts and links derived from it.
#include "incidents/recent_incident.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Turns a raw string literal into the Json value that fromJson takes. The table-driven tests call
// Json::parse on the row's QByteArray instead, whose constData() ends in a null byte, so the whole
// text is read.
Json parse(const char* text)
{
    return Json::parse(text);
}
} // namespace

// Qt Test runs the private slots as tests and pairs a slot with its table by name: X_data() fills
// the rows and X() then runs once per row. Renaming one half without the other leaves the test
// without its data.
class TestRecentIncident : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsFields_data();
    void readsFields();
    void responderRows();
    void agencyLine_data();
    void agencyLine();
    void approvalReasons();
    void latLon_data();
    void latLon();
    void locationAndNavQuery_data();
    void locationAndNavQuery();
    void timeShort_data();
    void timeShort();
    void sortKey();
    void latestUpdatePreview_data();
    void latestUpdatePreview();
    void summaries();
    void labels_data();
    void labels();
    void navigationLinks_data();
    void navigationLinks();
    void percentEncoding();
    void filterText();
};

// Each row: JSON, the field read, the text form expected.
void TestRecentIncident::readsFields_data()
{
    // The names and types declared here must match the QFETCH calls in readsFields(). Expected
    // values are text so that one table can cover numbers, flags and strings.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    QTest::newRow("id as text") << QByteArray(R"({"id":"17"})") << u"id"_s << u"17"_s;
    // A JSON real is not converted to an id, even when it is whole: 17.0 gives 0, while the text
    // "17" above gives 17.
    QTest::newRow("id as real is 0") << QByteArray(R"({"id":17.0})") << u"id"_s << u"0"_s;
    QTest::newRow("incident_id") << QByteArray(R"({"incident_id":9})") << u"id"_s << u"9"_s;
    // Blanks around the text are dropped and the 0x prefix selects base 16: 1 * 16 + 15 = 31.
    QTest::newRow("id hex") << QByteArray(R"({"id":" 0x1F "})") << u"id"_s << u"31"_s;
    QTest::newRow("id word") << QByteArray(R"({"id":"abc"})") << u"id"_s << u"0"_s;
    // A key that is present with empty text ends the search, so "Fire" is not used. A null value,
    // as in the next row, lets the search go on to incident_type.
    QTest::newRow("empty type wins")
        << QByteArray(R"({"type":"","incident_type":"Fire"})") << u"type"_s << u""_s;
    QTest::newRow("null type passes")
        << QByteArray(R"({"type":null,"incident_type":"Fire"})") << u"type"_s << u"Fire"_s;
    QTest::newRow("text trimmed number")
        << QByteArray(R"({"message":12.5})") << u"text"_s << u"12.5"_s;
    // A lone co_dispatcher fills two fields, dispatcherId and coDispatcher. The third row of this
    // group shows that a dispatcher key of its own takes precedence: 8 is kept, not 5.
    QTest::newRow("co-dispatcher fills dispatcher")
        << QByteArray(R"({"co_dispatcher":5})") << u"dispatcherId"_s << u"5"_s;
    QTest::newRow("co-dispatcher itself")
        << QByteArray(R"({"co_dispatcher":5})") << u"coDispatcher"_s << u"5"_s;
    QTest::newRow("own dispatcher key first")
        << QByteArray(R"({"dispatcherid":"8","co_dispatcher":5})") << u"dispatcherId"_s << u"8"_s;
    // Flags arrive as text, numbers or booleans. The text YES counts as true, but the text "2"
    // does not, so non-empty text alone is not enough.
    QTest::newRow("audio flag YES")
        << QByteArray(R"({"has_audio_attachments":"YES"})") << u"hasAudio"_s << u"true"_s;
    QTest::newRow("audio flag text 2")
        << QByteArray(R"({"has_audio_attachments":"2"})") << u"hasAudio"_s << u"false"_s;
    QTest::newRow("audio flag number 1")
        << QByteArray(R"({"hasAudioAttachments":1})") << u"hasAudio"_s << u"true"_s;
    QTest::newRow("premium false flag")
        << QByteArray(R"({"dispatcher_premium":false})") << u"premium"_s << u"false"_s;
    // Coordinates stay text in the record, so a JSON number has to come out with the same digits,
    // without padding or rounding.
    QTest::newRow("longitude from lng")
        << QByteArray(R"({"lng":-78.75})") << u"lon"_s << u"-78.75"_s;
    // The outer blanks go, but the one between date and clock must stay, since the time is kept as
    // text and parsed later.
    QTest::newRow("time from created_at") << QByteArray(R"({"created_at":" 2024-03-05 14:07:00 "})")
                                          << u"time"_s << u"2024-03-05 14:07:00"_s;
}

void TestRecentIncident::readsFields()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    const RecentIncident r = RecentIncident::fromJson(Json::parse(json.constData()));
    QString actual;
    // A row with a new field name needs its own branch in this chain; without one, actual stays
    // empty and nothing from the record is compared.
    if (field == u"id") {
        actual = QString::number(r.id);
    } else if (field == u"type") {
        actual = r.type;
    } else if (field == u"text") {
        actual = r.text;
    } else if (field == u"dispatcherId") {
        actual = QString::number(r.dispatcherId);
    } else if (field == u"coDispatcher") {
        actual = QString::number(r.coDispatcher);
    } else if (field == u"hasAudio") {
        actual = r.hasAudioAttachments ? u"true"_s : u"false"_s;
    } else if (field == u"premium") {
        actual = r.dispatcherPremium ? u"true"_s : u"false"_s;
    } else if (field == u"lon") {
        actual = r.lon;
    } else if (field == u"time") {
        actual = r.time;
    }
    QCOMPARE(actual, expected);
}

void TestRecentIncident::responderRows()
{
    // Four entries go in and two rows come out: the bare string "Ladder 2" is not an object, and
    // the third entry has neither name nor code. Roles and kinds are mapped to fixed words on the
    // way, such as "Mutual Aid" to mutual_aid and "FD" to fire.
    const RecentIncident r = RecentIncident::fromJson(parse(R"({"responding_departments":[
        {"name":"  Engine 1  ","role":"Mutual Aid","kind":"FD"},
        "Ladder 2",
        {"name":"","code":""},
        {"dept_name":"Rescue 9","agency_role":"host_agency","agency_kind":"Ambulance"}]})"));
    // QCOMPARE returns from the test on failure, so a wrong size stops here before the rows are
    // indexed.
    QCOMPARE(r.respondingDepartments.size(), 2);
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    QCOMPARE(r.respondingDepartments[0],
             (ResponderRow{u"Engine 1"_s, u""_s, u"mutual_aid"_s, u"fire"_s}));
    QCOMPARE(r.respondingDepartments[1],
             (ResponderRow{u"Rescue 9"_s, u""_s, u"primary"_s, u"ems"_s}));
    // A row known only by dept_name is no part of the agency line.
    QCOMPARE(r.agency, u"Engine 1"_s);
}

void TestRecentIncident::agencyLine_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");
    // An agency of blanks counts as missing, so the line falls through to the responders text.
    QTest::newRow("blank agency, responders")
        << QByteArray(R"({"responding_agency":"   ","responders":"Engine 5"})") << u"Engine 5"_s;
    QTest::newRow("agency first") << QByteArray(R"({"responding_agency":"FD 1","responders":"E5"})")
                                  << u"FD 1"_s;
    // The line is built from name, or code when there is no name. The second A is a duplicate and
    // dept_code is not consulted, which leaves A and C9.
    QTest::newRow("departments distinct, code fallback")
        << QByteArray(
               R"({"responding_departments":[{"name":"A"},{"code":"C9"},{"name":"A"},{"dept_code":"X"}]})")
        << u"A, C9"_s;
    // Text where a list is expected yields no departments and no agency line, rather than an
    // error.
    QTest::newRow("nothing") << QByteArray(R"({"responding_departments":"A"})") << u""_s;
}

void TestRecentIncident::agencyLine()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, expected);
    QCOMPARE(RecentIncident::fromJson(Json::parse(json.constData())).agency, expected);
}

void TestRecentIncident::approvalReasons()
{
    // Trimming comes before the duplicate check, so " New user " and "New user" are one reason.
    // The number 7 becomes text, the empty string and null are dropped, and the order of first
    // appearance is kept.
    QCOMPARE(RecentIncident::fromJson(parse(R"({"approval_reason_messages":[" New user ",
                 "", "New user", 7, null, "Night"]})"))
                 .approvalReasonMessages,
             (QStringList{u"New user"_s, u"7"_s, u"Night"_s}));
    QVERIFY(RecentIncident::fromJson(parse(R"({"approval_reason_messages":"x"})"))
                .approvalReasonMessages.isEmpty());
    // The camel-case spelling is not read for this key, unlike hasAudioAttachments above.
    QVERIFY(RecentIncident::fromJson(parse(R"({"approvalReasonMessages":["x"]})"))
                .approvalReasonMessages.isEmpty());
}

void TestRecentIncident::latLon_data()
{
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<bool>("valid");
    QTest::newRow("pair") << u"42.9"_s << u"-78.75"_s << true;
    // Zero is a real coordinate here, not a marker for a missing one; absence is expressed by
    // empty text, as in the last row.
    QTest::newRow("zero zero") << u"0"_s << u"0"_s << true;
    // The limits themselves belong to the valid range: latitude -90 and longitude 180 pass, while
    // 91 in the next row does not.
    QTest::newRow("bounds") << u"-90"_s << u"180"_s << true;
    QTest::newRow("latitude 91") << u"91"_s << u"10"_s << false;
    QTest::newRow("no number") << u"42.9"_s << u"west"_s << false;
    // NaN compares false with any bound, so a test of the form "below -90 or above 90" would let
    // it through; it has to be turned down all the same.
    QTest::newRow("NaN") << u"NaN"_s << u"10"_s << false;
    QTest::newRow("empty") << u""_s << u""_s << false;
}

void TestRecentIncident::latLon()
{
    QFETCH(QString, lat);
    QFETCH(QString, lon);
    QFETCH(bool, valid);
    RecentIncident r;
    r.lat = lat;
    r.lon = lon;
    QCOMPARE(r.latLon().has_value(), valid);
}

void TestRecentIncident::locationAndNavQuery_data()
{
    QTest::addColumn<QString>("street");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("county");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("query");
    QTest::newRow("address") << u" 1 Main St "_s << u"Avon"_s << u"Erie"_s << u"1 Main St, Avon"_s
                             << u"1 Main St, Avon"_s;
    // The shown line and the search query part ways here: the display is the bare county, while
    // the query adds the state code to narrow the search. The QString wrapper gives the cell the
    // column's exact type, whatever type the + yields.
    QTest::newRow("county only") << u""_s << u""_s << u"Erie"_s << u"Erie"_s
                                 << QString(u"Erie, "_s + HomeState::code);
    // A city of one blank counts as missing. The placeholder text is for display, so the query
    // falls back to the state's name instead of searching for "Unknown location".
    QTest::newRow("nothing") << u""_s << u" "_s << u""_s << u"Unknown location"_s
                             << HomeState::name;
}

void TestRecentIncident::locationAndNavQuery()
{
    QFETCH(QString, street);
    QFETCH(QString, city);
    QFETCH(QString, county);
    QFETCH(QString, location);
    QFETCH(QString, query);
    RecentIncident r;
    r.street = street;
    r.city = city;
    r.county = county;
    QCOMPARE(r.locationLine(), location);
    QCOMPARE(r.navLabel(), location);
    QCOMPARE(r.navQuery(), query);
}

void TestRecentIncident::timeShort_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole form") << u"2024-03-05 14:07:00"_s << u"2:07 PM"_s;
    // The clock is shown as written, not shifted to the local zone, so the result does not depend
    // on the machine. Hour 0 is shown as 12 AM, just as hour 12 in the next row is 12 PM.
    QTest::newRow("zone, second pattern") << u"2024-03-05T00:30:00Z"_s << u"12:30 AM"_s;
    QTest::newRow("noon") << u"2024-03-05T12:00"_s << u"12:00 PM"_s;
    // A clock is found within other text and loses its leading zero; when there is none, as in the
    // next row, the trimmed text itself is returned.
    QTest::newRow("clock inside text") << u"at 09:05 today"_s << u"9:05 AM"_s;
    QTest::newRow("no digits") << u" yesterday "_s << u"yesterday"_s;
    QTest::newRow("empty") << u"  "_s << u""_s;
}

void TestRecentIncident::timeShort()
{
    QFETCH(QString, time);
    QFETCH(QString, expected);
    RecentIncident r;
    r.time = time;
    QCOMPARE(r.timeShort(), expected);
}

void TestRecentIncident::sortKey()
{
    RecentIncident r;
    // The id is the fallback key for times that cannot be parsed, so it has a value that is easy
    // to tell from a timestamp.
    r.id = 77;
    r.time = u"2024-03-05T14:07:00Z"_s;
    QCOMPARE(r.sortKey(), QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::UTC).toMSecsSinceEpoch());
    // The offset is applied: 14:07 at +02:00 is 12:07 UTC.
    r.time = u"2024-03-05 14:07:00+02:00"_s;
    QCOMPARE(r.sortKey(), QDateTime(QDate(2024, 3, 5), QTime(12, 7), Qt::UTC).toMSecsSinceEpoch());
    // Without a zone the time is taken as local. The expected value is built with Qt::LocalTime
    // too, so the check holds whatever zone the machine is set to.
    r.time = u"2024-03-05 14:07:00"_s;
    QCOMPARE(r.sortKey(),
             QDateTime(QDate(2024, 3, 5), QTime(14, 7), Qt::LocalTime).toMSecsSinceEpoch());
    r.time = u"not a time"_s;
    QCOMPARE(r.sortKey(), 77);
    r.time = u""_s;
    QCOMPARE(r.sortKey(), 77);
}

void TestRecentIncident::latestUpdatePreview_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("expected");
    // Blank lines separate the blocks, and a line holding just spaces counts as blank, so "third
    // line" is a block of its own.
    QTest::newRow("last one-line block") << u"first\n\nsecond\n  \nthird line"_s << u"third line"_s;
    // When the last block opens with a bracketed header, the header is dropped and the remaining
    // lines are joined with spaces.
    QTest::newRow("header dropped") << u"old\n\n[14:02 jdoe]\nUnits on scene\nSmoke showing"_s
                                    << u"Units on scene Smoke showing"_s;
    // Dropping the header here would leave nothing to show, so it is kept, without its indent.
    QTest::newRow("header alone stays") << u"old\n\n  [14:02 jdoe]"_s << u"[14:02 jdoe]"_s;
    QTest::newRow("no header keeps breaks") << u"a\nb"_s << u"a\nb"_s;
    QTest::newRow("empty") << u"  "_s << u""_s;
}

void TestRecentIncident::latestUpdatePreview()
{
    QFETCH(QString, notes);
    QFETCH(QString, expected);
    RecentIncident r;
    r.notes = notes;
    QCOMPARE(r.latestUpdatePreview(), expected);
}

void TestRecentIncident::summaries()
{
    // The repeated A counts once, leaving four primary names: three are listed and 4 - 3 = 1 is
    // reported as more. P1 has no name, so its code stands in, and M goes by its mutual role
    // although its kind is fire.
    const RecentIncident r = RecentIncident::fromJson(parse(R"({"responding_departments":[
        {"name":"A","role":"primary"},{"name":"B","role":"primary"},{"name":"A","role":"primary"},
        {"name":"C","role":"primary"},{"name":"D","role":"primary"},
        {"code":"P1","kind":"pd"},{"name":"M","role":"mutual","kind":"fire"}]})"));
    QCOMPARE(r.primaryResponderSummary(), u"A, B, C + 1 more"_s);
    QCOMPARE(r.policeResponderSummary(), u"P1"_s);
    QCOMPARE(r.mutualAidResponderSummary(), u"M"_s);
    QCOMPARE(r.emsResponderSummary(), u""_s);
    QVERIFY(r.hasResponderRoleSplit());
    QCOMPARE(RecentIncident::summarizeNames({u"A"_s, u"B"_s}), u"A, B"_s);
    QCOMPARE(RecentIncident::summarizeNames({u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s}),
             u"A, B, C + 2 more"_s);
    // One fire department with no role gives no split, in contrast to the mixed record above.
    const RecentIncident fireOnly = RecentIncident::fromJson(
        parse(R"({"responding_departments":[{"name":"E1","kind":"fire"}]})"));
    QVERIFY(!fireOnly.hasResponderRoleSplit());
}

void TestRecentIncident::labels_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("publicLabel");
    QTest::addColumn<QString>("privateLabel");
    QTest::addColumn<QString>("approver");
    // The public label shows the login and leaves out the real name; the private one puts the
    // trimmed name first and the login in brackets.
    QTest::newRow("login and name")
        << QByteArray(R"({"dispatcher":"jdoe","dispatcher_realname":" Jane Doe "})")
        << u"Dispatcher: jdoe"_s << u"Dispatcher: Jane Doe (jdoe)"_s << u""_s;
    // With no login the public label falls back to the id, not to the real name, which appears in
    // the private label alone.
    QTest::newRow("name only, id") << QByteArray(R"({"dispatcher_id":4,"realname":"Jane"})")
                                   << u"Dispatcher: #4"_s << u"Dispatcher: Jane"_s << u""_s;
    // The status is compared without regard to blanks or case. With no approver name the id is
    // used, and the level is added in brackets.
    QTest::newRow("nobody, approver by id")
        << QByteArray(
               R"({"approval_status":" Approved ","approved_by_user_id":12,"approved_by_level":4})")
        << u"Dispatcher: \u2014"_s << u"Dispatcher: \u2014"_s << u"User #12 (L4)"_s;
    QTest::newRow("approver name without level")
        << QByteArray(R"({"approval_status":"APPROVED","approved_by_name":"Sam"})")
        << u"Dispatcher: \u2014"_s << u"Dispatcher: \u2014"_s << u"Sam"_s;
    // The approver stays empty until the status is approved, even though a name is already
    // present.
    QTest::newRow("pending") << QByteArray(
                                    R"({"approval_status":"pending","approved_by_name":"Sam"})")
                             << u"Dispatcher: \u2014"_s << u"Dispatcher: \u2014"_s << u""_s;
}

void TestRecentIncident::labels()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, publicLabel);
    QFETCH(QString, privateLabel);
    QFETCH(QString, approver);
    const RecentIncident r = RecentIncident::fromJson(Json::parse(json.constData()));
    QCOMPARE(r.dispatcherPublicLabel(), publicLabel);
    QCOMPARE(r.dispatcherPrivateLabel(), privateLabel);
    QCOMPARE(r.approverLabel(), approver);
}

void TestRecentIncident::navigationLinks_data()
{
    QTest::addColumn<QString>("lat");
    QTest::addColumn<QString>("lon");
    QTest::addColumn<QString>("waze");
    QTest::addColumn<QString>("google");
    // Coordinates are written as decimal numbers, so the text 43 becomes 43.0, while 42.9 in the
    // next row gains no extra digits.
    QTest::newRow("coordinates") << u"43"_s << u"-79"_s
                                 << u"https://waze.com/ul?ll=43.0,-79.0&navigate=yes"_s
                                 << u"https://www.google.com/maps/search/?api=1&query=43.0,-79.0"_s;
    QTest::newRow("fractions") << u"42.9"_s << u"-78.75"_s
                               << u"https://waze.com/ul?ll=42.9,-78.75&navigate=yes"_s
                               << u"https://www.google.com/maps/search/?api=1&query=42.9,-78.75"_s;
    // Without coordinates both links search by address text, and the Waze link uses q in place of
    // ll.
    QTest::newRow("address")
        << u""_s << u""_s << u"https://waze.com/ul?q=1%20Main%20St%2C%20Avon&navigate=yes"_s
        << u"https://www.google.com/maps/search/?api=1&query=1%20Main%20St%2C%20Avon"_s;
}

void TestRecentIncident::navigationLinks()
{
    QFETCH(QString, lat);
    QFETCH(QString, lon);
    QFETCH(QString, waze);
    QFETCH(QString, google);
    RecentIncident r;
    // The address is set for every row, so the coordinate rows also prove that coordinates take
    // precedence over it.
    r.street = u"1 Main St"_s;
    r.city = u"Avon"_s;
    r.lat = lat;
    r.lon = lon;
    // FullyEncoded is needed for the comparison, as the default form of toString() decodes some
    // escapes, such as %20.
    QCOMPARE(buildWazeUri(r).toString(QUrl::FullyEncoded), waze);
    QCOMPARE(buildGoogleMapsUri(r).toString(QUrl::FullyEncoded), google);
}

void TestRecentIncident::percentEncoding()
{
    QCOMPARE(percentEncodeComponent(u"a-z_0.9!~*'()"_s), u"a-z_0.9!~*'()"_s);
    // Characters with a meaning in a query, such as & and #, are escaped so that they cannot cut
    // the value short. The é becomes its two UTF-8 bytes, C3 and A9.
    QCOMPARE(percentEncodeComponent(u"O'Neil & Co/#?+é"_s),
             u"O'Neil%20%26%20Co%2F%23%3F%2B%C3%A9"_s);
    // The exact characters survive into the opened address.
    RecentIncident r;
    // This goes through QUrl as well: it must neither escape the percent signs a second time nor
    // change the apostrophe, brackets and exclamation mark.
    r.street = u"St. Mary's (rear)!"_s;
    QVERIFY(buildWazeUri(r).toString(QUrl::FullyEncoded).contains(u"St.%20Mary's%20(rear)!"_s));
}

void TestRecentIncident::filterText()
{
    // The text form includes the type name as a prefix, and the comparison is exact, so changing
    // the prefix or an enumerator's spelling fails here.
    QCOMPARE(toString(IncidentFilter::all), u"IncidentFilter.all"_s);
    QCOMPARE(toString(IncidentFilter::police), u"IncidentFilter.police"_s);
}

// The guiless main runs the tests without a GUI application. The moc file is included below
// because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(TestRecentIncident)
#include "test_recent_incident.moc"
