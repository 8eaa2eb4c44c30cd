// The agency directory without a request: reading agency rows and county replies, the county
// scope, the sort orders, the dispatch-centre directory and the typeahead matches.
#include "region/region_counties.h"
#include "submit/agency_directory.h"

#include <QTest>

using namespace Qt::StringLiterals;
namespace AD = AgencyDirectory;

namespace {
// The arguments run name, county, code, centre, while the struct is filled as id, name, code,
// county, centre. An empty code makes the name the id, the same fallback the fromJson rows below
// expect.
Department dept(const QString& name, const QString& county = {}, const QString& code = {},
                const QString& center = {})
{
    return {code.isEmpty() ? name : code, name, code, county, center};
}

QStringList names(const QList<Department>& list)
{
    QStringList out;
    for (const auto& d : list) {
        out.append(d.name);
    }
    return out;
}

// A county of the table with at least two neighbours, and its neighbours.
QString countyWithNeighbours()
{
    // Two neighbours are the least that let the "table order" row of countyScope tell one order
    // from another.
    for (const auto& c : RegionCounties::all()) {
        if (AdjacentCountiesZel::adjacentTo(c).size() >= 2) {
            return c;
        }
    }
    // An empty result trips the QVERIFY in countyScope_data, which then returns before adding rows
    // built on a blank county.
    return {};
}
} // namespace

// QTest runs a slot once per row of the _data slot that bears its name, and once if it has none.
// No state is kept between slots, so each builds its own input.
class TestAgencyDirectory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void departmentFromJson_data();
    void departmentFromJson();
    void countyScope_data();
    void countyScope();
    void agencyQueryCarriesTheFilterOnlyWhenSet_data();
    void agencyQueryCarriesTheFilterOnlyWhenSet();
    void countyReplies_data();
    void countyReplies();
    void countiesMergeByIdAndCollectFailures();
    void departmentOrder_data();
    void departmentOrder();
    void centerListNormalises_data();
    void centerListNormalises();
    void centerCountiesFromLoadedAgencies();
    void directoryUnitesEntriesAndSkipsFailedKinds();
    void sheetSearch_data();
    void sheetSearch();
    void bestMatch_data();
    void bestMatch();
    void preferredCounty_data();
    void preferredCounty();
};

void TestAgencyDirectory::departmentFromJson_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("expected"); // id, name, code, county, centre

    // The dept_ keys win over the short ones, and values are trimmed: " mfd " gives "mfd", which
    // becomes both code and id.
    QTest::newRow("dept keys first")
        << uR"({"dept_name":" Mason Fire ","name":"x","dept_code":" mfd ","code":"y","county_name":"Warren","county":"z","dispatch_center":"Warren Comm"})"_s
        << QStringList{u"mfd"_s, u"Mason Fire"_s, u"mfd"_s, u"Warren"_s, u"Warren Comm"_s};
    QTest::newRow("fallback keys")
        << uR"({"name":"Lebanon PD","code":"LPD","county":"Warren","center_name":"North"})"_s
        << QStringList{u"LPD"_s, u"Lebanon PD"_s, u"LPD"_s, u"Warren"_s, u"North"_s};
    // A key that is present but empty still wins, so "CC1" is not read. With the code empty, the
    // id is taken from the name.
    QTest::newRow("empty dept_code does not fall back")
        << uR"({"dept_name":"Clear Creek","dept_code":"","code":"CC1"})"_s
        << QStringList{u"Clear Creek"_s, u"Clear Creek"_s, {}, {}, {}};
    // Unlike an empty string, null counts as absent and the next key is tried. The number 7 is
    // read as the text "7".
    QTest::newRow("null falls back")
        << uR"({"dept_name":null,"name":"Alpha","dept_code":null,"code":7,"dispatchCenter":"East"})"_s
        << QStringList{u"7"_s, u"Alpha"_s, u"7"_s, {}, u"East"_s};
    QTest::newRow("nothing") << u"{}"_s << QStringList{{}, {}, {}, {}, {}};
}

