// The agency directory's rows without a window: how server rows are read, searched, opened in
// the editor and checked before they are sent.
#include "admin/agency_rows.h"
#include "platform/home_state.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Malformed text throws instead of giving an empty value, so a typo in a literal stops the test
// rather than passing as a row without fields.
Json parse(const QByteArray& text)
{
    return Json::parse(text.toStdString());
}
// Comparing dumped text is stricter than comparing values field by field: key order counts, and
// the number 81 differs from the text "81". The expected literals below must therefore list their
// keys in the order the row is built.
QString compact(const Json& j)
{
    return QString::fromStdString(j.dump());
}
} // namespace

class TestAgencyRows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalize_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QByteArray>("row");
        // The id comes from agency_id and the name from agency_name. The unknown key "extra" is
        // dropped, and each absent field becomes an empty text, so a normalized row has the same
        // eight keys whatever the server sent.
        QTest::newRow("aliases, trimmed name")
            << QByteArray(R"({"agency_id":12,"agency_name":"  Lake FD  ","extra":1})")
            << QByteArray(R"({"id":12,"dept_name":"Lake FD","dept_code":"","county_name":"",)"
                          R"("county_code":"","dispatch_center":"","state":"","zip_code":""})");
        // For the id, a key that is present ends the search even when its text is empty: agency_id
        // 12 is not consulted and the id becomes 0. Names follow another rule, shown in the next
        // row.
        QTest::newRow("empty id stops the search")
            << QByteArray(R"({"id":"","agency_id":12,"name":"X"})")
            << QByteArray(R"({"id":0,"dept_name":"X","dept_code":"","county_name":"",)"
                          R"("county_code":"","dispatch_center":"","state":"","zip_code":""})");
        // A blank dept_name does not end the search, so "name" supplies Y. The padded id " 5 " is
        // still read as 5, while the numbers 81 and 49000 become texts.
        QTest::newRow("blank alias passes to the next")
            << QByteArray(R"({"id":" 5 ","dept_name":" ","name":"Y","county":"Kent",)"
                          R"("fips":81,"center_name":"Central","state_code":"MI","zip":49000})")
            << QByteArray(R"({"id":5,"dept_name":"Y","dept_code":"","county_name":"Kent",)"
                          R"("county_code":"81","dispatch_center":"Central","state":"MI",)"
                          R"("zip_code":"49000"})");
        // The text "7.5" gives 0, not 7; cutting it down would point the row at another agency's
        // id.
        QTest::newRow("fraction id is no id")
            << QByteArray(R"({"id":"7.5","dept_name":"Z"})")
            << QByteArray(R"({"id":0,"dept_name":"Z","dept_code":"","county_name":"",)"
                          R"("county_code":"","dispatch_center":"","state":"","zip_code":""})");
    }
    void normalize()
    {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, row);
        const auto once = AgencyRows::normalize(parse(server));
        QCOMPARE(compact(once), compact(parse(row)));
        // A second pass must change nothing, so a row that is already normalized can go through
        // again without losing its id or its texts.
        QCOMPARE(compact(AgencyRows::normalize(once)), compact(once));
    }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        // The query is trimmed before use; what is left here is empty, which means no filter, and
        // the rows keep their order.
        QTest::newRow("empty keeps all") << u"  "_s << QStringList{u"Lake FD"_s, u"Hill EMS"_s};
        QTest::newRow("code in upper case") << u"lk"_s << QStringList{u"Lake FD"_s};
        // The blank at the end is trimmed, otherwise "central " would not be found in "Central".
        QTest::newRow("dispatch center") << u"central "_s << QStringList{u"Hill EMS"_s};
        QTest::newRow("state is not searched") << u"zz"_s << QStringList{};
        // "4901" is the start of the first row's zip 49010, so this row would match if the zip
        // were among the searched texts.
        QTest::newRow("zip is not searched") << u"4901"_s << QStringList{};
        // Each text is searched by itself. Joining name and code into "Lake FD LK-1" would make
        // "fd lk" match.
        QTest::newRow("not across two texts") << u"fd lk"_s << QStringList{};
    }
    void search()
    {
        const QList<Json> rows = {
            AgencyRows::normalize(parse(R"({"id":1,"dept_name":"Lake FD","dept_code":"LK-1",)"
                                        R"("state":"ZZ","zip_code":"49010"})")),
            AgencyRows::normalize(
                parse(R"({"id":2,"dept_name":"Hill EMS","dispatch_center":"Central"})"))};
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        QStringList shown;
        for (const auto& row : AgencyRows::filtered(rows, query)) {
            shown << AgencyRows::text(row, "dept_name");
        }
        QCOMPARE(shown, names);
    }

    void editorRow_data()
    {
        QTest::addColumn<QByteArray>("existing"); // empty: a new agency
        QTest::addColumn<QString>("county");
        QTest::addColumn<QByteArray>("row");
        // New rows take their state from HomeState::code, so the expected text is built from it
        // too and stays right if that code changes.
        const auto state = HomeState::code.toUtf8();
        QTest::newRow("new in a county")
            << QByteArray() << u" Kent "_s
            << (R"({"id":0,"dept_name":"","dept_code":"","county_name":"Kent","county_code":"",)"
                R"("dispatch_center":"","state":")" +
                state + R"(","zip_code":""})");
        // The county name ALL brings county code 99 with it; a named county such as Kent leaves
        // the code empty.
        QTest::newRow("new in ALL gets 99")
            << QByteArray() << u"ALL"_s
            << (R"({"id":0,"dept_name":"","dept_code":"","county_name":"ALL","county_code":"99",)"
                R"("dispatch_center":"","state":")" +
                state + R"(","zip_code":""})");
        // For an existing agency neither the screen's county nor the home state is filled in: Kent
        // stays although the screen shows ALL, and the empty state stays empty.
        QTest::newRow("existing keeps an empty state")
            << QByteArray(R"({"id":4,"dept_name":"A","county_name":"Kent"})") << u"ALL"_s
            << QByteArray(R"({"id":4,"dept_name":"A","dept_code":"","county_name":"Kent",)"
                          R"("county_code":"","dispatch_center":"","state":"","zip_code":""})");
    }
    void editorRow()
    {
        QFETCH(QByteArray, existing);
        QFETCH(QString, county);
        QFETCH(QByteArray, row);
        // The empty case is tested before parsing because an empty text is not valid JSON and
        // would throw.
        const auto made = AgencyRows::editorRow(
            existing.isEmpty() ? std::nullopt : std::optional<Json>(parse(existing)), county);
        QCOMPARE(compact(made), compact(parse(row)));
    }

    // What a save sends, or why it refuses, for a new agency and an edit of a listed one.
    void prepareSave_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("county");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("outcome"); // the sent row, or the refusal
        QTest::newRow("blank name")
            << QByteArray(R"({"id":0,"dept_name":"  ","county_name":"Kent"})") << u"Kent"_s << false
            << u"Agency name is required."_s;
        // A blank county in the row is replaced by the county of the screen, and only then is the
        // code derived: " " becomes ALL, and ALL gives 99. Keys missing from the row are not added
        // to what is sent.
        QTest::newRow("cleared county takes the screen's, ALL gets 99")
            << QByteArray(R"({"id":3,"dept_name":"A","county_name":" ","county_code":""})")
            << u"ALL"_s << true
            << u"{\"id\":3,\"dept_name\":\"A\",\"county_name\":\"ALL\",\"county_code\":\"99\"}"_s;
        // Id 0 is accepted here because editing is false; the next row sends the same data with
        // editing true and is refused.
        QTest::newRow("new agency keeps id 0")
            << QByteArray(R"({"id":0,"dept_name":"A","county_name":"Kent"})") << u"Kent"_s << false
            << u"{\"id\":0,\"dept_name\":\"A\",\"county_name\":\"Kent\"}"_s;
        // A listed row whose id could not be read would otherwise be saved as a new agency.
        QTest::newRow("edit without an id is refused")
            << QByteArray(R"({"id":0,"dept_name":"A","county_name":"Kent"})") << u"Kent"_s << true
            << u"This agency has no valid id; it cannot be edited."_s;
    }
    void prepareSave()
    {
        QFETCH(QByteArray, row);
        QFETCH(QString, county);
        QFETCH(bool, editing);
        QFETCH(QString, outcome);
        const auto result = AgencyRows::prepareSave(parse(row), county, editing);
        // The result holds either the row to send or the text of the refusal. Both are compared
        // with the same column, so a save that should have been refused fails with the sent row in
        // the message.
        if (const auto* sent = std::get_if<Json>(&result)) {
            QCOMPARE(compact(*sent), outcome);
        } else {
            QCOMPARE(std::get<QString>(result), outcome);
        }
    }

    // Runs the three steps in the order a user would: the empty "id" normalizes to 0, the editor
    // opens that row as an existing one, and the save is refused because editing is true. Passing
    // false in the last step would treat id 0 as a new agency.
    void duplicateFromEmptyId()
    {
        // The server row that used to become a second agency: "id" empty, "agency_id" 12.
        const auto listed = AgencyRows::normalize(parse(R"({"id":"","agency_id":12,"name":"A"})"));
        const auto opened = AgencyRows::editorRow(listed, u"Kent"_s);
        const auto result = AgencyRows::prepareSave(opened, u"Kent"_s, true);
        QVERIFY(std::holds_alternative<QString>(result));
    }

    void dialogCheck()
    {
        QCOMPARE(AgencyRows::dialogProblem(parse(R"({"dept_name":" "})")),
                 std::optional<QString>(u"Agency name is required."_s));
        // The name is enough for this check: a row without id or county passes, and no problem is
        // reported as nullopt rather than an empty text.
        QCOMPARE(AgencyRows::dialogProblem(parse(R"({"dept_name":"A"})")), std::nullopt);
    }

    void countyChoices()
    {
        const auto& choices = AgencyRows::countyChoices();
        // The count includes the ALL entry, which has to stay first.
        QCOMPARE(choices.size(), 15);
        QCOMPARE(choices.first(), u"ALL"_s);
    }
};

// No widget is created here, so the test runs without a GUI application or a display.
QTEST_GUILESS_MAIN(TestAgencyRows)
#include "test_agency_rows.moc"
