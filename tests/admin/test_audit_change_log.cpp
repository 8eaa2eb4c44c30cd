// The Change Log tab: the level gate, the entry cards as the backend's log gives them and as
// they are painted, failures, a refresh that changes one entry, and a full log of 500 entries.
#include "admin/audit_change_log.h"
#include "admin_tools_world.h"
#include "support/painted_list_probe.h"
#include "ui/banner.h"

#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
// The scripted replies and the request counts both use this path, so a count of 0 under it means
// the page never asked for the log.
const QString kLog = u"/v2/admin_change_log.php"_s;

// Gives the shape of a successful reply. Replies that lack the list or report a refusal are
// written as raw text in failuresAndEmpty_data instead.
json logOf(const json& entries)
{
    return json{{"success", true}, {"logs", entries}};
}
} // namespace

class TestAuditChangeLog : public QObject {
    Q_OBJECT

    std::unique_ptr<AdminToolsWorld> w;
    // Becomes null by itself once the page is destroyed, so a late read finds null and not a
    // dangling pointer.
    QPointer<ChangeLogPage> page;

    // Sign-in and scripted replies must be in place before this call, because the page may ask for
    // its log as it opens. It returns once loading has ended, which also holds when the page
    // refused to ask at all, as in levelGate and missingToken.
    void openLoaded()
    {
        page = new ChangeLogPage(w->services());
        w->nav->push(page);
        QTRY_VERIFY(!page->isLoading());
    }
    // Each call builds a new probe on the list view, so every read sees the list as it is now.
    // Entries are keyed by their position as text: the first card is "0", the second "1".
    PaintedListProbe probe() const { return PaintedListProbe(page->listView()); }
    QStringList cardTexts(int index) const { return probe().texts(QString::number(index)); }
    QStringList keys() const { return probe().keys(); }
    // The error banner's text as shown; empty while it is hidden.
    QString errorShown() const
    {
        for (Banner* banner : page->findChildren<Banner*>()) {
            // Visibility is asked relative to the page, so the answer does not depend on the
            // window itself being on screen.
            if (banner->isVisibleTo(page)) {
                return banner->text();
            }
        }
        return {};
    }
    bool shows(const QString& text) const { return labelTexts(page).contains(text); }

private Q_SLOTS:
    void init()
    {
        // Level 5 is what the tab asks for. Tests that need another session sign in again over
        // this one before they open the page.
        w = std::make_unique<AdminToolsWorld>();
        w->signInAs(5);
    }
    void cleanup()
    {
        page.clear();
        w.reset();
    }

    void levelGate()
    {
        // An entry is ready to be served although none may be asked for: a page that skipped the
        // gate would then show a card and raise the count.
        w->backend.onJson("POST", kLog, logOf(json::array({json{{"action", "x"}}})));
        w->signInAs(4);
        openLoaded();
        // The checks below are for things that must not happen and would pass at once, so a late
        // request is first given time to go out.
        QTest::qWait(50);
        QCOMPARE(errorShown(), u"Level 5 required"_s);
        QVERIFY(keys().isEmpty());
        QCOMPARE(w->count(kLog), 0);
    }

    void entriesAsCards()
    {
        w->backend.onJson(
            "POST", kLog,
            logOf(json::array(
                {json{{"action_display", "User saved"},
                      {"created_at", "2026-12-01 10:00"},
                      {"actor_name", "Ann"},
                      {"actor_level", 5},
                      {"target_name", "Bob"},
                      {"entity_type", "user"},
                      {"entity_id", 9},
                      {"details", {{"updated", {{"userlevel", 4}, {"send_email", false}}}}}},
                 json{{"actor_user_id", 12}, {"entity_type", "settings"}}})));
        openLoaded();
        // The body is compared as dumped text, so the order of the keys and the absence of further
        // ones are checked along with the values.
        QCOMPARE(QString::fromStdString(w->lastBody(kLog).dump()),
                 QString::fromUtf8(R"({"token":"tok-ADM-55","limit":500})"));
        QCOMPARE(keys(), (QStringList{u"0"_s, u"1"_s}));
        // The underscore in send_email is drawn as a space and false as OFF. The reply above lists
        // userlevel first, yet the card reads send email first.
        QCOMPARE(
            cardTexts(0),
            (QStringList{u"User saved"_s, u"2026-12-01 10:00"_s, u"By Ann (L5)"_s, u"Target: Bob"_s,
                         u"Entity: user \u2022 9"_s, u"Updated: send email=OFF, userlevel=4"_s}));
        // This entry has only an actor id and an entity type, so the fallbacks show: "change" for
        // the action, "User #12" for the name, L0 for the level and a dash for the target. The
        // time and the Updated line are left out, and so is the bullet before the missing entity
        // id.
        QCOMPARE(cardTexts(1), (QStringList{u"change"_s, u"By User #12 (L0)"_s, u"Target: \u2014"_s,
                                            u"Entity: settings"_s}));
        QVERIFY(!shows(u"No changes logged yet."_s));
        QVERIFY(button(page, u"Refresh"_s)->isEnabled());
    }