void TestAgencyDirectory::departmentFromJson()
{
    QFETCH(QString, row);
    QFETCH(QStringList, expected);
    const auto d = Department::fromJson(Json::parse(row.toStdString()));
    QCOMPARE((QStringList{d.id, d.name, d.code, d.county, d.dispatchCenter}), expected);
}

void TestAgencyDirectory::countyScope_data()
{
    const auto county = countyWithNeighbours();
    QVERIFY(!county.isEmpty());
    const auto neighbours = AdjacentCountiesZel::adjacentTo(county);

    QTest::addColumn<QString>("county");
    QTest::addColumn<bool>("adjacent");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("alone") << (u"  "_s + county + u" "_s) << false << QStringList{county};
    QTest::newRow("with neighbours in table order")
        << county << true << (QStringList{county} + neighbours);
    QTest::newRow("blank") << u"   "_s << true << QStringList{};
    QTest::newRow("unknown county keeps itself")
        << u"Atlantis"_s << true << QStringList{u"Atlantis"_s};
    // The neighbour lookup is case-sensitive, so the capitals find nothing and the scope is the
    // county as typed. The row relies on the table's name not being all capitals itself.
    QTest::newRow("other case has no neighbours")
        << county.toUpper() << true << QStringList{county.toUpper()};
}

void TestAgencyDirectory::countyScope()
{
    QFETCH(QString, county);
    QFETCH(bool, adjacent);
    QFETCH(QStringList, expected);
    const auto scope = AD::countyScope(county, adjacent);
    QCOMPARE(scope, expected);
    // The expected list is built from the same neighbour table, so a county listed there as its
    // own neighbour would appear twice on both sides above. This check on the set's size would
    // still catch it.
    QCOMPARE(QSet<QString>(scope.cbegin(), scope.cend()).size(), scope.size());
}

void TestAgencyDirectory::agencyQueryCarriesTheFilterOnlyWhenSet_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<std::optional<QString>>("filter");
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("no filter") << u"fire"_s << std::optional<QString>()
                               << "agency=fire&county=Warren"_ba;
    // The blanks around the filter go, and the one inside is encoded as a plus sign.
    QTest::newRow("filter trimmed") << u"police"_s << std::optional<QString>(u" North Comm "_s)
                                    << "agency=police&county=Warren&dispatch_center=North+Comm"_ba;
    // Two rules in one row: a filter of blanks leaves the dispatch_center key out altogether, and
    // an unrecognised kind is asked for as ems.
    QTest::newRow("blank filter") << u"anything"_s << std::optional<QString>(u"  "_s)
                                  << "agency=ems&county=Warren"_ba;
}

void TestAgencyDirectory::agencyQueryCarriesTheFilterOnlyWhenSet()
{
    QFETCH(QString, kind);
    QFETCH(std::optional<QString>, filter);
    QFETCH(QByteArray, query);
    QCOMPARE(Api::encodeQuery(AD::agencyQuery(kind, u"Warren"_s, filter)), query);
    // The directory query names no county. The kind goes through normalizeKind here too, so the
    // "anything" row expects agency=ems&centers_only=1.
    QCOMPARE(Api::encodeQuery(AD::directoryQuery(kind)),
             "agency=" + AD::normalizeKind(kind).toLatin1() + "&centers_only=1");
}

void TestAgencyDirectory::countyReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("agencies");
    QTest::addColumn<QStringList>("centers");

    // Centres come first from the dispatch_centers list, as text or as objects: " North " and
    // "South", with the second "North" folded away and 5 and {} skipped. "East" is then added from
    // the row of B Fire. The "junk" department is passed over, and B stays ahead of A because
    // sorting is left to the merge.
    QTest::newRow("counted")
        << 200
        << uR"({"success":true,"dispatch_centers":[" North ",{"name":"South"},{"dispatch_center":"North"},5,{}],"departments":[{"dept_name":"B Fire","dispatch_center":"East"},"junk",{"dept_name":"A Fire"}]})"_s
        << QString() << QStringList{u"B Fire"_s, u"A Fire"_s}
        << QStringList{u"North"_s, u"South"_s, u"East"_s};
    QTest::newRow("any 2xx") << 204 << uR"({"success":true})"_s << QString() << QStringList{}
                             << QStringList{};
    // The status is judged before the body, so a body claiming success does not rescue a 500.
    QTest::newRow("status") << 500 << uR"({"success":true})"_s << u"Warren (500)"_s << QStringList{}
                            << QStringList{};
    QTest::newRow("not json") << 200 << u"<html>oops"_s << u"Warren (bad JSON)"_s << QStringList{}
                              << QStringList{};
    // Just the JSON boolean true counts as success; the text "true" and the number 1 are refused.
    // Department X is dropped with the reply.
    QTest::newRow("success as text")
        << 200 << uR"({"success":"true","departments":[{"name":"X"}]})"_s
        << u"Warren (success=false)"_s << QStringList{} << QStringList{};
    QTest::newRow("success as 1") << 200 << uR"({"success":1})"_s << u"Warren (success=false)"_s
                                  << QStringList{} << QStringList{};
    // A list parses as JSON, so it is reported as lacking success and not as bad JSON.
    QTest::newRow("a list") << 200 << u"[1]"_s << u"Warren (success=false)"_s << QStringList{}
                            << QStringList{};
}

