// The Filter Report tab: the recent-incident choices, the dry-run audit request, the summary
// and per-user lines as shown, and errors that leave the previous report in place.
#include "admin/filter_report.h"
#include "admin_tools_world.h"
#include "support/painted_list_probe.h"
#include "ui/switch.h"

#include <QComboBox>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
const QString kRecent = u"/v2/incidents_last24_filtered.php"_s;
const QString kAudit = u"/v2/subscriber_filter_audit.php"_s;

// One entry for each way an incident may be listed: complete, known by incident_id alone, and with
// id 0. The last must not become a choice, so three entries give two items in the combo box.
json recents()
{
    return json::array(
        {json{{"id", 12}, {"type", "Fire"}, {"city", "Erie"}, {"nic", "N-12"}, {"time", "10:05"}},
         json{{"incident_id", 77}}, json{{"id", 0}, {"type", "skipped"}}});
}

// The number given goes into users_total alone, which lets a test tell one answer from the next,
// such as 40 from 41. The rows write their flags as 1, "TRUE", "0" and true and leave some out:
// kim has to read as email Y, push Y, pager N, and lee as N, N, Y. The string among them is
// counted in the heading but draws no line.
json report(int users)
{
    json rows =
        json::array({json{{"user_id", 5},
                          {"login", "kim"},
                          {"allow_email", 1},
                          {"allow_push", "TRUE"},
                          {"allow_pager", "0"}},
                     "not a row", json{{"user_id", 6}, {"login", "lee"}, {"allow_pager", true}}});
    return json{{"success", true},
                {"incident", {{"id", 12}, {"type", "Fire"}, {"county_name", "Erie"}}},
                {"summary", {{"users_total", users}, {"users_with_match", 2}, {"push_targets", 1}}},
                {"rows", rows}};
}
} // namespace

// Each test drives a FilterReportPage against scripted answers and reads back what a user would
// see. init scripts both answers, open pushes the page and waits for the recent incidents,
// runAndWait asks for the audit, and shown and rowCards read the labels and the painted lines. The
// answers have to be in place before open, because the page asks for its incidents without a
// click.
class TestFilterReport : public QObject {
    Q_OBJECT

    std::unique_ptr<AdminToolsWorld> w;
    QPointer<FilterReportPage> page;

    // Returns once loading has ended, whether it succeeded or not; with no token it ends without a
    // request. A failed QTRY_VERIFY leaves only this helper, not the test that called it.
    void open()
    {
        page = new FilterReportPage(w->services());
        w->nav->push(page);
        QTRY_VERIFY(!page->isLoadingRecents());
    }
    QComboBox* combo() const { return page->findChild<QComboBox*>(); }
    QStringList shown() const { return WidgetHelpers::labelTextsInReadingOrder(page); }
    // The argument is the total of audit requests since init, not the number this click adds, so a
    // second run passes 2. The total is awaited first: the page is also idle before a run begins,
    // and the idle check alone could pass too early.
    void runAndWait(int audits)
    {
        WidgetHelpers::click(button(page, u"Run Report"_s));
        QTRY_COMPARE(w->count(kAudit), audits);
        QTRY_VERIFY(!page->isRunning());
    }
    // Clicks each SwitchTile below the page, so it flips the row switch alone only while the page
    // has no other tile. It toggles: a second call switches the rows off again.
    void flipIncludeRows()
    {
        for (SwitchTile* t : page->findChildren<SwitchTile*>()) {
            WidgetHelpers::click(t);
        }
    }
    PaintedListProbe probe() const { return PaintedListProbe(page->listView()); }
    // Each line's texts as painted, joined.
    QStringList rowCards() const
    {
        QStringList out;
        for (int row = 0; row < probe().count(); ++row) {
            out << probe().texts(row).join(u" / "_s);
        }
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // A new world for each test, so request counts start at zero. A test that needs other
        // answers scripts the same path again afterwards, and the later one is served from then
        // on.
        w = std::make_unique<AdminToolsWorld>();
        w->signInAs(4);
        w->backend.onJson("GET", kRecent, recents());
        w->backend.onJson("GET", kAudit, report(40));
    }
    void cleanup()
    {
        page.clear();
        w.reset();
    }

