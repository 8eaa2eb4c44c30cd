// The dashboard's stats reader: lenient counts, the row readers, the fallbacks between the
// month's lists and the top-level ones, and the type buckets.
#include "incidents/dashboard_stats.h"

#include <QTest>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;
using Row = DashboardResponse::TopDispatcher;
using Type = DashboardResponse::ByType;

// Feeds JSON text or parsed values to the dashboard decoder and its helpers, and compares the
// results with literal expectations. Qt Test pairs a slot with the one of the same name ending in
// _data and runs it once per row; QFETCH finds a column by its name and type, so both must agree.
// No state is shared between slots, so each stands alone. The metatype declaration lets an
// optional count serve as a test column, and must come before that use.
Q_DECLARE_METATYPE(std::optional<qint64>)

class TestDashboardStats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Mixes valid JSON that is not an object with text that does not parse. There is no expected
    // column because every row must give the same record.
    void notAnObjectIsTheEmptyRecord_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("list") << u"[]"_s;
        QTest::newRow("null") << u"null"_s;
        QTest::newRow("not json") << u"<html>oops</html>"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("number") << u"42"_s;
    }
    void notAnObjectIsTheEmptyRecord()
    {
        QFETCH(QString, body);
        const auto r = DashboardResponse::decodeBody(body);
        QCOMPARE(r, DashboardResponse::empty());
        // The comparison above would still pass if decodeBody() and empty() changed together, so
        // these checks pin what the empty record holds.
        QCOMPARE(r.today.incidentCount, 0);
        QVERIFY(r.mtd.start.isEmpty());
        QVERIFY(!r.compare.todayPrevMonthSameTime);
        QVERIFY(r.generatedAt.isEmpty());
    }

    void intish_data()
    {
        // Holds JSON source, so quotes matter: 12 is a number, while "12" inside quotes is a JSON
        // string. Each row must be valid JSON, since json::parse throws otherwise.
        QTest::addColumn<QString>("value"); // a JSON value
        // The casts in the rows match this column type exactly, because Qt Test checks the type of
        // each value streamed in.
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << u"12"_s << qint64(12);
        QTest::newRow("text integer") << u"\"12\""_s << qint64(12);
        QTest::newRow("text with blanks") << u"\"  12 \""_s << qint64(12);
        QTest::newRow("real truncated") << u"12.9"_s << qint64(12);
        // Flooring would give -4 here.
        QTest::newRow("negative real toward zero") << u"-3.7"_s << qint64(-3);
        // Text must be a whole integer to count: "12.5" gives 0, although the bare number 12.9
        // gives 12.
        QTest::newRow("text real") << u"\"12.5\""_s << qint64(0);
        QTest::newRow("letters") << u"\"abc\""_s << qint64(0);
        QTest::newRow("empty text") << u"\"\""_s << qint64(0);
        QTest::newRow("null") << u"null"_s << qint64(0);
        QTest::newRow("signed text") << u"\"-7\""_s << qint64(-7);
        // Text may carry a base prefix: 0x1F is 1 * 16 + 15 = 31.
        QTest::newRow("hex text") << u"\"0x1F\""_s << qint64(31);
        QTest::newRow("flag") << u"true"_s << qint64(0);
        // Far above the qint64 maximum of about 9.2e18. Casting such a double is undefined in C++,
        // so the range has to be tested before the cast; the result is 0, not the nearest limit.
        QTest::newRow("huge real") << u"1e300"_s << qint64(0);
    }
    void intish()
    {
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        QCOMPARE(DashboardStats::intish(json::parse(value.toStdString())), expected);
        // Absent reads as zero too.
        QCOMPARE(DashboardStats::intish(nullptr), 0);
    }

    void readsAFullBody()
    {
        // json::array spells out the lists, because nlohmann turns a braced list of pairs that
        // start with a string into an object.
        const json body = {
            {"success", false},
            {"generated_at", " 2026-03-14 09:00 "},
            {"today", {{"incident_count", "7"}}},
            {"mtd",
             {{"start", "2026-03-01"},
              {"incident_count", 88.6},
              {"top_dispatchers",
               json::array({{{"name", " Ann "}, {"incidents", 9}, {"user_level", "4"}},
                            {{"name", "   "}, {"incidents", 50}},
                            "not an object",
                            {{"name", "Bo"},
                             {"incidents", "3"},
                             {"userlevel", nullptr},
                             {"level", 2},
                             {"premium_dispatcher", " Yes "}}})},
              {"by_type", json::array({{{"type", "Vehicle Fire"}, {"count", 2}},
                                       {{"type", ""}, {"count", 5}},
                                       {{"type", "Structure Fire"}, {"count", "4"}}})}}},
            {"compare", {{"today_prev_month_same_time", "n/a"}}},
        };
        const auto r = DashboardResponse::decodeBody(QString::fromStdString(body.dump()));
        // Not trimmed; "success" plays no part.
        QCOMPARE(r.generatedAt, u" 2026-03-14 09:00 "_s);
        QCOMPARE(r.today.incidentCount, 7);
        QCOMPARE(r.mtd.start, u"2026-03-01"_s);
        QCOMPARE(r.mtd.incidentCount, 88);
        // A text that is not a number still makes the comparison present, as 0.
        QCOMPARE(r.compare.todayPrevMonthSameTime, std::optional<qint64>(0));
        // Four entries go in and two come out: the blank name is dropped despite its 50 incidents,
        // and so is the bare string. Blanks only matter for that test, so " Ann " keeps its own.
        // For Bo, the null userlevel is passed over for level, and " Yes " counts as premium
        // despite its blanks and capital.
        QCOMPARE(r.topDispatchers, (QList<Row>{{u" Ann "_s, 9, 4, false}, {u"Bo"_s, 3, 2, true}}));
        // The row with no type goes, along with its count of 5. The rest keep their input order, 2
        // before 4, rather than being sorted by count.
        QCOMPARE(r.byType, (QList<Type>{{u"Vehicle Fire"_s, 2}, {u"Structure Fire"_s, 4}}));
    }

    void listFallbacks_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("dispatchers");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("month list empty: top-level rows")
            << uR"({"mtd":{"top_dispatchers":[],"by_type":[]},
                    "top_dispatchers":[{"name":"Top"}],"by_type":[{"type":"Fire"}]})"_s
            << QStringList{u"Top"_s} << QStringList{u"Fire"_s};
        // The lists are never merged: one usable month row hides the top-level rows.
        QTest::newRow("both present: the month's rows only")
            << uR"({"mtd":{"top_dispatchers":[{"name":"Month"}],"by_type":[{"type":"EMS"}]},
                    "top_dispatchers":[{"name":"Top"}],"by_type":[{"type":"Fire"}]})"_s
            << QStringList{u"Month"_s} << QStringList{u"EMS"_s};
        QTest::newRow("mtd not an object") << uR"({"mtd":"x","top_dispatchers":[{"name":"Top"}]})"_s
                                           << QStringList{u"Top"_s} << QStringList{};
        QTest::newRow("lists of another shape")
            << uR"({"mtd":{"top_dispatchers":{"name":"x"}},"by_type":"Fire"})"_s << QStringList{}
            << QStringList{};
        // The fallback is decided after rows are filtered. The month's list has one entry, but its
        // blank name drops it, so zero rows remain and the top-level list is read.
        QTest::newRow("month rows all dropped: top-level rows")
            << uR"({"mtd":{"top_dispatchers":[{"name":" "}]},"top_dispatchers":[{"name":"T"}]})"_s
            << QStringList{u"T"_s} << QStringList{};
    }
    void listFallbacks()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, dispatchers);
        QFETCH(QStringList, types);
        const auto r = DashboardResponse::decodeBody(body);
        QStringList names;
        for (const auto& row : r.topDispatchers) {
            names << row.name;
        }
        QStringList typeNames;
        for (const auto& row : r.byType) {
            typeNames << row.type;
        }
        QCOMPARE(names, dispatchers);
        QCOMPARE(typeNames, types);
    }

    // Keeps "no comparison" apart from "a comparison of 0": absent or null gives an empty
    // optional, while any unreadable text gives 0.
    void compare_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("absent") << u"{}"_s << std::optional<qint64>();
        QTest::newRow("null") << uR"({"compare":{"today_prev_month_same_time":null}})"_s
                              << std::optional<qint64>();
        QTest::newRow("number") << uR"({"compare":{"today_prev_month_same_time":5}})"_s
                                << std::optional<qint64>(5);
        QTest::newRow("not a number")
            << uR"({"compare":{"today_prev_month_same_time":"x"}})"_s << std::optional<qint64>(0);
        QTest::newRow("compare not an object")
            << uR"({"compare":[1]})"_s << std::optional<qint64>();
    }
    void compare()
    {
        QFETCH(QString, body);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(DashboardResponse::decodeBody(body).compare.todayPrevMonthSameTime, expected);
    }

    void premiumAndLevelKeys_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<qint64>("level");
        QTest::addColumn<bool>("premium");
        QTest::newRow("no keys") << uR"({"name":"a"})"_s << qint64(0) << false;
        // Null keys are skipped, so the search reaches the third key and reads 5.
        QTest::newRow("first non-null level key")
            << uR"({"name":"a","userlevel":null,"user_level":null,"dispatcher_userlevel":5})"_s
            << qint64(5) << false;
        QTest::newRow("premium true flag")
            << uR"({"name":"a","premiumDispatcher":true})"_s << qint64(0) << true;
        QTest::newRow("premium 1 as number")
            << uR"({"name":"a","is_premium_dispatcher":1})"_s << qint64(0) << true;
        QTest::newRow("premium no")
            << uR"({"name":"a","premium_dispatcher":"no"})"_s << qint64(0) << false;
        // The search stops at the first non-null key, not the first true one: null is skipped, "0"
        // decides false, and the later "yes" is not consulted.
        QTest::newRow("first non-null premium key decides")
            << uR"({"name":"a","premium_dispatcher":null,"premium_dispatcher_flag":"0",
                    "premiumDispatcher":"yes"})"_s
            << qint64(0) << false;
    }
    void premiumAndLevelKeys()
    {
        QFETCH(QString, row);
        QFETCH(qint64, level);
        QFETCH(bool, premium);
        const auto read = Row::from(json::parse(row.toStdString()));
        // QVERIFY returns from the slot on failure, so an empty result is not dereferenced below.
        // The rows all carry a name because a blank one yields no row.
        QVERIFY(read);
        QCOMPARE(read->userLevel, level);
        QCOMPARE(read->premium, premium);
    }

    void buckets_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("bucket");
        // Matches both the vehicle and the fire words, so the order of the tests decides: MVA
        // comes before Fire.
        QTest::newRow("vehicle before fire") << u"Vehicle Fire"_s << u"MVA"_s;
        QTest::newRow("car fire") << u"Car Fire"_s << u"MVA"_s;
        // Starts with "car" like the row above, yet must not land in MVA, so a plain substring
        // search for "car" would break this row and the cardiac one.
        QTest::newRow("carbon monoxide") << u"Carbon Monoxide Alarm"_s << u"Fire"_s;
        QTest::newRow("cardiac") << u"Cardiac Arrest"_s << u"EMS"_s;
        QTest::newRow("structure") << u"Structure Fire"_s << u"Fire"_s;
        QTest::newRow("breathing") << u"Breathing Problems"_s << u"EMS"_s;
        QTest::newRow("other") << u"Water Rescue"_s << u"Other"_s;
        // "Systems" contains "ems", and that match inside a word is expected behaviour here.
        QTest::newRow("ems inside a word") << u"Systems Check"_s << u"EMS"_s;
        QTest::newRow("case and blanks") << u"  MVC w/ Injuries "_s << u"MVA"_s;
        QTest::newRow("rollover") << u"Rollover"_s << u"MVA"_s;
        QTest::newRow("chimney") << u"Chimney"_s << u"Fire"_s;
        QTest::newRow("overdose") << u"Overdose"_s << u"EMS"_s;
        QTest::newRow("empty") << QString() << u"Other"_s;
    }
    void buckets()
    {
        QFETCH(QString, type);
        QFETCH(QString, bucket);
        QCOMPARE(DashboardStats::bucketForType(type), bucket);
    }

    void bucketCountsSumEachBucket()
    {
        // Two types share Fire, giving 4 + 3 = 7, and the negative count passes through without
        // being clamped.
        const auto counts = DashboardStats::bucketCounts(
            {{u"Structure Fire"_s, 4}, {u"Brush Fire"_s, 3}, {u"MVA"_s, 2}, {u"Medical"_s, -1}});
        QCOMPARE(counts.value(u"Fire"_s), 7);
        QCOMPARE(counts.value(u"MVA"_s), 2);
        QCOMPARE(counts.value(u"EMS"_s), -1);
        QCOMPARE(counts.value(u"Other"_s), 0);
        // value() also returns 0 for a missing key, so only the size shows that a bucket with no
        // rows still has an entry.
        QCOMPARE(counts.size(), 4);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include must follow
// the class, as Q_OBJECT is used in a .cpp.
QTEST_GUILESS_MAIN(TestDashboardStats)
#include "test_dashboard_stats.moc"