void TestAgencyDirectory::countyReplies()
{
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, failure);
    QFETCH(QStringList, agencies);
    QFETCH(QStringList, centers);
    const auto reply = AD::readCountyReply(u"Warren"_s, status, body);
    // A reply is either counted or carries a failure text, never both and never neither.
    QCOMPARE(reply.counted, failure.isEmpty());
    QCOMPARE(reply.failure, failure);
    QCOMPARE(names(reply.departments), agencies);
    QCOMPARE(reply.centersSeen, centers);
}

void TestAgencyDirectory::countiesMergeByIdAndCollectFailures()
{
    // Four replies are merged in turn: two good ones that share the code MFD, with two failures
    // between them. The failures must not disturb the departments already gathered.
    AD::KindMerge merge;
    AD::mergeCounty(merge, AD::readCountyReply(u"Warren"_s, 200, uR"({"success":true,"departments":[
        {"dept_name":"Zeta Fire","dept_code":"Z1","county_name":"Warren"},
        {"dept_name":"Mason Fire","dept_code":"MFD","county_name":"Warren"}]})"_s));
    AD::mergeCounty(merge, AD::readCountyReply(u"Butler"_s, 500, {}));
    AD::mergeCounty(merge, AD::readCountyReply(u"Clinton"_s, 200, u"nope"_s));
    AD::mergeCounty(merge, AD::readCountyReply(u"Greene"_s, 200, uR"({"success":true,"departments":[
        {"dept_name":"Mason Fire Co","dept_code":"MFD","county_name":"Greene"},
        {"dept_name":"Any Fire","dept_code":"A1","county_name":"all"}]})"_s));
    // The later county's row replaces the earlier one; the "ALL" county sorts last.
    QCOMPARE(names(merge.departments),
             (QStringList{u"Mason Fire Co"_s, u"Zeta Fire"_s, u"Any Fire"_s}));
    // The whole row is replaced, county included, not just the name.
    QCOMPARE(merge.departments.first().county, u"Greene"_s);
    // Failures are listed in the order the counties were merged.
    QCOMPARE(AD::failureText(merge.failures),
             std::optional<QString>(u"Some counties failed: Butler (500), Clinton (bad JSON)"_s));
    // No failures gives no text at all, as opposed to an empty string, so a caller can test for
    // its presence.
    QCOMPARE(AD::failureText({}), std::nullopt);
}

void TestAgencyDirectory::departmentOrder_data()
{
    QTest::addColumn<QList<Department>>("input");
    QTest::addColumn<QStringList>("expected");
    // " All " is recognised despite its blanks and case. Bee's empty county is not treated as ALL,
    // so Bee sorts by name among the others.
    QTest::newRow("all county last whatever the name")
        << QList<Department>{dept(u"Aaron"_s, u" All "_s), dept(u"zed"_s, u"Warren"_s),
                             dept(u"Bee"_s)}
        << QStringList{u"Bee"_s, u"zed"_s, u"Aaron"_s};
    // "b" and "B" tie on the name, so Butler before Warren decides. The county "Zed" does not hold
    // "a" back, since the name is compared first.
    QTest::newRow("names ignore case, then county")
        << QList<Department>{dept(u"b"_s, u"Warren"_s), dept(u"B"_s, u"Butler"_s),
                             dept(u"a"_s, u"Zed"_s)}
        << QStringList{u"a"_s, u"B"_s, u"b"_s};
}