    void choicesFromRecentIncidents()
    {
        open();
        // Comparing the raw query also pins the order of the parameters, the limit of 60 and the
        // token of the signed-in user.
        QCOMPARE(w->backend.requestsTo(kRecent).first().rawQuery,
                 QByteArray("limit=60&token=tok-ADM-55"));
        QCOMPARE(combo()->count(), 2);
        // The entry with only an id gets a word for each missing part: no type gives Incident, no
        // city gives Unknown City, and no nic gives # and the id.
        QCOMPARE(combo()->itemText(0), u"Fire \u2022 Erie \u2022 N-12"_s);
        QCOMPARE(combo()->itemText(1), u"Incident \u2022 Unknown City \u2022 #77"_s);
        QCOMPARE(combo()->currentIndex(), 0);
        QVERIFY(shown().contains(u"10:05 \u2022 ID 12"_s));
        QVERIFY(shown().contains(u"Dry-run only. No alerts are sent."_s));

        // Picking the second shows its subtitle; a reload that still has it keeps it.
        combo()->setCurrentIndex(1);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // test has to emit it.
        Q_EMIT combo()->activated(1);
        QCOMPARE(page->selectedId(), std::optional<qint64>(77));
        QVERIFY(shown().contains(u"Incident ID 77"_s));
        WidgetHelpers::click(button(page, u"Refresh recents"_s));
        QTRY_COMPARE(w->count(kRecent), 2);
        QTRY_VERIFY(!page->isLoadingRecents());
        QCOMPARE(page->selectedId(), std::optional<qint64>(77));
        // One that dropped out gives way to the first.
        w->backend.onJson("GET", kRecent, json::array({json{{"id", 30}}}));
        WidgetHelpers::click(button(page, u"Refresh recents"_s));
        QTRY_COMPARE(w->count(kRecent), 3);
        QTRY_VERIFY(!page->isLoadingRecents());
        QCOMPARE(page->selectedId(), std::optional<qint64>(30));
        QCOMPARE(combo()->count(), 1);
    }

    void summaryAndRowsFromTheAnswer()
    {
        open();
        runAndWait(1);
        QCOMPARE(w->backend.requestsTo(kAudit).first().rawQuery,
                 QByteArray("incident_id=12&include_rows=0&max_rows=1&token=tok-ADM-55"));
        const QStringList text = shown();
        // Twenty-four texts are the two heading lines and eleven pairs of label and value. The
        // answer sends only three of the eleven counts; the others have to show as 0.
        const QStringList summary = text.mid(text.indexOf(u"Incident #12"_s), 24);
        QCOMPARE(summary, (QStringList{u"Incident #12"_s,          u"Fire \u2022 Erie"_s,
                                       u"Users evaluated"_s,       u"40"_s,
                                       u"Users matched"_s,         u"2"_s,
                                       u"Email targets"_s,         u"0"_s,
                                       u"Push targets"_s,          u"1"_s,
                                       u"Pager targets"_s,         u"0"_s,
                                       u"Blocked by filters"_s,    u"0"_s,
                                       u"Blocked: email toggle"_s, u"0"_s,
                                       u"Blocked: pager toggle"_s, u"0"_s,
                                       u"Blocked: quiet push"_s,   u"0"_s,
                                       u"Blocked: quiet email"_s,  u"0"_s,
                                       u"Blocked: quiet pager"_s,  u"0"_s}));
        // Rows off: no row details, though the answer carries some.
        QVERIFY(rowCards().isEmpty());
        QVERIFY(!text.contains(u"Row Details (3)"_s));

        // Switching rows on shows the rows of the answer at hand without asking again.
        flipIncludeRows();
        // The heading counts three entries, the string included, while only the two objects become
        // lines.
        QVERIFY(shown().contains(u"Row Details (3)"_s));
        QCOMPARE(rowCards(), (QStringList{u"#5 kim / email:Y push:Y pager:N"_s,
                                          u"#6 lee / email:N push:N pager:Y"_s}));
        QCOMPARE(w->count(kAudit), 1);
        runAndWait(2);
        QCOMPARE(w->backend.requestsTo(kAudit).last().rawQuery,
                 QByteArray("incident_id=12&include_rows=1&max_rows=500&token=tok-ADM-55"));
    }

