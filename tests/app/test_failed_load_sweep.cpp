// A list that could not be loaded is not an empty list. Every list of the tour that says so when
// it has nothing to show ("No drafts saved.") is opened twice: against a server that answers with
// nothing, where it says it, and against one that refuses, where it says only that the load
// failed, in the server's words, and never that there is nothing.
#include "screen_tour.h"
#include "submit/submit.h"
#include "submit/submit_controller.h"
#include "submit/submit_location_controller.h"
#include "sweep_actions.h"
#include "ui/modal_overlay.h"

#include <QPointer>
#include <QTest>
#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {

// How the server answers the list's load: with no rows, or with a refusal.
enum class Load { Empty, Refused };

// What the server is told to answer the row's load with.
using Answer = std::function<void(SweepWorld&, Load)>;

// Answers `method` `file` with `empty` or with a refusal in the server's words.
Answer serve(const char* method, const char* file, json empty)
{
    return [=](SweepWorld& w, Load load) {
        if (load == Load::Empty) {
            w.backend.onJson(method, v2(file), empty);
        } else {
            w.backend.onJson(method, v2(file), refusal(), 500);
        }
    };
}

// `first`, and the other lists of the screen answered with none.
Answer alongWithNone(Answer first, QList<std::pair<const char*, json>> others)
{
    return [=](SweepWorld& w, Load load) {
        for (const auto& [file, none] : others) {
            w.backend.onJson("GET", v2(file), none);
        }
        first(w, load);
    };
}

// The stop of the tour named `screen`, opened as the tour opens it.
Opener stop(const char* screen)
{
    return [screen](SweepWorld& w) -> QWidget* {
        return stopsByScreen().value(QString::fromLatin1(screen)).opener(w);
    };
}

// The Submit form with Hamilton chosen, whose agencies (and with them its dispatch centres) load.
QWidget* submitForHamilton(SweepWorld& w)
{
    const QPointer page = qobject_cast<SubmitPage*>(w.open(TabKeys::submit));
    if (!page ||
        !QTest::qWaitFor([page] { return !page || !page->controller()->form().types.loading; },
                         10000) ||
        !page) {
        return nullptr;
    }
    page->controller()->location().setCountyManual(u"Hamilton"_s);
    return page;
}

// `open`, then the control named `name` pressed until the sheet it opens is over the window: a
// press made as the screen is still laid out lands nowhere.
Opener thenSheet(Opener open, QString name)
{
    return [open, name](SweepWorld& w) -> QWidget* {
        if (!open(w)) {
            return nullptr;
        }
        const bool opened = QTest::qWaitFor(
            [&w, &name] {
                return press(w.window.get(), name) &&
                       QTest::qWaitFor(
                           [&w] { return ModalOverlay::openOver(w.window.get()) != nullptr; },
                           1000);
            },
            15000);
        return opened ? w.window.get() : nullptr;
    };
}

bool drawn(QWidget* root, const QString& text)
{
    const QStringList names = shownNames(root);
    return std::any_of(names.cbegin(), names.cend(),
                       [&text](const QString& name) { return name.contains(text); });
}

} // namespace

Q_DECLARE_METATYPE(Load)
Q_DECLARE_METATYPE(Answer)

class TestFailedLoadSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aFailedLoadIsNoEmptyList_data();
    void aFailedLoadIsNoEmptyList();
};

