// Lenient reading of the user administration row.
#include "backend/admin_models.h"
#include "backend/important_notices.h"

#include <QTest>

class TestAdminModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row is one user object as the server might send it; keys left out of it test the
    // defaults.
    void row_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("effectiveLogin");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<qint64>("level");
        QTest::addColumn<bool>("scanner");
        // The value under user must not show up anywhere: an empty username passes straight on to
        // login.
        QTest::newRow("empty username takes login, not user")
            << R"({"id":3,"username":"","user":"x","login":"jdoe"})"
            << "jdoe"
            << "jdoe"
            << "jdoe" << qint64(1) << false;
        QTest::newRow("no names") << R"({"id":7})"
                                  << "User #7"
                                  << "User #7"
                                  << "User #7" << qint64(1) << false;
        // Numbers sent as text are read, and a realname of blanks is passed over for screen_name.
        // No media portal flag is sent, yet scanner is true at level 3, while the flagless rows at
        // levels 0 and 1 expect false.
        QTest::newRow("level text 3")
            << R"({"user_id":"4","level":"3","realname":"  ","screen_name":"Ace"})"
            << "User #4"
            << "User #4"
            << "Ace" << qint64(3) << true;
        // A level that is present but unreadable gives 0, whereas a missing one gives 1.
        QTest::newRow("level abc") << R"({"level":"abc","login":"a"})"
                                   << "a"
                                   << "a"
                                   << "a" << qint64(0) << false;
        // A level with a fraction part counts as unreadable even when whole, so 2.0 gives 0. The
        // flag text is matched without regard to case or outer blanks.
        QTest::newRow("level 2.0 is not an integer")
            << R"({"userlevel":2.0,"can_use_media_portal":"YES "})"
            << "User #0"
            << "User #0"
            << "User #0" << qint64(0) << true;
    }
    void row()
    {
        QFETCH(QString, json);
        QFETCH(QString, username);
        QFETCH(QString, effectiveLogin);
        QFETCH(QString, displayName);
        QFETCH(qint64, level);
        QFETCH(bool, scanner);
        const auto r = AdminUserRow::fromJson(Json::parse(json.toStdString()));
        QCOMPARE(r.username, username);
        QCOMPARE(r.effectiveLogin(), effectiveLogin);
        QCOMPARE(r.displayName(), displayName);
        QCOMPARE(r.userlevel, level);
        QCOMPARE(r.canUseMediaPortal, scanner);
    }

    // A default-built row has not been through fromJson, which would have filled in "User #0";
    // effectiveLogin makes up its own name here.
    void effectiveLoginWithoutNames()
    {
        AdminUserRow r; // the blank row of a new user
        QCOMPARE(r.effectiveLogin(), QStringLiteral("user0"));
    }

    void flags_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("expected");
        // These strings are JSON source, so the inner quotes decide whether the flag arrives as
        // text, number or boolean.
        for (const char* yes : {"1", R"("1")", R"(" Yes ")", R"("TRUE")", "true"}) {
            QTest::newRow(yes) << QString::fromUtf8(yes) << true;
        }
        // Only the integer 1 counts among the numbers: 2 and even 1.0 read as false, as do words
        // outside the accepted ones.
        for (const char* no : {"2", "1.0", R"("on")", R"("ok")", "null", "false", R"("")"}) {
            QTest::newRow(no) << QString::fromUtf8(no) << false;
        }
    }
    void flags()
    {
        QFETCH(QString, value);
        QFETCH(bool, expected);
        const auto j = Json::parse(QStringLiteral("{\"send_email\":%1}").arg(value).toStdString());
        QCOMPARE(AdminUserRow::fromJson(j).sendEmail, expected);
    }

    // Joining trims each type, drops empty ones, merges duplicates and sorts: " Fire", "EMS", ""
    // and "Fire" become "EMS,Fire". " Fire" equals "Fire" only because trimming comes before
    // merging.
    void notificationTypesJoin()
    {
        AdminSaveUserRequest r;
        r.notificationTypes = {QStringLiteral(" Fire"), QStringLiteral("EMS"), QString(),
                               QStringLiteral("Fire")};
        QCOMPARE(r.joinedNotificationTypes(), QStringLiteral("EMS,Fire"));
        r.notificationTypes.clear();
        QCOMPARE(r.joinedNotificationTypes(), QString());
    }

    // A numeric id becomes text, the title keeps its outer blanks, and a null message reads the
    // same as the missing severity: empty.
    void notice()
    {
        const auto n =
            ImportantNotice::fromJson(Json::parse(R"({"id":17,"title":" T ","message":null})"));
        QCOMPARE(n.id, QStringLiteral("17"));
        QCOMPARE(n.title, QStringLiteral(" T "));
        QCOMPARE(n.message, QString());
        QCOMPARE(n.severity, QString());
    }
};

QTEST_GUILESS_MAIN(TestAdminModels)
#include "test_admin_models.moc"