    void failuresAndEmpty_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // A success without a list counts as an empty log, not as a failure, hence the null error.
        // The next row is a failure despite its status 200, because success is false.
        QTest::newRow("no logs list") << 200 << QByteArray(R"({"success":true})") << QString();
        QTest::newRow("refused") << 200 << QByteArray(R"({"success":false,"error":"Denied"})")
                                 << u"Denied"_s;
        QTest::newRow("server error")
            << 500 << QByteArray(R"({"message":"db down"})") << u"db down"_s;
    }
    void failuresAndEmpty()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // A first load shows an entry; the reload that fails empties the list.
        w->backend.enqueue("POST", kLog,
                           ScriptedReply::json(logOf(json::array({json{{"action", "a"}}}))));
        w->backend.on("POST", kLog, ScriptedReply::text(body, status, "application/json"));
        openLoaded();
        QCOMPARE(keys().size(), 1);
        WidgetHelpers::click(button(page, u"Refresh"_s));
        QTRY_COMPARE(w->count(kLog), 2);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(errorShown(), error);
        QTRY_VERIFY(keys().isEmpty());
        // The empty-list text and the error banner exclude each other: after a failure the list is
        // just as empty, but only the error is shown.
        QCOMPARE(shows(u"No changes logged yet."_s), error.isEmpty());
    }

    void missingToken()
    {
        // The level stays at 5, so it is the missing token that stops the page and not the level
        // gate.
        w->signInAs(5, QString());
        openLoaded();
        QCOMPARE(errorShown(), u"Missing token. Log out and back in."_s);
        QCOMPARE(w->count(kLog), 0);
    }

    // A refresh whose log changed one entry repaints that card with its new text; the others
    // read as before.
    void refreshShowsChangedEntry()
    {
        // The same object opens both replies, so card 0 has nothing to change. The second entry
        // keeps its position and entity id while its action and actor differ.
        const json first = json{{"action", "save"}, {"actor_name", "Ann"}, {"entity_id", 1}};
        w->backend.enqueue(
            "POST", kLog,
            ScriptedReply::json(logOf(json::array(
                {first, json{{"action", "save"}, {"actor_name", "Bob"}, {"entity_id", 2}}}))));
        w->backend.onJson(
            "POST", kLog,
            logOf(json::array(
                {first, json{{"action", "delete"}, {"actor_name", "Cy"}, {"entity_id", 2}}})));
        openLoaded();
        QVERIFY(cardTexts(1).contains(u"By Bob (L0)"_s));
        WidgetHelpers::click(button(page, u"Refresh"_s));
        QTRY_VERIFY(cardTexts(1).contains(u"By Cy (L0)"_s));
        QCOMPARE(cardTexts(1).first(), u"delete"_s);
        QVERIFY(cardTexts(0).contains(u"By Ann (L0)"_s));
        QCOMPARE(keys(), (QStringList{u"0"_s, u"1"_s}));
    }

    // The whole log is in the list at once, the last entry read as it is painted once scrolled
    // to; the cards take no action and have their texts as their accessible names.
    void fullLog()
    {
        json entries = json::array();
        for (int i = 0; i < 500; ++i) {
            entries.push_back(json{{"action", "save"}, {"actor_name", "A"}, {"entity_id", i}});
        }
        w->backend.onJson("POST", kLog, logOf(entries));
        openLoaded();
        QCOMPARE(probe().count(), 500);
        // These entries have no entity type, so nothing stands between the space after "Entity:"
        // and the one before the bullet. That is why two spaces are expected.
        QVERIFY(cardTexts(499).contains(u"Entity:  \u2022 499"_s));
        QVERIFY(probe().actions(499).isEmpty());
        QVERIFY(probe().accessibleName(499).contains(u"Entity:  \u2022 499"_s));
        // End goes to the last row, which is 499 because rows count from 0.
        probe().key(Qt::Key_End);
        QCOMPARE(page->listView()->currentRow(), 499);
    }
};

QTEST_MAIN(TestAuditChangeLog)
#include "test_audit_change_log.moc"