void TestFailedLoadSweep::aFailedLoadIsNoEmptyList_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QString>("emptyText");
    QTest::addColumn<Load>("load");
    QTest::addColumn<QString>("told");

    struct Row {
        const char* name;
        int level;
        Answer answer;
        Opener opener;
        QString emptyText;
        // What tells the failure, where not the server's own words.
        QString told = QString::fromStdString(refusal()["error"].get<std::string>());
    };
    const auto tab = [](const QString& key) {
        return Opener([key](SweepWorld& w) -> QWidget* { return w.open(key); });
    };
    const QList<Row> rows{
        {"Approvals", 5,
         alongWithNone(
             serve("GET", "incidents_pending_approval.php",
                   json{{"success", true}, {"incidents", json::array()}}),
             {{"photo_approvals_list.php", json{{"success", true}, {"photos", json::array()}}},
              {"incident_audio_approvals_list.php",
               json{{"success", true}, {"approvals", json::array()}}}}),
         tab(TabKeys::approvals), u"No incidents, photos, or audio clips pending approval."_s},
        {"Drafts", 2,
         serve("GET", "incident_drafts_list.php",
               json{{"success", true}, {"drafts", json::array()}}),
         tab(TabKeys::drafts), u"No drafts saved."_s},
        {"Dashboard's notices", 2,
         alongWithNone(serve("POST", "admin_dashboard_stats.php",
                             json{{"generated_at", "2026-03-14 09:20:00"},
                                  {"today", {{"incident_count", 0}}}}),
                       {{"important_notices_list.php", json::array()}}),
         tab(TabKeys::dashboard), u"No important notices right now."_s},
        {"Map", 2, serve("GET", "incidents_last24_filtered.php", json::array()), tab(TabKeys::map),
         u"No mappable recent incidents"_s},
        {"Map's recent incidents", 2, serve("GET", "incidents_last24_filtered.php", json::array()),
         tab(TabKeys::map), u"No recent incidents with map coordinates are available yet."_s},
        {"Recent", 2, serve("GET", "incidents_last24_filtered.php", json::array()),
         tab(TabKeys::recent), u"No incidents returned in the last 24 hours."_s},
        {"chat room", 2, serve("GET", "chat-fetch.php", json{{"messages", json::array()}}),
         stop("chat room"), u"No messages yet."_s},
        {"Submit's incident types", 2,
         serve("GET", "incident_types.php", json{{"success", true}, {"types", json::array()}}),
         tab(TabKeys::submit), u"No incident types returned."_s},
        {"Submit's audio clips", 2,
         serve("GET", "incident_audio_calls.php",
               json{{"success", true}, {"calls", json::array()}}),
         thenSheet(tab(TabKeys::submit), u"Choose Audio"_s),
         u"No audio clips found in the last 3 hours."_s, u"Unable to load recent dispatch audio"_s},
        {"Submit's dispatch centers of a county", 2,
         serve("GET", "agency_departments.php",
               json{{"success", true}, {"departments", json::array()}}),
         submitForHamilton, u"No dispatch centers found for this county yet."_s,
         u"Dispatch centers could not be loaded."_s},
        {"Submit's dispatch center sheet", 2,
         serve("GET", "agency_departments.php",
               json{{"success", true}, {"departments", json::array()}}),
         thenSheet(submitForHamilton, u"Dispatch Centers"_s), u"No dispatch centers found."_s,
         u"Dispatch centers could not be loaded."_s},
        {"Agencies of a county", 5,
         serve("GET", "agency_admin.php", json{{"success", true}, {"agencies", json::array()}}),
         stop("administrator: Agencies of a county"), u"No agencies found"_s},
        {"Voxlane recent calls", 2,
         [](SweepWorld& w, Load load) {
             if (load == Load::Empty) {
                 w.scanner.setRecentCalls(json::array());
             } else {
                 w.scanner.script(u"recent_calls.php"_s, ScannerReply::json(refusal(), 500));
             }
         },
         stop("dispatcher: Voxlane recent calls"), u"No recent calls match the current filter."_s},
        {"Filter Report's recent incidents", 5,
         serve("GET", "incidents_last24_filtered.php", json::array()), tab(TabKeys::filterReport),
         u"No recent incidents loaded."_s},
        {"Voxlane channel setup", 2,
         [](SweepWorld& w, Load load) {
             if (load == Load::Empty) {
                 w.scanner.setChannels(json::array());
             } else {
                 w.scanner.script(u"channels.php"_s, ScannerReply::json(refusal(), 500));
             }
         },
         [](SweepWorld& w) -> QWidget* {
             const QPointer<Screen> page = w.open(TabKeys::media);
             return click(page, u"Setup"_s) ? page.data() : nullptr;
         },
         u"No channels loaded for this county."_s},
        {"Change Log", 5,
         serve("POST", "admin_change_log.php", json{{"success", true}, {"logs", json::array()}}),
         tab(TabKeys::changeLog), u"No changes logged yet."_s},
        {"Transcription Review", 5,
         serve("GET", "transcription_review_list.php",
               json{{"success", true}, {"transcriptions", json::array()}}),
         tab(PageKeys::transcriptionReview), u"No matching transcriptions for this filter."_s},
    };
    for (const Row& row : rows) {
        QTest::addRow("%s, answered with none", row.name)
            << row.level << row.answer << row.opener << row.emptyText << Load::Empty << row.told;
        QTest::addRow("%s, refused", row.name)
            << row.level << row.answer << row.opener << row.emptyText << Load::Refused << row.told;
    }
}

// The screen opened with its list answered: with none, it says there are none; refused, it
// tells the failure and not that there are none, also once it has drawn what the
// refusal left it.
void TestFailedLoadSweep::aFailedLoadIsNoEmptyList()
{
    QFETCH(int, level);
    QFETCH(Answer, answer);
    QFETCH(Opener, opener);
    QFETCH(QString, emptyText);
    QFETCH(Load, load);
    QFETCH(QString, told);
    SweepWorld w(level);
    w.window->resize(1000, 800);
    w.nav->resize(1000, 800);
    answer(w, load);
    w.window->show();
    QVERIFY(opener(w));
    QWidget* window = w.window.get();
    if (load == Load::Empty) {
        QVERIFY2(QTest::qWaitFor([&] { return drawn(window, emptyText); }, 15000),
                 qPrintable(u"never drawn: "_s + emptyText + u" among "_s +
                            shownNames(window).join(u" | "_s)));
        return;
    }
    QVERIFY2(QTest::qWaitFor([&] { return drawn(window, told); }, 15000),
             qPrintable(u"the refusal was never told: "_s + shownNames(window).join(u" | "_s)));
    (void)QTest::qWaitFor(noRequestRunning, 10000);
    // The rows the refusal left are drawn on a later turn.
    QTest::qWait(300);
    QVERIFY2(!drawn(window, emptyText), qPrintable(u"a refused load is told as an empty list: "_s +
                                                   shownNames(window).join(u" | "_s)));
}

QTEST_MAIN(TestFailedLoadSweep)
#include "test_failed_load_sweep.moc"
