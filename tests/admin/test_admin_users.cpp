// The user administration rules without a window: the gate, the editor's values, the picker
// selections and the exact body a save sends to the backend.
#include "admin/admin_users.h"
#include "backend/api_admin.h"
#include "backend/app_session.h"
#include "backend/nelvo_deployments.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {
// A column of the current data row, for use inside an expression.
template <typename T> T fetch(const char* column)
{
    // qData() returns an untyped pointer into the row being run, so the type given here must be
    // the one the column was added with. It works only inside a data-driven test.
    return *static_cast<T*>(QTest::qData(column, qMetaTypeId<T>()));
}

// One constant serves both the canned reply and the request count, so the two cannot drift apart.
const auto kSavePath = u"/v2/admin_save_user.php"_s;

// Puts the session into the state a row asks for. A level below 1 means signed out, a null
// adminToken leaves the user without one, and an empty session token is stored as no token.
void signIn(AppSession& session, int level, const QString& adminToken,
            const QString& token = u"sess-1"_s, qint64 id = 7)
{
    // Clearing first keeps a user or token from an earlier sign-in out of this one.
    session.clear();
    if (level < 1) {
        return;
    }
    ZelUser u;
    u.id = id;
    u.login = u"boss"_s;
    u.userlevel = level;
    // Tests for null and not for empty, so a blank token such as "   " still reaches the user. The
    // gate rows need both cases.
    if (!adminToken.isNull()) {
        u.adminToken = adminToken;
    }
    session.setUser(u);
    session.setToken(token.isEmpty() ? std::nullopt : std::optional<QString>(token));
}

// "key=value;..." edits as the screen's controls make them.
void applyEdits(AdminUserEditor& e, const QString& edits)
{
    // Edits run from left to right, and the order matters: "level=2;dispatching=0" ends at level
    // 1. Empty parts between semicolons are skipped.
    for (const auto& part : edits.split(u';', Qt::SkipEmptyParts)) {
        const auto key = part.section(u'=', 0, 0);
        // Takes everything after the first equals sign, untrimmed, so blanks in "login= neo "
        // reach the editor and its own trimming is tested.
        const auto value = part.section(u'=', 1);
        const bool on = value == u"1"_s;
        if (key == u"login") {
            e.setLogin(value);
        } else if (key == u"password") {
            e.setPassword(value);
        } else if (key == u"cell") {
            e.setCell(value);
        } else if (key == u"name") {
            e.setRealName(value);
        } else if (key == u"level") {
            e.chooseLevel(value.toInt());
        } else if (key == u"dispatching") {
            e.setAllowDispatching(on);
        } else if (key == u"vox") {
            e.setVoxlaneAccess(on);
        } else if (key == u"premium") {
            e.setPremiumDispatcher(on);
        } else if (key == u"nav") {
            e.setCanNavigate(on);
        } else if (key == u"depts") {
            // An empty value gives an empty list, so "depts=" clears the departments.
            e.setDepartments(value.split(u'|', Qt::SkipEmptyParts));
        } else if (key == u"types") {
            e.setTypes(value.split(u'|', Qt::SkipEmptyParts));
        } else {
            // A misspelt key fails the row and does not pass unnoticed as an edit that did
            // nothing. QFAIL returns from the function it stands in, so this helper has to return
            // void.
            QFAIL(qPrintable(u"unknown edit "_s + key));
        }
    }
}
} // namespace

// Each test drives the rules directly and, for saves, looks at what the fake backend received. Qt
// Test calls init() before and cleanup() after every data row, so the three members start fresh
// for each.
class TestAdminUsers : public QObject {
    Q_OBJECT

    FakeBackend m_backend;
    // Holds a pointer to m_backend. Members are destroyed in reverse order of declaration, so the
    // environment must stay declared after the backend.
    std::unique_ptr<TestEnv> m_env;
    AppSession m_session;

private Q_SLOTS:
    // Resetting the backend before building the environment drops the requests of the row before.
    // saveBody() counts on this when it expects exactly one.
    void init()
    {
        m_backend.reset();
        m_env = std::make_unique<TestEnv>(&m_backend);
    }
    // Also runs after a failed row, so a failure does not carry its session or environment into
    // the next.
    void cleanup()
    {
        m_session.clear();
        m_env.reset();
    }

