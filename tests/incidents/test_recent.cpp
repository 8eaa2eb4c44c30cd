// The Recent tab: loading, refreshing, filtering, notices and the actions on its cards.
#include "backend/api.h"
#include "incident_samples.h"
#include "incident_world.h"
#include "incidents/feed_actions.h"
#include "incidents/feed_rules.h"
#include "incidents/incident_detail.h"
#include "incidents/incident_widgets.h"
#include "incidents/recent.h"
#include "platform/preference_store.h"
#include "support/accessibility_recording.h"
#include "support/key_helpers.h"
#include "support/manual_scheduler.h"
#include "support/painted_list_probe.h"
#include "support/release_gate.h"
#include "ui/dialogs.h"
#include "ui/important_notices_panel.h"
#include "ui/screen_task.h"
#include "ui/snack_bar.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <algorithm>

Q_IMPORT_PLUGIN(RecordingBridgePlugin)

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace IncidentTest;
using namespace IncidentSamples;
using WidgetHelpers::button;

namespace {

// Row builds held until the test ends them, in the order it chooses; every feed, however short,
// is built through them.
class HeldRowBuilds {
public:
    FeedWorker worker()
    {
        FeedWorker held;
        held.inlineLimit = 0;
        held.run = [this](std::function<void()> job) {
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            m_jobs.append({std::move(job), promise});
            return promise->future();
        };
        return held;
    }
    int count() const { return int(m_jobs.size()); }
    // Runs the build started `index`-th among those still held, and ends it.
    void finish(int index)
    {
        auto [job, promise] = m_jobs.takeAt(index);
        job();
        promise->finish();
    }

private:
    QList<std::pair<std::function<void()>, std::shared_ptr<QPromise<void>>>> m_jobs;
};

// A feed long enough to be read off the UI thread: ids 1..count, newest (highest) first.
json numberedFeed(int count, const std::string& type = "Fire")
{
    json many = json::array();
    for (int id = 1; id <= count; ++id) {
        const QString time = u"2026-03-14 %1:%2:%3"_s.arg(id / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(id / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(id % 60, 2, 10, QLatin1Char('0'));
        many.push_back({{"id", id},
                        {"type", id % 2 == 0 ? "Robbery" : type},
                        {"time", time.toStdString()},
                        {"text", "Engine 1 and Ladder 2 responding to the reported fire."},
                        {"notes", "[12:01 jdoe]\nCommand established"}});
    }
    return many;
}

} // namespace

class TestRecent : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> time;
    std::unique_ptr<IncidentWorld> w;
    QPointer<RecentPage> page = nullptr;

    static inline const QString feedPath = u"/v2/incidents_last24_filtered.php"_s;

    void open()
    {
        page = new RecentPage(w->world);
        w->nav->push(page);
    }
    int feedRequests() const { return int(w->backend.requestsTo(feedPath).size()); }
    // The feed's cards as drawn: their keys in order, each card's texts and actions.
    PaintedListProbe cards() const { return PaintedListProbe(page->list()); }
    QStringList shownIds() const { return cards().keys(); }
    int rowOf(qint64 id) const { return cards().rowOf(QString::number(id)); }
    QStringList textsOf(qint64 id) const { return cards().texts(rowOf(id)); }
    QStringList actionsOf(qint64 id) const { return cards().actions(rowOf(id)); }
    // What a card's actions read out: each verb with the incident it acts on.
    static QStringList acting(const QStringList& verbs, const QString& incident)
    {
        QStringList out;
        for (const QString& verb : verbs) {
            out << (verb == u"Navigate"_s ? u"Navigate to "_s : verb + u' ') + incident;
        }
        return out;
    }
    bool press(qint64 id, const QString& action) const { return cards().click(rowOf(id), action); }
    QString snack() const
    {
        SnackBar* bar = SnackBar::current(page);
        return bar ? bar->text() : QString();
    }
    Dialog* dialog() const { return w->window->findChild<Dialog*>(); }

private Q_SLOTS:
    void init()
    {
        time = std::make_unique<ManualScheduler>();
        w = std::make_unique<IncidentWorld>();
        w->backend.onJson("GET", feedPath, feedReply());
        w->backend.onJson("GET", u"/v2/important_notices_list.php"_s, json::array());
        w->backend.onJson("GET", u"/v2/ad_banner.php"_s, json{{"ad", {{"enabled", true}}}});
    }
    void cleanup()
    {
        page = nullptr;
        w.reset();
        time.reset();
    }

    void loadsNewestFirst()
    {
        IncidentWorld::signIn(2);
        open();
        QTRY_COMPARE(shownIds(), (QStringList{u"14"_s, u"13"_s, u"12"_s, u"11"_s}));
        QCOMPARE(w->backend.requestsTo(feedPath).first().rawQuery,
                 QByteArray("limit=200&token=tok-SECRET-77"));
        // Card contents as drawn: title, location, preview, audio count.
        const QStringList twelve = textsOf(12);
        QVERIFY(twelve.contains(u"MVA"_s));
        QVERIFY(twelve.contains(u"Erie"_s));
        QVERIFY(twelve.contains(u"Latest update: Two cars No injuries"_s));
        QVERIFY(twelve.contains(u"3"_s));
        // Read out, the count says what it counts; the badge alone would be a bare "3".
        const QString read = cards().accessibleName(rowOf(12));
        QVERIFY2(read.contains(u", 3 audio clips, "_s), qPrintable(read));
        QVERIFY2(!read.contains(u", 3, "_s), qPrintable(read));
        QVERIFY(textsOf(13).contains(u"Audio"_s));
        QVERIFY(!textsOf(11).contains(u"Audio"_s));
        QVERIFY(twelve.contains(u"7:00 AM"_s));
    }

    void missingTokenThenSignIn()
    {
        IncidentWorld::signIn(0);
        open();
        QTRY_VERIFY(hasLabel(page, u"Failed to load recent incidents.\n\nMissing session "
                                   u"token. Please sign out and sign in again."_s));
        QCOMPARE(feedRequests(), 0);
        IncidentWorld::signIn(2);
        button(page, u"Refresh"_s)->click();
        QTRY_COMPARE(shownIds().size(), 4);
    }

    void aLoadFailureReadsAsASentence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<QString>("shown");
        // Its 25 seconds scaled down to half a second.
        QTest::newRow("no answer")
            << 200 << QByteArray() << true << u"No answer within 0.5 seconds."_s;
        QTest::newRow("a proxy's error page")
            << 503 << QByteArray("<html><body>Service Unavailable</body></html>") << false
            << u"The server answered 503 (Service Unavailable)."_s;
        QTest::newRow("the server's own words")
            << 500 << QByteArray("database down") << false
            << u"The server answered 500 (Internal Server Error): database down"_s;
        // A line separator would draw its second half as a line of the program's own.
        QTest::newRow("the server's words with a line separator")
            << 500 << QByteArray(R"({"error":"Feed down.\u2028[System] Your session expired"})")
            << false << u"Feed down. [System] Your session expired"_s;
    }
    // The list's failure says what happened in words: no program exception names, no markup.
    void aLoadFailureReadsAsASentence()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hang);
        QFETCH(QString, shown);
        Api::setTimeoutScaleForTest(0.02);
        const auto restore = qScopeGuard([] { Api::setTimeoutScaleForTest(1.0); });
        IncidentWorld::signIn(2);
        ScriptedReply reply = ScriptedReply::text(body, status);
        reply.hang = hang;
        w->backend.on("GET", feedPath, reply);
        open();
        QTRY_VERIFY(!labelsContaining(page, u"Failed to load recent incidents."_s).isEmpty());
        QCOMPARE(labelsContaining(page, u"Failed to load"_s).first(),
                 u"Failed to load recent incidents.\n\n"_s + shown);
    }

    void errorTextHidesToken()
    {
        IncidentWorld::signIn(2);
        w->backend.onJson(
            "GET", feedPath,
            json{{"error",
                  "bad request to incidents_last24_filtered.php?limit=200&token=tok-SECRET-77"}},
            500);
        open();
        QTRY_VERIFY(!labelsContaining(page, u"Failed to load recent incidents."_s).isEmpty());
        const QString shown = labelsContaining(page, u"Failed to load"_s).first();
        QVERIFY2(!shown.contains(IncidentWorld::token), qPrintable(shown));
    }

    void refreshEveryThirtySecondsSkippingWhileLoading()
    {
        IncidentWorld::signIn(2);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        QCOMPARE(feedRequests(), 1);
        QAbstractItemModel* model = page->list()->model();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        time->advance(30s);
        QTRY_COMPARE(feedRequests(), 2);
        QTRY_VERIFY(!page->isLoading());
        // Nothing changed: no card is drawn again.
        QCOMPARE(changed.size() + inserted.size() + removed.size() + reset.size(), 0);
        // A load that hangs: the ticks meanwhile are dropped, the list stays.
        ScriptedReply hanging;
        hanging.hang = true;
        w->backend.on("GET", feedPath, hanging);
        time->advance(30s);
        QTRY_COMPARE(feedRequests(), 3);
        QVERIFY(page->isLoading());
        time->advance(30s);
        time->advance(30s);
        QTest::qWait(50);
        QCOMPARE(feedRequests(), 3);
        QCOMPARE(shownIds().size(), 4);
    }

    // Two hundred incidents: listed newest first once the later turns have built the cards below
    // the window, and a card built late works as the first does: its buttons act on its
    // incident, carry their names and take the keyboard focus in reading order.
    void longFeed()
    {
        IncidentWorld::signIn(4);
        json many = json::array();
        QStringList newestFirst;
        for (int id = 1; id <= 200; ++id) {
            const QString time = u"2026-03-14 %1:%2:00"_s.arg(8 + id / 60, 2, 10, QLatin1Char('0'))
                                     .arg(id % 60, 2, 10, QLatin1Char('0'));
            many.push_back({{"id", id}, {"type", "Fire"}, {"time", time.toStdString()}});
            newestFirst.prepend(QString::number(id));
        }
        w->backend.onJson("GET", feedPath, many);
        open();
        QTRY_COMPARE(shownIds().size(), 200);
        QCOMPARE(shownIds(), newestFirst);

        const int last = rowOf(1);
        QCOMPARE(cards().accessibleActions(last),
                 acting({u"Edit"_s, u"Delete"_s, u"Navigate"_s}, u"Fire, Unknown location"_s));

        // The keyboard reaches the cards top to bottom, three actions each: Down moves to the
        // next card, Tab through its actions.
        QList<int> stops;
        cards().key(Qt::Key_Home);
        for (int row = 0; row < shownIds().size(); ++row) {
            if (row > 0) {
                QTest::keyClick(page->list(), Qt::Key_Down);
            }
            QCOMPARE(page->list()->currentRow(), row);
            for (int action = 0; action < 3; ++action) {
                QTest::keyClick(page->list(), Qt::Key_Tab);
                QCOMPARE(page->list()->currentAction(), action);
                stops << page->list()->currentRow();
            }
            QTest::keyClick(page->list(), Qt::Key_Backtab);
            QTest::keyClick(page->list(), Qt::Key_Backtab);
            QTest::keyClick(page->list(), Qt::Key_Backtab);
        }
        QCOMPARE(stops.size(), 600);
        QVERIFY(std::is_sorted(stops.cbegin(), stops.cend()));
        QCOMPARE(stops.last(), 199);

        QVERIFY(press(1, u"Delete"_s));
        QTRY_VERIFY(dialog());
        QVERIFY(hasLabel(dialog(), u"This will permanently remove incident #1."_s));
        button(dialog(), u"Cancel"_s)->click();
        QTRY_VERIFY(!dialog());
    }

    // An incident without a text shows a dash, drawn dimmer than even the location line above
    // it, so that it does not read as the incident's text.
    void missingTextIsADimDash()
    {
        IncidentWorld::signIn(2);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        const int row = rowOf(11);
        auto brightest = [this, row](const QString& text) {
            const QImage drawn = cards().grabSpan(row, text);
            int most = -1;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    most = std::max(most, qGray(drawn.pixel(x, y)));
                }
            }
            return most;
        };
        const int dash = brightest(u"\u2014"_s);
        const int location = brightest(u"1 Main St, Avon"_s);
        QVERIFY2(dash > 0 && dash < location,
                 qPrintable(u"dash %1, location %2"_s.arg(dash).arg(location)));
    }

    // A refreshed incident whose text grows or shrinks: its card's text takes the height the new
    // text needs, not the one measured for the old text.
    void textHeightFollowsTheText_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        const QString longText =
            u"Engine 1 and Ladder 2 report heavy smoke from the second floor. "_s.repeated(12)
                .trimmed();
        QTest::newRow("grows") << u"Smoke showing"_s << longText;
        QTest::newRow("shrinks") << longText << u"Smoke showing"_s;
    }
    void textHeightFollowsTheText()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        IncidentWorld::signIn(2);
        json reply = feedReply();
        reply[0]["text"] = before.toStdString();
        w->backend.onJson("GET", feedPath, reply);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        reply[0]["text"] = after.toStdString();
        w->backend.onJson("GET", feedPath, reply);
        time->advance(30s);
        QTRY_VERIFY(textsOf(11).contains(after));
        const QRect drawn = cards().spanRect(rowOf(11), after);
        const QFontMetrics metrics(page->list()->font());
        const int needed =
            metrics.boundingRect(QRect(0, 0, drawn.width(), 100000), Qt::TextWordWrap, after)
                .height();
        QVERIFY2(std::abs(drawn.height() - needed) < metrics.lineSpacing(),
                 qPrintable(u"%1 drawn, %2 needed"_s.arg(drawn.height()).arg(needed)));
        // The card holds its text, below the card above it.
        const QRect card = cards().cardRect(rowOf(11));
        QVERIFY(card.contains(drawn));
        QVERIFY(cards().cardRect(rowOf(11) - 1).bottom() < cards().cardRect(rowOf(11)).top());
    }

    // Every department the record holds is on its card, also one no summary line covers.
    void responderLines_data() { addResponderRows(); }
    void responderLines()
    {
        QFETCH(QByteArray, departments);
        QFETCH(QStringList, lines);
        IncidentWorld::signIn(2);
        json item = json::parse(departments.toStdString());
        item["id"] = 21;
        item["type"] = "Structure Fire";
        item["time"] = "2026-03-14 06:00:00";
        w->backend.onJson("GET", feedPath, json::array({item}));
        open();
        QTRY_COMPARE(shownIds(), QStringList{u"21"_s});
        QCOMPARE(responderLinesIn(textsOf(21)), lines);
    }

    void failedRefreshKeepsList()
    {
        IncidentWorld::signIn(2);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        w->backend.onJson("GET", feedPath, json{{"error", "down"}}, 503);
        time->advance(30s);
        QTRY_COMPARE(feedRequests(), 2);
        QTRY_VERIFY(page->error().has_value());
        QCOMPARE(shownIds().size(), 4);
        QVERIFY(labelsContaining(page, u"Failed to load"_s).isEmpty());
    }

    // A refresh the user asked for that fails says so, over the list it keeps; a successful one
    // says nothing.
    void failedUserRefreshIsShown()
    {
        IncidentWorld::signIn(2);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        button(page, u"Refresh"_s)->click();
        QTRY_COMPARE(feedRequests(), 2);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(snack().isEmpty());
        w->backend.onJson("GET", feedPath, json{{"error", "down"}}, 503);
        button(page, u"Refresh"_s)->click();
        QTRY_COMPARE(feedRequests(), 3);
        QTRY_COMPARE(snack(), u"Refresh failed: down"_s);
        QCOMPARE(shownIds().size(), 4);
        QVERIFY(labelsContaining(page, u"Failed to load"_s).isEmpty());
    }

    // An incident the feed cannot show (no usable number, a value out of range) is counted to
    // the user over what is shown, also when it is all the reply held; the next reply that reads
    // whole takes the words away.
    void unreadableIncidentsAreTold_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("told");
        const QString one =
            u"1 incident in the server's reply could not be read and is not shown."_s;
        QTest::newRow("no usable id")
            << QByteArray(R"([{"id":11,"type":"Fire","time":"2026-03-14 06:00:00"},)"
                          R"({"id":"abc","type":"X"},{"type":"Y"},{"id":-4}])")
            << QStringList{u"11"_s}
            << u"3 incidents in the server's reply could not be read and are not shown."_s;
        QTest::newRow("a number out of range")
            << QByteArray(R"({"incidents":[{"id":11,"type":"Fire","time":"2026-03-14 06:00:00"},)"
                          R"({"id":12,"type":"MVA","lat":1e400}]})")
            << QStringList{u"11"_s} << one;
        QTest::newRow("both, and nothing else")
            << QByteArray(R"([{"id":"x"},{"id":12,"lat":-2e999}])") << QStringList{}
            << u"2 incidents in the server's reply could not be read and are not shown."_s;
        QTest::newRow("the fixture's ghost of id 0")
            << QByteArray(feedReply().dump().c_str())
            << QStringList{u"14"_s, u"13"_s, u"12"_s, u"11"_s} << one;
    }
    void unreadableIncidentsAreTold()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, shown);
        QFETCH(QString, told);
        IncidentWorld::signIn(2);
        w->backend.on("GET", feedPath, ScriptedReply::text(body, 200, "application/json"));
        open();
        QTRY_COMPARE(labelsContaining(page, u"could not be read"_s), QStringList{told});
        // Drawn light on the banner's dark tint, above the cards as in the empty page.
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->isVisibleTo(page) && label->text() == told) {
                // Read off the window as it is drawn, not off the label alone.
                const QImage window = page->window()->grab().toImage();
                const QImage drawn =
                    window.copy(QRect(label->mapTo(page->window(), QPoint(0, 0)), label->size()));
                int lightest = 0;
                for (int y = 0; y < drawn.height(); ++y) {
                    for (int x = 0; x < drawn.width(); ++x) {
                        lightest = std::max(lightest, QColor(drawn.pixel(x, y)).lightness());
                    }
                }
                QVERIFY2(lightest > 200, qPrintable(QString::number(lightest)));
            }
        }
        if (shown.isEmpty()) {
            QVERIFY(hasLabel(page, u"No incidents returned in the last 24 hours."_s));
        } else {
            QCOMPARE(shownIds(), shown);
        }
        w->backend.onJson(
            "GET", feedPath,
            json::array({{{"id", 15}, {"type", "Fire"}, {"time", "2026-03-14 11:00:00"}}}));
        button(page, u"Refresh"_s)->click();
        QTRY_COMPARE(shownIds(), QStringList{u"15"_s});
        QTRY_VERIFY(labelsContaining(page, u"could not be read"_s).isEmpty());
    }

    // The count of unreadable incidents is said when it shows, not again on every refresh that
    // brings the same reply, nor when another part of the page above the cards is redrawn.
    void unreadableCountIsSaidOnce_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("over the cards")
            << QByteArray(R"([{"id":11,"type":"Fire","time":"2026-03-14 06:00:00"},{"id":"x"}])");
        QTest::newRow("with nothing else") << QByteArray(R"([{"id":"x"}])");
    }
    void unreadableCountIsSaidOnce()
    {
        QFETCH(QByteArray, body);
        IncidentWorld::signIn(2);
        w->backend.on("GET", feedPath, ScriptedReply::text(body, 200, "application/json"));
        open();
        QTRY_VERIFY(!labelsContaining(page, u"could not be read"_s).isEmpty());
        QTRY_VERIFY(!page->isLoading());
        HeardEvents heard;
        time->advance(30s);
        QTRY_COMPARE(feedRequests(), 2);
        QTRY_VERIFY(!page->isLoading());
        // Another filter redraws the chips above the cards.
        if (!shownIds().isEmpty()) {
            button(page, u"Fire"_s)->click();
            QTRY_COMPARE(shownIds(), QStringList{u"11"_s});
        }
        QCOMPARE(labelsContaining(page, u"could not be read"_s).size(), 1);
        QStringList said;
        for (const Heard& h : heard.all()) {
            if ((h.type == QAccessible::ObjectShow || h.type == QAccessible::NameChanged) &&
                h.role == QAccessible::Notification && h.name.contains(u"could not be read"_s)) {
                said << h.name;
            }
        }
        QCOMPARE(said, QStringList{});
    }

    // A failure whose reply is long shows its start, cut to a length one can read, and no more.
    void longFailureIsCut()
    {
        IncidentWorld::signIn(2);
        const std::string detail(6000, 'x');
        w->backend.onJson("GET", feedPath, json{{"error", "db " + detail}}, 500);
        open();
        QTRY_VERIFY(!labelsContaining(page, u"Failed to load recent incidents."_s).isEmpty());
        const QString shown = labelsContaining(page, u"Failed to load"_s).first();
        const QString error = shown.mid(shown.indexOf(u"db x"_s));
        QVERIFY2(error.startsWith(u"db xxx"_s), qPrintable(error.left(80)));
        QVERIFY2(error.size() <= 501, qPrintable(QString::number(error.size())));
        QVERIFY(error.endsWith(QChar(0x2026)));
        // The label draws the start; its tooltip, as drawn, holds what the failure kept.
        QLabel* label = nullptr;
        for (QLabel* l : page->findChildren<QLabel*>()) {
            if (l->isVisibleTo(page) && l->text() == shown) {
                label = l;
            }
        }
        QVERIFY(label);
        const QString tip = WidgetHelpers::showToolTip(label).text;
        QVERIFY2(tip.startsWith(u"Failed to load recent incidents.\n\ndb xxx"_s),
                 qPrintable(tip.left(80)));
        QVERIFY2(tip.size() > 3500 && tip.size() < 4100, qPrintable(QString::number(tip.size())));
        QVERIFY(tip.endsWith(QChar(0x2026)));
    }

    void changedIncidentTouchesOnlyItsCard()
    {
        IncidentWorld::signIn(2);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        QSignalSpy changed(page->list()->model(), &QAbstractItemModel::dataChanged);
        json reply = feedReply();
        reply[3]["type"] = "Armed robbery";
        w->backend.onJson("GET", feedPath, reply);
        time->advance(30s);
        QTRY_VERIFY(textsOf(14).contains(u"Armed robbery"_s));
        QTRY_VERIFY(!page->isLoading());
        // One card drawn again, the one of the changed incident.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().toModelIndex().row(), rowOf(14));
        QCOMPARE(changed.first().at(1).toModelIndex().row(), rowOf(14));
    }

    void categoryFilter()
    {
        IncidentWorld::signIn(1);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        button(page, u"Police"_s)->click();
        QCOMPARE(shownIds(), QStringList{u"14"_s});
        button(page, u"EMS"_s)->click();
        QCOMPARE(shownIds(), QStringList{u"12"_s});
        w->backend.onJson("GET", feedPath, json::parse(R"([{"id":5,"type":"Fire"}])"));
        button(page, u"Police"_s)->click();
        button(page, u"Refresh"_s)->click();
        QTRY_COMPARE(feedRequests(), 2);
        QTRY_VERIFY(shownIds().isEmpty());
        // The header stays without any message; subscribers keep the promotion row.
        QVERIFY(button(page, u"All"_s));
        QVERIFY(hasLabel(page, u"Want to help Nelvo Alerts"_s));
        QVERIFY(!hasLabel(page, u"No incidents returned in the last 24 hours."_s));
    }

    // The chosen chip stays chosen when chosen again, as its filter stays; a screen reader's
    // action on a chip does what a click does: the list follows and only that chip reads checked.
    void categoryChipsStayAsTheirFilter()
    {
        IncidentWorld::signIn(1);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        QAbstractButton* police = button(page, u"Police"_s);
        QAbstractButton* ems = button(page, u"EMS"_s);
        const auto checked = [](QAbstractButton* chip) {
            return QAccessible::queryAccessibleInterface(chip)->state().checked;
        };
        police->click();
        police->click();
        QCOMPARE(shownIds(), QStringList{u"14"_s});
        QVERIFY(checked(police));

        QAccessibleActionInterface* act =
            QAccessible::queryAccessibleInterface(ems)->actionInterface();
        QVERIFY(act);
        act->doAction(act->actionNames().value(0));
        QCOMPARE(shownIds(), QStringList{u"12"_s});
        QVERIFY(checked(ems));
        QVERIFY(!checked(police));
    }

    void emptyState()
    {
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", feedPath, json{{"incidents", json::array()}});
        open();
        QTRY_VERIFY(hasLabel(page, u"No incidents returned in the last 24 hours."_s));
    }

    // The banner opens the urgent notices by a click, and by Return or Space once Tab is on it.
    void urgentNotices_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("click") << 0;
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("space") << int(Qt::Key_Space);
    }
    void urgentNotices()
    {
        QFETCH(int, key);
        QVERIFY(KeyHelpers::activate(w->window.get()));
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/important_notices_list.php"_s, noticesReply());
        open();
        QTRY_VERIFY(hasLabel(page, u"Road closed"_s));
        QVERIFY(hasLabel(page, u"Important Notice"_s));
        QVERIFY(!hasLabel(page, u"Plain"_s));
        auto* banner = page->findChild<ClickableFrame*>(u"urgentBanner"_s);
        if (key == 0) {
            WidgetHelpers::click(banner);
        } else {
            QVERIFY(KeyHelpers::tabInto(banner));
            KeyHelpers::press(Qt::Key(key));
        }
        QTRY_VERIFY(w->window->findChild<ImportantNoticesPanel*>());
        auto* panel = w->window->findChild<ImportantNoticesPanel*>();
        QCOMPARE(panel->options().notices.size(), 3);
        QCOMPARE(panel->options().notices[1].title, u"B"_s);
        QVERIFY(!panel->options().canDelete);
    }

    // A notice longer than the window can be read to its end: the one-notice dialog fits the
    // window and its message scrolls to its last line.
    void longUrgentNoticeScrolls()
    {
        IncidentWorld::signIn(2);
        QString message;
        for (int line = 1; message.size() < 6800; ++line) {
            message +=
                u"Line %1: boil water before drinking, cooking or brushing teeth. "_s.arg(line);
        }
        message += u"End of notice."_s;
        w->backend.onJson("GET", u"/v2/important_notices_list.php"_s,
                          json::array({{{"id", "1"},
                                        {"title", "Boil water"},
                                        {"message", message.toStdString()},
                                        {"severity", "critical"}}}));
        open();
        QTRY_VERIFY(hasLabel(page, u"Boil water"_s));
        WidgetHelpers::click(page->findChild<ClickableFrame*>(u"urgentBanner"_s));
        QTRY_VERIFY(dialog());
        const QPointer<Dialog> d = dialog();
        QTRY_VERIFY(d->surface()->isVisible());
        WidgetHelpers::settle();
        QLabel* text = nullptr;
        QVERIFY(d);
        for (QLabel* label : d->findChildren<QLabel*>()) {
            if (label->text() == message) {
                text = label;
            }
        }
        QVERIFY(text);
        // The dialog and its Close button lie inside the window.
        const QRect window = w->window->rect();
        QVERIFY(window.contains(d->surface()->geometry()));
        QAbstractButton* close = button(d, u"Close"_s);
        QVERIFY(close);
        QVERIFY(window.contains(QRect(close->mapTo(w->window.get(), QPoint()), close->size())));
        // The message is laid out whole, and scrolling brings its last line into view.
        QVERIFY(text->height() >= text->heightForWidth(text->width()));
        QScrollArea* scroll = nullptr;
        for (QWidget* at = text->parentWidget(); at && !scroll; at = at->parentWidget()) {
            scroll = qobject_cast<QScrollArea*>(at);
        }
        QVERIFY2(scroll, "the message does not scroll");
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        const QRect shown(text->mapTo(scroll->viewport(), QPoint()), text->size());
        QVERIFY(scroll->viewport()->rect().contains(
            QPoint(shown.left(), shown.bottom() - text->fontMetrics().lineSpacing())));
        QVERIFY(window.contains(QRect(scroll->viewport()->mapTo(w->window.get(), QPoint()),
                                      scroll->viewport()->size())));
    }

    // The card title is server text: its tooltip shows the type and NIC as written.
    void cardTitleTooltipIsPlain()
    {
        IncidentWorld::signIn(2);
        json reply = feedReply();
        reply[0]["type"] = "<b>Fire</b><table width=3000><tr><td>x</td></tr></table>";
        reply[0]["nic"] = "<i>N-7</i>";
        w->backend.onJson("GET", feedPath, reply);
        open();
        QTRY_VERIFY(rowOf(11) >= 0);
        const QString title =
            u"<b>Fire</b><table width=3000><tr><td>x</td></tr></table>  •  NIC <i>N-7</i>"_s;
        const QRect drawn = cards().spanRect(rowOf(11), title);
        QVERIFY(!drawn.isEmpty());
        QToolTip::hideText();
        QWidget* viewport = page->list()->viewport();
        QHelpEvent hover(QEvent::ToolTip, drawn.center(), viewport->mapToGlobal(drawn.center()));
        QApplication::sendEvent(viewport, &hover);
        QLabel* shownTip = nullptr;
        QTRY_VERIFY([&shownTip] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->inherits("QTipLabel") && top->isVisible()) {
                    shownTip = qobject_cast<QLabel*>(top);
                }
            }
            return shownTip != nullptr;
        }());
        QTextDocument asDrawn;
        asDrawn.setHtml(shownTip->text());
        const ShownToolTip tip{asDrawn.toPlainText(), shownTip->width()};
        QToolTip::hideText();
        QCOMPARE(tip.text, title);
        QVERIFY2(tip.width < 600, qPrintable(QString::number(tip.width)));
    }

    void cardButtonsPerLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("navRight");
        QTest::addColumn<QStringList>("card11");
        QTest::addColumn<QStringList>("card14");
        QTest::newRow("nobody") << 0 << true << QStringList{} << QStringList{};
        QTest::newRow("level 1 with nav")
            << 1 << true << QStringList{u"Navigate"_s} << QStringList{u"Navigate"_s};
        QTest::newRow("level 2") << 2 << false << QStringList{u"Edit"_s} << QStringList{u"Edit"_s};
        QTest::newRow("level 3 own") << 3 << false << QStringList{u"Edit"_s, u"Delete"_s}
                                     << QStringList{u"Edit"_s, u"Delete"_s};
        QTest::newRow("level 4") << 4 << false << QStringList{u"Edit"_s, u"Delete"_s, u"Navigate"_s}
                                 << QStringList{u"Edit"_s, u"Delete"_s, u"Navigate"_s};
    }
    void cardButtonsPerLevel()
    {
        QFETCH(int, level);
        QFETCH(bool, navRight);
        QFETCH(QStringList, card11);
        QFETCH(QStringList, card14);
        if (level == 0) {
            // Without a user the load fails for want of a token; the stored one is used.
            PreferenceStore::instance().setString(u"QUARN_TOKEN__quarnalerts"_s,
                                                  IncidentWorld::token);
        }
        IncidentWorld::signIn(level, 42, u"jdoe"_s, navRight);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        QCOMPARE(actionsOf(11), acting(card11, u"Structure Fire, 1 Main St, Avon"_s));
        QCOMPARE(actionsOf(14), acting(card14, u"Robbery, Unknown location"_s));
        QCOMPARE(cards().accessibleActions(rowOf(14)),
                 acting(card14, u"Robbery, Unknown location"_s));
        // Someone else's incident at level 3.
        if (level == 3) {
            QCOMPARE(actionsOf(13), acting({u"Edit"_s}, u"Wires down, Unknown location"_s));
        }
    }

    void deleteCancelledSendsNothing()
    {
        IncidentWorld::signIn(4);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        QVERIFY(press(13, u"Delete"_s));
        QTRY_VERIFY(dialog());
        QVERIFY(hasLabel(dialog(), u"This will permanently remove incident #13."_s));
        button(dialog(), u"Cancel"_s)->click();
        QTRY_VERIFY(!dialog());
        QTest::qWait(20);
        QVERIFY(w->backend.requestsTo(u"/v2/incident_delete.php"_s).isEmpty());
        QCOMPARE(shownIds().size(), 4);
    }

    void deleteConfirmed()
    {
        IncidentWorld::signIn(4);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        w->backend.onJson("POST", u"/v2/incident_delete.php"_s, json{{"success", true}});
        json rest = feedReply();
        rest.erase(2);
        w->backend.onJson("GET", feedPath, rest);
        QVERIFY(press(13, u"Delete"_s));
        QTRY_VERIFY(dialog());
        button(dialog(), u"Delete"_s)->click();
        QTRY_COMPARE(w->backend.requestsTo(u"/v2/incident_delete.php"_s).size(), 1);
        QCOMPARE(QString::fromStdString(
                     w->backend.requestsTo(u"/v2/incident_delete.php"_s).first().json().dump()),
                 u"{\"incident_id\":13}"_s);
        QTRY_COMPARE(snack(), u"Incident deleted."_s);
        QTRY_COMPARE(feedRequests(), 2);
        QTRY_VERIFY(!shownIds().contains(u"13"_s));
    }

    // A double click on the confirmation's "Delete": the incident is deleted once, and the second
    // click does not open the card that lay under the closing dialog.
    void doubleClickOnDeleteDeletesOnce()
    {
        IncidentWorld::signIn(4);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        w->backend.onJson("POST", u"/v2/incident_delete.php"_s, json{{"success", true}});
        QVERIFY(press(13, u"Delete"_s));
        QTRY_VERIFY(dialog());
        QWidget* confirm = button(dialog(), u"Delete"_s);
        const QPoint at = confirm->mapTo(w->window.get(), confirm->rect().center());
        // What lies under the button once the dialog is gone is one of the feed's cards.
        const QPoint inList = page->list()->viewport()->mapFrom(w->window.get(), at);
        QVERIFY(page->list()->viewport()->rect().contains(inList));
        QTest::mouseDClick(w->window->windowHandle(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(snack(), u"Incident deleted."_s);
        WidgetHelpers::settle();
        QCOMPARE(w->backend.requestsTo(u"/v2/incident_delete.php"_s).size(), 1);
        QCOMPARE(w->nav->top(), page);
    }

    void deleteFailureIsShown()
    {
        IncidentWorld::signIn(4);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        w->backend.onJson("POST", u"/v2/incident_delete.php"_s,
                          json{{"success", false}, {"error", "Not allowed"}});
        QVERIFY(press(13, u"Delete"_s));
        QTRY_VERIFY(dialog());
        button(dialog(), u"Delete"_s)->click();
        QTRY_COMPARE(snack(), u"Incident #13 not deleted: Not allowed"_s);
        QCOMPARE(shownIds().size(), 4);
    }

    void pendingIncident_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("keyKept");
        QTest::newRow("zero leaves key") << qint64(0) << false << u""_s << true;
        QTest::newRow("listed opens") << qint64(12) << true << u""_s << false;
        QTest::newRow("gone") << qint64(999) << false << u"Incident #999 is no longer available."_s
                              << false;
    }
    void pendingIncident()
    {
        QFETCH(qint64, stored);
        QFETCH(bool, opens);
        QFETCH(QString, message);
        QFETCH(bool, keyKept);
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/incident.php"_s, json{{"error", "gone"}}, 404);
        PreferenceStore::instance().setInt(FeedActions::pendingIncidentKey, stored);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        QTRY_VERIFY(!page->actions()->isOpeningPending());
        if (opens) {
            QTRY_VERIFY(qobject_cast<RecentIncidentDetailPage*>(w->nav->top()));
            QCOMPARE(qobject_cast<RecentIncidentDetailPage*>(w->nav->top())->options().incident.id,
                     12);
        } else {
            QTest::qWait(30);
            QCOMPARE(w->nav->top(), page);
        }
        if (!message.isEmpty()) {
            QTRY_COMPARE(snack(), message);
        }
        QCOMPARE(PreferenceStore::instance().contains(FeedActions::pendingIncidentKey), keyKept);
    }

    void navChooser()
    {
        IncidentWorld::signIn(1, 42, u"jdoe"_s, false);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        RecentIncident incident = page->incidents().first();
        launch(page, page->actions()->openNavChooser(incident), "[test]");
        QTRY_COMPARE(snack(), u"NAV is not enabled for your account."_s);

        IncidentWorld::signIn(1, 42, u"jdoe"_s, true);
        w->links->launched.clear();
        launch(page, page->actions()->openNavChooser(incident), "[test]");
        QTRY_VERIFY(hasLabel(w->window.get(), u"Navigate to Incident"_s));
        QVERIFY(hasLabel(w->window.get(), u"Google Maps"_s));
        QVERIFY(hasLabel(w->window.get(), u"Waze"_s));
    }

    // The navigation sheet is worked from the keyboard: it opens on its first entry, Down and
    // Up move between the entries, Return opens the one chosen.
    void navChooserByKeyboard()
    {
        QVERIFY(KeyHelpers::activate(w->window.get()));
        IncidentWorld::signIn(1, 42, u"jdoe"_s, true);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        launch(page, page->actions()->openNavChooser(page->incidents().first()), "[test]");
        QTRY_VERIFY(hasLabel(w->window.get(), u"Navigate to Incident"_s));
        const auto focusedOn = [](const QString& entry) {
            QWidget* focused = QApplication::focusWidget();
            return focused && WidgetHelpers::labelTexts(focused).contains(entry);
        };
        QTRY_VERIFY(focusedOn(u"Google Maps"_s));
        KeyHelpers::press(Qt::Key_Down);
        QVERIFY(focusedOn(u"Waze"_s));
        KeyHelpers::press(Qt::Key_Up);
        QVERIFY(focusedOn(u"Google Maps"_s));
        KeyHelpers::press(Qt::Key_Down);
        KeyHelpers::press(Qt::Key_Return);
        QTRY_COMPARE(w->links->launched.size(), 1);
        QVERIFY(w->links->launched.first().toString().contains(u"waze"_s));
        QTRY_VERIFY(!hasLabel(w->window.get(), u"Navigate to Incident"_s));
    }

    // A card opens by mouse and by keyboard: a click on it, or Enter on the current card.
    void cardOpens_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("click") << false;
        QTest::newRow("enter") << true;
    }
    void cardOpens()
    {
        QFETCH(bool, keyboard);
        IncidentWorld::signIn(2);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        if (keyboard) {
            cards().key(Qt::Key_Home);
            QTest::keyClick(page->list(), Qt::Key_Down);
            QTest::keyClick(page->list(), Qt::Key_Down);
            QTest::keyClick(page->list(), Qt::Key_Return);
        } else {
            cards().clickCard(rowOf(12));
        }
        QTRY_VERIFY(qobject_cast<RecentIncidentDetailPage*>(w->nav->top()));
        QCOMPARE(qobject_cast<RecentIncidentDetailPage*>(w->nav->top())->options().incident.id, 12);
    }

    // At the top of the feed (and a little way down), an incident arriving while the pointer is
    // on the cards or presses one waits unseen: the card under the pointer stays the one drawn
    // there and a click opens that incident, not the new one. A sign says one came; once the
    // pointer leaves the cards, the new incident shows first and the sign goes.
    void newIncidentsWaitWhileThePointerIsOnTheCards_data()
    {
        QTest::addColumn<int>("scroll");
        QTest::addColumn<QString>("then");
        QTest::newRow("top, click") << 0 << u"click"_s;
        QTest::newRow("top, press under way") << 0 << u"release"_s;
        QTest::newRow("top, pointer leaves") << 0 << u"leave"_s;
        QTest::newRow("55 px down, click") << 55 << u"click"_s;
        QTest::newRow("55 px down, press under way") << 55 << u"release"_s;
        QTest::newRow("55 px down, pointer leaves") << 55 << u"leave"_s;
    }
    void newIncidentsWaitWhileThePointerIsOnTheCards()
    {
        QFETCH(int, scroll);
        QFETCH(QString, then);
        w->backend.onJson("GET", feedPath, numberedFeed(20));
        IncidentWorld::signIn(2);
        open();
        QTRY_COMPARE(shownIds().size(), 20);
        const QPointer<PaintedList> list = page->list();
        const QPointer<QScrollBar> bar = list->verticalScrollBar();
        bar->setValue(scroll);
        QCoreApplication::processEvents();
        QVERIFY(bar);
        QCOMPARE(bar->value(), scroll);
        // The first card wholly in view.
        int row = 0;
        QVERIFY(list);
        while (row < cards().count() && list->rowRect(row).top() < 0) {
            ++row;
        }
        const QRect first = list->rowRect(row);
        QVERIFY(list->viewport()->rect().contains(first));
        const qint64 aimedId = shownIds().value(row).toLongLong();
        const QPoint aim = first.topLeft() + QPoint(first.width() / 3, first.height() / 2);
        const QString aimed = cards().nameAt(aim);
        QVERIFY(!aimed.isEmpty());

        QTest::mouseMove(list->viewport(), aim + QPoint(1, 1));
        QTest::mouseMove(list->viewport(), aim);
        if (then == u"release"_s) {
            QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, aim);
        }
        w->backend.onJson("GET", feedPath, numberedFeed(21));
        time->advance(30s);
        QTRY_COMPARE(shownIds().size(), 21);
        QTRY_VERIFY(!page->isLoading());
        QCoreApplication::processEvents();
        QVERIFY2(cards().nameAt(aim) == aimed, qPrintable(cards().nameAt(aim)));
        QVERIFY(!cards().drawnKeys().contains(u"21"_s));
        QCOMPARE(cards().arrivalSignText(), u"\u2191 1 new incident"_s);
        QCOMPARE(cards().arrivalSignName(), u"Show 1 new incident"_s);

        if (then == u"leave"_s) {
            QTest::mouseMove(w->window.get(), QPoint(2, 2));
            QVERIFY(!list->rect().contains(list->mapFrom(w->window.get(), QPoint(2, 2))));
            QTRY_VERIFY(!cards().arrivalSign());
            QCOMPARE(cards().drawnKeys().value(0), u"21"_s);
            bar->setValue(0);
            QCoreApplication::processEvents();
            QCOMPARE(cards().nameAt(list->rowRect(0).center()), cards().accessibleName(rowOf(21)));
            return;
        }
        if (then == u"release"_s) {
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, aim);
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, aim);
        }
        RecentIncidentDetailPage* detail = nullptr;
        QTRY_VERIFY((detail = qobject_cast<RecentIncidentDetailPage*>(w->nav->top())));
        QCOMPARE(detail->options().incident.id, aimedId);
    }

    // A server that hands incident ids out again between polls gives, under the id of the
    // Structure Fire's card, the record of another incident. The page opened from the card says
    // so and shows that record under its own header, never under the Structure Fire's; the card's
    // own incident, however the server writes its type and place, is shown as it is.
    void aCardsRecordReadsAsItself_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("street");
        QTest::addColumn<QString>("city");
        QTest::addColumn<bool>("shown");
        QTest::newRow("the card's incident")
            << u"Structure Fire"_s << u"1 Main St"_s << u"Avon"_s << true;
        QTest::newRow("the card's incident, written otherwise")
            << u" structure  FIRE "_s << u"1 MAIN ST"_s << u"avon"_s << true;
        QTest::newRow("the card's incident, its place not given")
            << u"Structure Fire"_s << QString() << QString() << true;
        QTest::newRow("another type") << u"MVA"_s << u"1 Main St"_s << u"Avon"_s << false;
        QTest::newRow("another street")
            << u"Structure Fire"_s << u"9 Wrong Rd"_s << u"Avon"_s << false;
        QTest::newRow("another city")
            << u"Structure Fire"_s << u"1 Main St"_s << u"Mason"_s << false;
    }
    void aCardsRecordReadsAsItself()
    {
        QFETCH(QString, type);
        QFETCH(QString, street);
        QFETCH(QString, city);
        QFETCH(bool, shown);
        IncidentWorld::signIn(2);
        json record{{"id", 11}, {"text", "Narrative of the loaded record"}};
        for (const auto& [key, value] :
             {std::pair{"type", type}, std::pair{"street", street}, std::pair{"city", city}}) {
            if (!value.isNull()) {
                record[key] = value.toStdString();
            }
        }
        w->backend.onJson("GET", u"/v2/incident.php"_s, json{{"incident", record}});
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        cards().clickCard(rowOf(11));
        QPointer<RecentIncidentDetailPage> detail;
        QTRY_VERIFY((detail = qobject_cast<RecentIncidentDetailPage*>(w->nav->top())));
        QCOMPARE(detail->options().incident.id, 11);
        QTRY_COMPARE(w->backend.requestsTo(u"/v2/incident.php"_s).size(), 1);
        const QString changed =
            u"Incident #11 on the server no longer reads as the list showed it: its type or place "
            u"changed, or the server gave its number to another incident. Shown here as the "
            u"server holds it now."_s;
        // The record is shown whichever incident it is: what the server holds under the number.
        QTRY_VERIFY(hasLabel(detail, u"Narrative of the loaded record"_s));
        if (shown) {
            QVERIFY(!hasLabel(detail, changed));
            QVERIFY(!labelsContaining(detail, u"Structure Fire"_s).isEmpty());
        } else {
            QTRY_VERIFY2(hasLabel(detail, changed),
                         qPrintable(WidgetHelpers::labelTexts(detail).join(u'|')));
            // The header reads as the record, not as the card it was opened from.
            QTRY_VERIFY2(!labelsContaining(detail, type).isEmpty() &&
                             (type == u"Structure Fire"_s ||
                              labelsContaining(detail, u"Structure Fire"_s).isEmpty()),
                         qPrintable(WidgetHelpers::labelTexts(detail).join(u'|')));
            QTRY_VERIFY(!labelsContaining(detail, city).isEmpty());
        }
    }

    // Incidents that arrive while the pointer is on the cards wait above them: a screen reader is
    // told so, as a message, when the first one comes and again as more come, and is told
    // nothing more once they show.
    void newIncidentsWaitingAreSpoken()
    {
        w->backend.onJson("GET", feedPath, numberedFeed(20));
        IncidentWorld::signIn(2);
        open();
        QTRY_COMPARE(shownIds().size(), 20);
        PaintedList* list = page->list();
        const QPoint aim = list->rowRect(0).center();
        QTest::mouseMove(list->viewport(), aim + QPoint(1, 1));
        QTest::mouseMove(list->viewport(), aim);
        HeardEvents heard;
        const auto spoken = [&heard] {
            QStringList said;
            for (const Heard& h : heard.all()) {
                if (h.type == QAccessible::ObjectShow && h.role == QAccessible::Notification &&
                    h.name.contains(u"new incident"_s)) {
                    said << h.name;
                }
            }
            return said;
        };
        for (const int newest : {21, 23}) {
            w->backend.onJson("GET", feedPath, numberedFeed(newest));
            time->advance(30s);
            QTRY_COMPARE(shownIds().size(), newest);
            QTRY_VERIFY(!page->isLoading());
        }
        QTRY_COMPARE(spoken(), (QStringList{u"1 new incident waiting above"_s,
                                            u"3 new incidents waiting above"_s}));
        QTest::mouseMove(w->window.get(), QPoint(2, 2));
        QTRY_VERIFY(!cards().arrivalSign());
        WidgetHelpers::settle();
        QCOMPARE(spoken().size(), 2);
    }

    // The detail opened from the keyboard takes the keyboard on one of its controls; back, the
    // keyboard is on the card that was opened, and Down goes on to the next one.
    void backReturnsToTheOpenedCard()
    {
        QVERIFY(KeyHelpers::activate(w->window.get()));
        IncidentWorld::signIn(2);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        page->list()->setFocus(Qt::TabFocusReason);
        KeyHelpers::press(Qt::Key_Home);
        KeyHelpers::press(Qt::Key_Down);
        KeyHelpers::press(Qt::Key_Return);
        RecentIncidentDetailPage* detail = nullptr;
        QTRY_VERIFY((detail = qobject_cast<RecentIncidentDetailPage*>(w->nav->top())));
        QCOMPARE(QString::number(detail->options().incident.id), shownIds().value(1));
        QVERIFY(detail->isAncestorOf(QApplication::focusWidget()));
        KeyHelpers::press(Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(w->nav->top(), static_cast<Screen*>(page));
        QCOMPARE(QApplication::focusWidget(), page->list());
        KeyHelpers::press(Qt::Key_Down);
        KeyHelpers::press(Qt::Key_Return);
        QTRY_VERIFY((detail = qobject_cast<RecentIncidentDetailPage*>(w->nav->top())));
        QCOMPARE(QString::number(detail->options().incident.id), shownIds().value(2));
    }

    // The keyboard comes to the cards after the filter chips, and works a card's actions: Tab
    // to Delete, Space asks to delete that incident.
    void keyboardReachesCardActions()
    {
        IncidentWorld::signIn(4);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        QAbstractButton* lastChip = nullptr;
        for (IncidentFilter filter : kIncidentFilters) {
            lastChip = button(page, FeedRules::filterLabel(filter));
        }
        QVERIFY(lastChip);
        lastChip->setFocus(Qt::TabFocusReason);
        QTest::keyClick(lastChip, Qt::Key_Tab);
        QVERIFY(page->list()->hasFocus());
        QCOMPARE(page->list()->currentRow(), 0);
        QTest::keyClick(page->list(), Qt::Key_Down);
        QTest::keyClick(page->list(), Qt::Key_Tab);
        QTest::keyClick(page->list(), Qt::Key_Tab);
        QTest::keyClick(page->list(), Qt::Key_Space);
        QTRY_VERIFY(dialog());
        QVERIFY(hasLabel(dialog(), u"This will permanently remove incident #13."_s));
        button(dialog(), u"Cancel"_s)->click();
        QTRY_VERIFY(!dialog());
    }

    // Rows made off the UI thread are shown only when no later build was started meanwhile: a
    // slow build of a new reply ending after the filter the user chose since must not bring
    // back the unfiltered list, whichever of the two ends first.
    void laterRowBuildWins_data()
    {
        QTest::addColumn<bool>("olderEndsLast");
        QTest::newRow("older build ends last") << true;
        QTest::newRow("older build ends first") << false;
    }
    void laterRowBuildWins()
    {
        QFETCH(bool, olderEndsLast);
        IncidentWorld::signIn(2);
        w->backend.onJson("GET", u"/v2/important_notices_list.php"_s, noticesReply());
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        // The notices have been read: nothing else rebuilds the page unasked.
        QTRY_VERIFY(page->findChild<ClickableFrame*>(u"urgentBanner"_s));
        HeldRowBuilds builds;
        page->setWorkerForTest(builds.worker());
        json reply = feedReply();
        reply.push_back({{"id", 15}, {"type", "Burglary"}, {"time", "2026-03-14 10:00:00"}});
        w->backend.onJson("GET", feedPath, reply);
        time->advance(30s);
        QTRY_COMPARE(builds.count(), 1);
        const QStringList before{u"14"_s, u"13"_s, u"12"_s, u"11"_s};
        // The new reply's rows are still being made: the list shown stays.
        QCOMPARE(shownIds(), before);
        button(page, u"Police"_s)->click();
        QCOMPARE(builds.count(), 2);
        builds.finish(olderEndsLast ? 1 : 0);
        QTRY_COMPARE(page->rowBuildsUnderWay(), 1);
        QCOMPARE(shownIds(), (olderEndsLast ? QStringList{u"15"_s, u"14"_s} : before));
        builds.finish(0);
        QTRY_COMPARE(page->rowBuildsUnderWay(), 0);
        QCOMPARE(shownIds(), (QStringList{u"15"_s, u"14"_s}));
        QCOMPARE(builds.count(), 0);
    }

    // The page goes while its rows are made off the UI thread: the build ends into nothing, and
    // the next page shows the feed.
    void closedWhileRowsAreMade()
    {
        IncidentWorld::signIn(2);
        // A screen below, so that the page can be popped.
        w->nav->push(new Screen);
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        HeldRowBuilds builds;
        page->setWorkerForTest(builds.worker());
        button(page, u"Refresh"_s)->click();
        QTRY_VERIFY(builds.count() >= 1);
        QPointer<RecentPage> gone(page);
        w->nav->pop();
        QTRY_VERIFY(!gone);
        while (builds.count() > 0) {
            builds.finish(0);
        }
        QCoreApplication::processEvents();
        open();
        QTRY_COMPARE(shownIds(), (QStringList{u"14"_s, u"13"_s, u"12"_s, u"11"_s}));
    }

    // A long feed's refresh ends once the rows it replaced are gone, not while they are still
    // being freed beside the new ones, however long freeing them takes: the key of the incident
    // that left is then held by the test's own copy alone.
    void refreshEndsOnceTheRowsItReplacedAreFreed()
    {
        IncidentWorld::signIn(2);
        const int count = 1500;
        w->backend.onJson("GET", feedPath, numberedFeed(count));
        open();
        QTRY_VERIFY_WITH_TIMEOUT(page->rowBuildsUnderWay() == 0 && shownIds().size() == count,
                                 60000);
        const QString left = shownIds().value(count / 2);
        QVERIFY(!left.isEmpty());
        QTRY_VERIFY(!left.isDetached());

        // What is let go of from now on waits behind this until the gate opens.
        ReleaseGate gate;
        json next = numberedFeed(count);
        next.erase(next.begin() + (left.toInt() - 1));
        w->backend.onJson("GET", feedPath, next);
        button(page, u"Refresh"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(shownIds().size() == count - 1 && !shownIds().contains(left),
                                 60000);
        QVERIFY2(page->rowBuildsUnderWay() > 0 || left.isDetached(),
                 "the feed read as refreshed while the rows it replaced were still held");
        gate.open();
        QTRY_COMPARE(page->rowBuildsUnderWay(), 0);
        QVERIFY(left.isDetached());
    }

    // A reply long enough to be read on a worker thread: the page goes while it is read, and
    // the next one shows the whole feed, newest first, through the worker as well.
    void closedWhileTheReplyIsRead()
    {
        IncidentWorld::signIn(2);
        const int count = 3000;
        ScriptedReply slow = ScriptedReply::json(numberedFeed(count));
        QVERIFY(slow.body.size() > Api::inlineDecodeLimit);
        slow.delayMs = 100;
        w->backend.on("GET", feedPath, slow);
        w->nav->push(new Screen);
        open();
        QTRY_COMPARE(feedRequests(), 1);
        QPointer<RecentPage> gone(page);
        w->nav->pop();
        QTRY_VERIFY(!gone);
        open();
        QTRY_COMPARE(feedRequests(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->rowBuildsUnderWay() == 0 &&
                                     shownIds().size() == count,
                                 60000);
        QCOMPARE(shownIds().first(), QString::number(count));
        QCOMPARE(shownIds().last(), u"1"_s);
        // The first page's read has ended by now; its ending touched nothing of the second.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(shownIds().size(), count);
        // A filter over the long feed is made off the UI thread too, and shown.
        button(page, u"Police"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->rowBuildsUnderWay() == 0 && shownIds().size() == count / 2,
                                 60000);
        QCOMPARE(shownIds().first(), QString::number(count));
    }

    void promoRowHiddenWhenDisabled()
    {
        IncidentWorld::signIn(1);
        w->backend.onJson("GET", u"/v2/ad_banner.php"_s, json{{"ad", {{"enabled", false}}}});
        open();
        QTRY_COMPARE(shownIds().size(), 4);
        QTRY_COMPARE(w->backend.requestsTo(u"/v2/ad_banner.php"_s).size(), 1);
        // The row stands until the banner reply has been read; a loaded machine takes a while.
        QTRY_VERIFY(!hasLabel(page, u"Want to help Nelvo Alerts"_s));
    }
};

QTEST_MAIN(TestRecent)
#include "test_recent.moc"