void TestAgencyDirectory::departmentOrder()
{
    QFETCH(QList<Department>, input);
    QFETCH(QStringList, expected);
    // A stable sort keeps departments that compare equal in input order, so the expected lists
    // have one possible outcome.
    std::stable_sort(input.begin(), input.end(), AD::departmentLess);
    QCOMPARE(names(input), expected);
}

void TestAgencyDirectory::centerListNormalises_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("expected");
    // The first spelling met is the one kept, trimmed: three variants become "North Comm".
    QTest::newRow("case and blanks fold into the first, ALL last")
        << QStringList{u"ALL"_s, u" North Comm "_s, u"north comm"_s, u"NORTH COMM  "_s}
        << QStringList{u"North Comm"_s, u"ALL"_s};
    QTest::newRow("sorted ignoring case, blanks dropped")
        << QStringList{u"west"_s, u" "_s, u"East"_s, u""_s, u"central"_s}
        << QStringList{u"central"_s, u"East"_s, u"west"_s};
}

void TestAgencyDirectory::centerListNormalises()
{
    QFETCH(QStringList, input);
    QFETCH(QStringList, expected);
    QCOMPARE(AD::normalizeDispatchCenterList(input), expected);
}

void TestAgencyDirectory::centerCountiesFromLoadedAgencies()
{
    // A, B and D name one centre in three spellings, so their counties gather under the key NORTH.
    // C has no centre and adds nothing. E has a centre but no county, so SOUTH is a key with an
    // empty list.
    const QList<Department> fire{dept(u"A"_s, u"Warren"_s, {}, u" North "_s),
                                 dept(u"B"_s, u"ALL"_s, {}, u"north"_s),
                                 dept(u"C"_s, u"Butler"_s, {}, u""_s)};
    const QList<Department> police{dept(u"D"_s, u"Butler"_s, {}, u"NORTH"_s),
                                   dept(u"E"_s, u""_s, {}, u"South"_s)};
    const auto map = AD::centerCounties({&fire, &police});
    QCOMPARE(map.keys(), (QStringList{u"NORTH"_s, u"SOUTH"_s}));
    QCOMPARE(map.value(u"NORTH"_s), (QStringList{u"Butler"_s, u"Warren"_s, u"ALL"_s}));
    // Looking up a missing key would also give an empty list; it is the comparison of keys above
    // that proves SOUTH is present.
    QCOMPARE(map.value(u"SOUTH"_s), QStringList{});
}

void TestAgencyDirectory::directoryUnitesEntriesAndSkipsFailedKinds()
{
    // One map is carried through all the replies, so centres from different kinds unite before
    // finishDirectory sorts them.
    QMap<QString, QPair<QString, QStringList>> byKey;
    AD::addDirectoryReply(byKey, 200, uR"({"success":true,"dispatch_centers":[
        "west comm",
        {"dispatch_center":" North ","counties":["Warren"," ","Butler"]},
        {"name":"NORTH","county_name":"Clinton"},
        {"name":"  "}]})"_s);
    // Neither this reply nor the next may leave a trace: one has a failing status, the other a
    // success that is not the boolean true.
    AD::addDirectoryReply(byKey, 500, uR"({"success":true,"dispatch_centers":["Broken"]})"_s);
    AD::addDirectoryReply(byKey, 200, uR"({"success":"yes","dispatch_centers":["Nope"]})"_s);
    AD::addDirectoryReply(byKey, 200, uR"({"success":true,"dispatch_centers":["East","All"]})"_s);
    const auto dir = AD::finishDirectory(byKey);
    QCOMPARE(dir.names, (QStringList{u"East"_s, u"North"_s, u"west comm"_s, u"All"_s}));
    // Both entries for the centre contribute: Warren and Butler from the counties list, its blank
    // dropped, and Clinton from county_name. The name shown stays "North", the spelling met first.
    QCOMPARE(dir.counties.value(u"NORTH"_s), (QStringList{u"Butler"_s, u"Clinton"_s, u"Warren"_s}));
    QCOMPARE(dir.counties.value(u"WEST COMM"_s), QStringList{});
}