    void gate_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("adminToken");
        QTest::addColumn<bool>("canUse");
        QTest::addColumn<bool>("premium");
        // Two separate rules are checked. Using the tools needs level 4 and an admin token that is
        // not blank, while managing premium depends on level 5 alone.
        QTest::newRow("signed out") << 0 << QString() << false << false;
        QTest::newRow("level 3 with token") << 3 << u"adm"_s << false << false;
        QTest::newRow("level 4 with token") << 4 << u"adm"_s << true << false;
        // A token of blanks counts as none, although the user does carry one.
        QTest::newRow("level 4 blank token") << 4 << u"   "_s << false << false;
        QTest::newRow("level 4 no token") << 4 << QString() << false << false;
        QTest::newRow("level 5 with token") << 5 << u" adm "_s << true << true;
        // The two answers differ here: premium may be managed by level, but without a token the
        // tools stay closed.
        QTest::newRow("level 5 without token") << 5 << QString() << false << true;
    }
    void gate()
    {
        QFETCH(int, level);
        QFETCH(QString, adminToken);
        signIn(m_session, level, adminToken);
        QCOMPARE(AdminUsers::canUseAdmin(m_session), fetch<bool>("canUse"));
        QCOMPARE(AdminUsers::canManagePremium(m_session), fetch<bool>("premium"));
    }

    // The body the backend receives for a save, per session level and edit. The row loaded into
    // the editor holds pager alerts on, scanner access on and a pager address different from
    // the cell phone, so that a save that drops any of them shows here.
    void saveBody_data()
    {
        QTest::addColumn<int>("sessionLevel");
        QTest::addColumn<QByteArray>("row"); // empty: a new user
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QByteArray>("body");
        // The adjacent raw literals join into one JSON text. The padded name and the unsorted
        // lists are there to show what the editor tidies up before a save.
        const QByteArray loaded =
            R"({"id":31,"login":"kim","realname":" Kim Ray ","email":"k@x.test",)"
            R"("pageremail":"555@pager.test","cell_phone":"555@sms.test","userlevel":1,)"
            R"("can_navigate":1,"send_email":0,"send_pager":1,"can_use_media_portal":1,)"
            R"("premium_dispatcher":1,"notifications_from":"Zeta FD, alpha ems",)"
            R"("notification_types":"Fire, EMS"})";
        // Level 3 with scanner access explicitly 0, a pairing the level switches would not
        // produce, since access cannot be turned off at level 3.
        const QByteArray level3 =
            R"({"id":32,"login":"lee","userlevel":3,"send_pager":0,"can_use_media_portal":0})";
        // Only the name was edited, yet the whole record goes out. The login is sent under two
        // keys, lists are sorted without regard to case, and pageremail keeps its loaded value
        // because the cell phone was not touched.
        QTest::newRow("level 5, existing, name only")
            << 5 << loaded << u"name=Kim R"_s
            << QByteArray(
                   R"({"user_id":31,"username":"kim","login":"kim","userlevel":1,"can_navigate":1,)"
                   R"("send_email":0,"send_pager":1,"can_use_media_portal":1,"realname":"Kim R",)"
                   R"("email":"k@x.test","pageremail":"555@pager.test",)"
                   R"("notifications_from":"alpha ems,Zeta FD","premium_dispatcher":1,)"
                   R"("notification_types":"EMS,Fire","admin_token":"adm-9"})");
        // For a level 4 session premium_dispatcher is missing from the body although the row has
        // it on. The flags that session does send keep their loaded values.
        QTest::newRow("level 4 keeps scanner access and pager alerts")
            << 4 << loaded << u"nav=0"_s
            << QByteArray(
                   R"({"user_id":31,"username":"kim","login":"kim","userlevel":1,"can_navigate":0,)"
                   R"("send_email":0,"send_pager":1,"can_use_media_portal":1,"realname":"Kim Ray",)"
                   R"("email":"k@x.test","pageremail":"555@pager.test",)"
                   R"("notifications_from":"alpha ems,Zeta FD",)"
                   R"("notification_types":"EMS,Fire","admin_token":"adm-9"})");
        // Raising the level to 4 does not grant access: the stored 0 is sent back. The row has no
        // notification types, which go out as ALL.
        QTest::newRow("level 4 keeps a denied scanner access of a dispatcher")
            << 4 << level3 << u"level=4"_s
            << QByteArray(
                   R"({"user_id":32,"username":"lee","login":"lee","userlevel":4,"can_navigate":0,)"
                   R"("send_email":0,"send_pager":0,"can_use_media_portal":0,"realname":"",)"
                   R"("email":"","pageremail":"","notifications_from":"",)"
                   R"("notification_types":"ALL","admin_token":"adm-9"})");
        // can_use_media_portal is absent from the body because it was absent from the row. Sending
        // 0 or 1 would store a choice that nobody made.
        QTest::newRow("level 4 leaves out a scanner right the row does not state")
            << 4 << QByteArray(R"({"id":33,"login":"max","userlevel":3,"send_pager":1})")
            << u"nav=1"_s
            << QByteArray(
                   R"({"user_id":33,"username":"max","login":"max","userlevel":3,"can_navigate":1,)"
                   R"("send_email":0,"send_pager":1,"realname":"","email":"","pageremail":"",)"
                   R"("notifications_from":"","notification_types":"ALL","admin_token":"adm-9"})");
        QTest::newRow("edited cell phone replaces the pager address")
            << 5 << loaded << u"cell= 777@sms.test "_s
            << QByteArray(
                   R"({"user_id":31,"username":"kim","login":"kim","userlevel":1,"can_navigate":1,)"
                   R"("send_email":0,"send_pager":1,"can_use_media_portal":1,"realname":"Kim Ray",)"
                   R"("email":"k@x.test","pageremail":"777@sms.test",)"
                   R"("notifications_from":"alpha ems,Zeta FD","premium_dispatcher":1,)"
                   R"("notification_types":"EMS,Fire","admin_token":"adm-9"})");
        // send_pager is in neither the row nor the body. Emptying the types gives ALL, while
        // emptying the departments gives an empty text. For a level 5 session the unstated scanner
        // access of this level 2 user is sent as 1.
        QTest::newRow("unknown pager choice is left out")
            << 5 << QByteArray(R"({"id":40,"login":"amy","userlevel":2})") << u"types=;depts="_s
            << QByteArray(
                   R"({"user_id":40,"username":"amy","login":"amy","userlevel":2,"can_navigate":0,)"
                   R"("send_email":0,"can_use_media_portal":1,"realname":"","email":"",)"
                   R"("pageremail":"","notifications_from":"","premium_dispatcher":0,)"
                   R"("notification_types":"ALL","admin_token":"adm-9"})");
        // The dispatching switch moves the new user to level 2 but leaves scanner access at 0. The
        // id 0 marks a new user, login and password are trimmed, and send_email starts at 1.
        QTest::newRow("level 5, new user, dispatching without scanner access")
            << 5 << QByteArray() << u"login= neo ;password= pw1 ;dispatching=1;premium=1"_s
            << QByteArray(
                   R"({"user_id":0,"username":"neo","login":"neo","userlevel":2,"can_navigate":0,)"
                   R"("send_email":1,"send_pager":0,"can_use_media_portal":0,"realname":"",)"
                   R"("email":"","pageremail":"","notifications_from":"","premium_dispatcher":1,)"
                   R"("password":"pw1","notification_types":"ALL","admin_token":"adm-9"})");
        // ALL swallows the other types, so "Fire|ALL" is sent as ALL. A level 4 session sends no
        // premium key for a new user either, and scanner access goes out as 0.
        QTest::newRow("level 4, new user at level 3")
            << 4 << QByteArray() << u"login=neo;password=pw1;level=3;types=Fire|ALL"_s
            << QByteArray(
                   R"({"user_id":0,"username":"neo","login":"neo","userlevel":3,"can_navigate":0,)"
                   R"("send_email":1,"send_pager":0,"can_use_media_portal":0,"realname":"",)"
                   R"("email":"","pageremail":"","notifications_from":"","password":"pw1",)"
                   R"("notification_types":"ALL","admin_token":"adm-9"})");
    }
    void saveBody()
    {
        QFETCH(int, sessionLevel);
        QFETCH(QByteArray, row);
        QFETCH(QString, edits);
        QFETCH(QByteArray, body);
        // The blanks around the token must be gone from the body, where admin_token is expected as
        // "adm-9".
        signIn(m_session, sessionLevel, u" adm-9 "_s);
        // The reply has to be in place before the request goes out. Its contents are not checked,
        // only what was sent.
        m_backend.onJson("POST", kSavePath, Json{{"ok", true}, {"user", {{"id", 99}}}});
        AdminUserEditor editor;
        if (row.isEmpty()) {
            editor.beginNewUser();
        } else {
            editor.bind(AdminUserRow::fromJson(Json::parse(row.toStdString())));
        }
        applyEdits(editor, edits);
        // The result holds either a request or a refusal text. Checking which one comes first,
        // because std::get throws when the other is held.
        const auto request = editor.saveRequest(sessionLevel);
        QVERIFY(std::holds_alternative<AdminSaveUserRequest>(request));
        awaitTask(Api::adminSaveUser(AdminUsers::adminToken(m_session),
                                     std::get<AdminSaveUserRequest>(request)));
        // Makes sure the save went out once, so the request looked at next is the one this row
        // caused.
        QCOMPARE(m_backend.requestsTo(kSavePath).size(), 1);
        // Parsing and dumping the expected text removes differences in spacing, so the comparison
        // is about keys and values. Comparing as QStrings lets a failure print both bodies.
        QCOMPARE(QString::fromStdString(m_backend.last().json().dump()),
                 QString::fromStdString(Json::parse(body.toStdString()).dump()));
    }

    void saveRefusals_data()
    {
        QTest::addColumn<bool>("newUser");
        QTest::addColumn<QString>("edits");
        QTest::addColumn<QString>("refusal");
        // Blanks count as an empty login. An existing user needs no password, so the login is the
        // only complaint.
        QTest::newRow("existing, login cleared")
            << false << u"login=  "_s << u"Username/Login is required."_s;
        QTest::newRow("new, no password") << true << u"login=neo;password=  "_s
                                          << u"Temporary password is required for new users."_s;
        // With a password given, the missing login is still refused, so the login is required for
        // new users too.
        QTest::newRow("new, login cleared")
            << true << u"login=;password=pw"_s << u"Username/Login is required."_s;
    }
    void saveRefusals()
    {
        QFETCH(bool, newUser);
        QFETCH(QString, edits);
        AdminUserEditor editor;
        if (newUser) {
            editor.beginNewUser();
        } else {
            editor.bind(AdminUserRow::fromJson(Json{{"id", 3}, {"login", "x"}}));
        }
        applyEdits(editor, edits);
        // Each row uses level 5, so a refusal comes from the values and not from the session's
        // level.
        const auto result = editor.saveRequest(5);
        QVERIFY(std::holds_alternative<QString>(result));
        QCOMPARE(std::get<QString>(result), fetch<QString>("refusal"));
    }

    void bind_data()
    {
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("voxOn");
        QTest::addColumn<QString>("typeSummary");
        QTest::addColumn<QString>("deptSummary");
        // Level 0 is raised to 1, the lowest level the editor uses. With no cell_phone, the
        // trimmed pager address fills the cell field.
        QTest::newRow("level 0 edits as 1")
            << QByteArray(R"({"id":1,"userlevel":0,"pageremail":" p@x "})") << 1 << u"p@x"_s
            << false << u"All incident types"_s << u"All departments"_s;
        // Level 7 is lowered to 5, and scanner access shows as on although the row does not state
        // it. The type list has four parts between commas; one is blank and one repeats, which
        // leaves two. A single department is shown by name.
        QTest::newRow("level 7 edits as 5, cell phone wins")
            << QByteArray(R"({"id":1,"userlevel":7,"cell_phone":"c@x","pageremail":"p@x",)"
                          R"("notification_types":" Fire ,, EMS ,Fire","notifications_from":"A"})")
            << 5 << u"c@x"_s << true << u"2 incident types selected"_s << u"A"_s;
        // A missing level is edited as 1. Types made of blanks mean all types, and two departments
        // are shown as a count.
        QTest::newRow("empty types bind as all")
            << QByteArray(R"({"id":1,"notification_types":"  ","notifications_from":"B,A"})") << 1
            << QString() << false << u"All incident types"_s << u"2 departments selected"_s;
    }
    void bind()
    {
        QFETCH(QByteArray, row);
        AdminUserEditor editor;
        // Setting the flag first means the check below shows that bind() clears it. On a new
        // editor it might have been unset from the start.
        editor.markDirty();
        editor.bind(AdminUserRow::fromJson(Json::parse(row.toStdString())));
        QVERIFY(!editor.isDirty());
        QCOMPARE(editor.level(), fetch<int>("level"));
        QCOMPARE(editor.cell, fetch<QString>("cell"));
        QCOMPARE(editor.voxlaneShownOn(), fetch<bool>("voxOn"));
        QCOMPARE(AdminUsers::typeSummary(editor.types()), fetch<QString>("typeSummary"));
        QCOMPARE(AdminUsers::deptSummary(editor.departments()), fetch<QString>("deptSummary"));
    }

    void levelSwitches_data()
    {
        // Each row starts from a new user, who is at level 1 with scanner access off.
        QTest::addColumn<QString>("edits");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("dispatchingShown");
        QTest::newRow("level 1, access on") << u"vox=1"_s << 1 << true << true;
        QTest::newRow("level 1, access on then off") << u"vox=1;vox=0"_s << 1 << false << true;
        // Turning access off has no effect at level 3, and the dispatching switch is no longer
        // shown there.
        QTest::newRow("level 3 cannot lose access") << u"level=3;vox=0"_s << 3 << true << false;
        // Compare with the next row: the dispatching switch leaves access alone, but choosing
        // level 2 turns it on, and it stays on after the drop to level 1.
        QTest::newRow("dispatching on is level 2, access untouched")
            << u"dispatching=1"_s << 2 << false << true;
        QTest::newRow("dispatching off from 2") << u"level=2;dispatching=0"_s << 1 << true << true;
    }
    void levelSwitches()
    {
        AdminUserEditor editor;
        editor.beginNewUser();
        applyEdits(editor, fetch<QString>("edits"));
        QCOMPARE(editor.level(), fetch<int>("level"));
        QCOMPARE(editor.canUseMediaPortal(), fetch<bool>("portal"));
        QCOMPARE(editor.allowDispatchingShown(), fetch<bool>("dispatchingShown"));
        QVERIFY(editor.isDirty());
    }

    void typeToggles_data()
    {
        QTest::addColumn<QStringList>("taps");
        // "working" is the list while the picker is open, and "afterDone" is what it becomes once
        // the picker closes.
        QTest::addColumn<QStringList>("working");
        QTest::addColumn<QStringList>("afterDone");
        QTest::newRow("a type replaces ALL")
            << QStringList{u"Fire"_s} << QStringList{u"Fire"_s} << QStringList{u"Fire"_s};
        // Fire replaces ALL, EMS joins it, and tapping ALL then removes both.
        QTest::newRow("ALL clears the types") << QStringList{u"Fire"_s, u"EMS"_s, u"ALL"_s}
                                              << QStringList{u"ALL"_s} << QStringList{u"ALL"_s};
        QTest::newRow("ALL cannot be unticked")
            << QStringList{u"ALL"_s, u"ALL"_s} << QStringList{u"ALL"_s} << QStringList{u"ALL"_s};
        // The working list may be empty while the picker is open. Closing it turns an empty list
        // into ALL, so a user does not end up with no types at all.
        QTest::newRow("unticking the last type")
            << QStringList{u"Fire"_s, u"Fire"_s} << QStringList{} << QStringList{u"ALL"_s};
        QTest::newRow("blank tap does nothing")
            << QStringList{u"  "_s} << QStringList{u"ALL"_s} << QStringList{u"ALL"_s};
    }
    void typeToggles()
    {
        QFETCH(QStringList, taps);
        // Begins with ALL, as a user with no chosen types does. The true passed below makes ALL
        // exclusive, in contrast to the department test that passes false.
        QStringList working{AdminUsers::allTypes};
        for (const auto& tap : taps) {
            working = AdminUsers::toggleValue(working, tap, true);
        }
        QCOMPARE(working, fetch<QStringList>("working"));
        QCOMPARE(AdminUsers::typesFromPicker(working), fetch<QStringList>("afterDone"));
    }

    void departmentToggleKeepsAllAsName()
    {
        // In the department picker "ALL" is an ordinary name.
        QCOMPARE(AdminUsers::toggleValue({u"A"_s}, u"ALL"_s, false),
                 (QStringList{u"A"_s, u"ALL"_s}));
    }

    void lists_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("sorted");
        QTest::addColumn<QStringList>("types");
        // " beta" and "beta" become the same entry only after trimming, so trimming has to come
        // before repeats are dropped. The result order ignores case.
        QTest::newRow("trim, drop blanks and repeats, case-insensitive order")
            << QStringList{u" beta"_s, u"Alpha "_s, u""_s, u"beta"_s, u"Gamma"_s}
            << QStringList{u"Alpha"_s, u"beta"_s, u"Gamma"_s}
            << QStringList{u"Alpha"_s, u"beta"_s, u"Gamma"_s};
        // The two functions part ways here. sortedList() keeps ALL as one more name, while
        // normalizedTypeNames() reduces the list to ALL alone.
        QTest::newRow("ALL among types wins")
            << QStringList{u"Fire"_s, u" ALL "_s} << QStringList{u"ALL"_s, u"Fire"_s}
            << QStringList{u"ALL"_s};
        // No names at all is an empty list for departments but ALL for types.
        QTest::newRow("nothing") << QStringList{u" "_s} << QStringList{} << QStringList{u"ALL"_s};
    }
    void lists()
    {
        QFETCH(QStringList, input);
        QCOMPARE(AdminUsers::sortedList(input), fetch<QStringList>("sorted"));
        QCOMPARE(AdminUsers::normalizedTypeNames(input), fetch<QStringList>("types"));
    }

    void toneReview_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("tokenSent"); // null: no address
        // The session token is trimmed, and its plus, slash and equals signs must come back
        // unchanged when the query is decoded.
        QTest::newRow("level 5") << 5 << u" a+b/c= "_s << u"a+b/c="_s;
        // Level 4 passes the admin gate when it has a token, yet gets no address here. A null
        // QString in the last column stands for that.
        QTest::newRow("level 4") << 4 << u"t"_s << QString();
        QTest::newRow("level 5 without session token") << 5 << QString() << QString();
    }
    void toneReview()
    {
        QFETCH(QString, tokenSent);
        // The admin token is given a telling value so that it would stand out if it reached the
        // address in place of the session token.
        signIn(m_session, fetch<int>("level"), u"adm-should-not-be-used"_s,
               fetch<QString>("token"));
        const auto url =
            AdminUsers::toneReviewUri(m_session, m_env->deployments().current().apiBaseURLString);
        QCOMPARE(url.has_value(), !tokenSent.isNull());
        if (url) {
            QCOMPARE(url->path(), u"/v2/tone_review.php"_s);
            const QUrlQuery query(*url);
            // Exactly one query item is allowed, so nothing else from the session can travel along
            // unnoticed.
            QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 1);
            QCOMPARE(query.queryItemValue(u"token"_s, QUrl::FullyDecoded), tokenSent);
        }
    }
};

// These rules need no window, so a core application is enough. The .moc include has to follow the
// class, which is defined in this file.
QTEST_GUILESS_MAIN(TestAdminUsers)
#include "test_admin_users.moc"