    void failedAuditKeepsTheReport()
    {
        open();
        runAndWait(1);
        w->backend.onJson("GET", kAudit, json{{"success", false}, {"error", "Audit busy"}});
        runAndWait(2);
        const QStringList text = shown();
        QVERIFY(text.contains(u"Audit busy"_s));
        QVERIFY(text.indexOf(u"Audit busy"_s) < text.indexOf(u"Incident #12"_s));
        QVERIFY(text.contains(u"40"_s));
        // The next run clears the error.
        w->backend.onJson("GET", kAudit, report(41));
        runAndWait(3);
        QVERIFY(!shown().contains(u"Audit busy"_s));
        QVERIFY(shown().contains(u"41"_s));
    }

    void errors_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("recentStatus");
        QTest::addColumn<QString>("error");
        // Without a token nothing is sent, so the 200 in this row is never used.
        QTest::newRow("no token") << false << 200 << u"Missing token. Log out and back in."_s;
        QTest::newRow("list fails")
            << true << 500
            << u"Unable to load recent incidents: The server answered 500 (Internal "
               u"Server Error): down"_s;
    }
    void errors()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, recentStatus);
        QFETCH(QString, error);
        if (!signedIn) {
            w->signInAs(4, QString());
        }
        w->backend.on("GET", kRecent, ScriptedReply::text("down", recentStatus, "text/plain"));
        open();
        QTRY_VERIFY(shown().contains(error));
        // The list was not read: it is not said to hold none.
        QVERIFY(!shown().contains(u"No recent incidents loaded."_s));
        QVERIFY(shown().contains(u"Recent incidents could not be loaded."_s));
        // Without incidents there is nothing to audit: the button is not found on the page at all,
        // rather than found disabled.
        QVERIFY(!button(page, u"Run Report"_s));
        QCOMPARE(w->count(kAudit), 0);
        QCOMPARE(w->count(kRecent), signedIn ? 1 : 0);
    }

    // Many more lines than a window holds are all in the list at once (the full 5,000 are
    // timed in bench/); the last one reads as painted once scrolled to, from the keyboard too,
    // and a run with one line changed repaints that line with its new text.
    void manyRows()
    {
        constexpr int count = 1500;
        // The argument is the user whose push is switched off; -1 matches no index, so every line
        // starts as push:Y.
        const auto bigReport = [](int changedPush) {
            json big = report(count);
            json rows = json::array();
            for (int i = 0; i < count; ++i) {
                rows.push_back(
                    json{{"user_id", i}, {"login", "u"}, {"allow_push", i == changedPush ? 0 : 1}});
            }
            big["rows"] = rows;
            return big;
        };
        w->backend.onJson("GET", kAudit, bigReport(-1));
        open();
        flipIncludeRows();
        runAndWait(1);
        QCOMPARE(probe().count(), count);
        QVERIFY(shown().contains(u"Row Details (1500)"_s));
        QCOMPARE(probe().texts(u"1499"_s),
                 (QStringList{u"#1499 u"_s, u"email:N push:Y pager:N"_s}));
        QVERIFY(probe().actions(1499).isEmpty());
        QCOMPARE(probe().accessibleName(1499), u"#1499 u, email:N push:Y pager:N"_s);
        probe().key(Qt::Key_End);
        QCOMPARE(page->listView()->currentRow(), count - 1);
        // currentRow alone would not show that the list scrolled; the line's rectangle has to meet
        // the viewport.
        QVERIFY(
            page->listView()->rowRect(count - 1).intersects(page->listView()->viewport()->rect()));

        w->backend.onJson("GET", kAudit, bigReport(700));
        runAndWait(2);
        QCOMPARE(probe().count(), count);
        QCOMPARE(probe().texts(u"700"_s), (QStringList{u"#700 u"_s, u"email:N push:N pager:N"_s}));
        QCOMPARE(probe().texts(u"701"_s), (QStringList{u"#701 u"_s, u"email:N push:Y pager:N"_s}));
    }
};

QTEST_MAIN(TestFilterReport)
#include "test_filter_report.moc"