void TestAgencyDirectory::sheetSearch_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty shows all")
        << u"  "_s << QStringList{u"Mason Fire"_s, u"Lebanon PD"_s, u"Nameless"_s};
    QTest::newRow("name") << u" MASON"_s << QStringList{u"Mason Fire"_s};
    QTest::newRow("code") << u"lpd"_s << QStringList{u"Lebanon PD"_s};
    QTest::newRow("county") << u"butl"_s << QStringList{u"Lebanon PD"_s};
    QTest::newRow("centre") << u"north"_s << QStringList{u"Mason Fire"_s};
    QTest::newRow("nothing") << u"zzz"_s << QStringList{};
}

void TestAgencyDirectory::sheetSearch()
{
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    // Nameless has neither county, code nor centre, so it can be found by its name or by a blank
    // query.
    const QList<Department> list{dept(u"Mason Fire"_s, u"Warren"_s, u"MFD"_s, u"North Comm"_s),
                                 dept(u"Lebanon PD"_s, u"Butler"_s, u"LPD"_s), dept(u"Nameless"_s)};
    QStringList shown;
    for (const auto& d : list) {
        if (AD::matchesSearch(d, query)) {
            shown.append(d.name);
        }
    }
    QCOMPARE(shown, expected);
}

void TestAgencyDirectory::bestMatch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // "" for none
    // A single letter is too short to match, although "M" begins two of the names.
    QTest::newRow("one letter") << u"M"_s << QString();
    // Trimmed to "ma", this also begins Mason Fire, which stands earlier in the list; the exact
    // name still wins.
    QTest::newRow("equal beats earlier prefix") << u" ma "_s << u"Ma"_s;
    QTest::newRow("prefix beats earlier substring") << u"mas"_s << u"Mason Fire"_s;
    // Alma Fire and Mason Fire both contain the text, and the earlier one is taken.
    QTest::newRow("substring") << u"fire"_s << u"Alma Fire"_s;
    QTest::newRow("code is not compared") << u"mfd"_s << QString();
}

void TestAgencyDirectory::bestMatch()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const QList<Department> list{dept(u"Alma Fire"_s, {}, u"AF"_s),
                                 dept(u"Mason Fire"_s, {}, u"MFD"_s), dept(u"Ma"_s)};
    const auto hit = AD::bestAgencyMatch(list, typed);
    QCOMPARE(hit ? hit->name : QString(), expected);
    // The same names serve as dispatch centres, which holds both matchers to one set of rules.
    const auto center = AD::bestDispatchCenterMatch(names(list), typed);
    QCOMPARE(center.value_or(QString()), expected);
}

void TestAgencyDirectory::preferredCounty_data()
{
    QTest::addColumn<QStringList>("counties");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected");
    // An empty answer means there is no county to prefer.
    QTest::newRow("none keeps the county") << QStringList{} << u"Warren"_s << QString();
    // The match ignores case and outer blanks, and the answer is spelled as in the centre's list,
    // not as in the current county.
    QTest::newRow("serves the current county")
        << QStringList{u"Butler"_s, u"warren"_s} << u" Warren "_s << u"warren"_s;
    // ALL is passed over while a real county is left, and "butler" precedes "Warren" because case
    // is ignored.
    QTest::newRow("first by name otherwise")
        << QStringList{u"Warren"_s, u"ALL"_s, u"butler"_s} << u"Clinton"_s << u"butler"_s;
    QTest::newRow("ALL only when nothing else")
        << QStringList{u" all "_s, u""_s} << QString() << u"all"_s;
}

void TestAgencyDirectory::preferredCounty()
{
    QFETCH(QStringList, counties);
    QFETCH(QString, current);
    QFETCH(QString, expected);
    QCOMPARE(AD::preferredCountyForDispatchCenter(counties, current), expected);
}

// The guiless main creates a QCoreApplication, so the test needs no display. The moc include after
// it is required because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestAgencyDirectory)
#include "test_agency_directory.moc"
