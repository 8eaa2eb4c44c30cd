// The user record: lenient reading, its stored JSON form, copies and the merge of a server
// record over a stored one.
#include "backend/zel_user.h"

#include <QTest>

// QTest finds this overload through the type of its argument and prints both records with it when
// a comparison fails. It must stay outside the unnamed namespace, beside ZelUser, to be found.
char* toString(const ZelUser& u)
{
    // QTest frees the text with delete[], and the dumped string dies with this statement, so a
    // heap copy is needed.
    return qstrdup(u.toJson().dump().c_str());
}

// Lets ZelUser be a column type in the data tables below.
Q_DECLARE_METATYPE(ZelUser)

namespace {
// Starts from a default record, so a row states only the fields in which its expectation differs
// from the defaults.
ZelUser with(const std::function<void(ZelUser&)>& change)
{
    ZelUser u;
    change(u);
    return u;
}

// Sets every field, with some flags false on purpose: a known false must be stored and merged as
// false, not mistaken for unknown.
ZelUser fullUser()
{
    ZelUser u;
    // As a double this would become 9007199254740992, so any detour through floating point shows
    // up as a wrong id.
    u.id = 9007199254740993; // beyond double precision
    u.login = QStringLiteral("dispatch7");
    u.screenName = 12;
    u.realname = QStringLiteral("Zoë Example");
    u.premiumDispatcher = true;
    u.email = QStringLiteral("zoe@example.net");
    u.pageremail = QStringLiteral("5550100@pager.example.net");
    u.memberSince = QStringLiteral("2019-04-01");
    u.userlevel = 3;
    u.canNavigate = true;
    u.canUseChat = false;
    u.canUseMediaPortal = true;
    u.sendEmail = true;
    u.sendPager = false;
    u.sendPush = true;
    u.adminToken = QStringLiteral("adm-1");
    return u;
}
} // namespace

// Three kinds of check on one record type: JSON in and out, changes through copyWith(), and
// mergeServerUser(). Comparisons are of whole records, so a field that changes by accident fails a
// row that is about another field.
class TestZelUser : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lenientReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ZelUser>("expected");
        auto row = [](const char* name, const char* json, ZelUser expected) {
            QTest::newRow(name) << QByteArray(json) << expected;
        };
        // The expected record for a level, including the media right that comes with it: level(1)
        // has none, level(2) and above do.
        auto level = [](int l) {
            return with([l](ZelUser& u) {
                u.userlevel = l;
                u.canUseMediaPortal = l >= 2;
            });
        };
        auto chat = [](std::optional<bool> v) {
            return with([v](ZelUser& u) { u.canUseChat = v; });
        };

        row("empty map", "{}", ZelUser{});
        row("not a map", "[1,2]", ZelUser{});
        row("level as text", R"({"userlevel":"4"})", level(4));
        // Blanks and a plus sign are accepted around the digits, and the level is found under
        // another key name.
        row("level with blanks and sign", R"({"user_level":" +2 "})", level(2));
        // Levels are held within 1 to 5: 9 becomes 5, and -2 in the next row becomes 1.
        row("level above 5", R"({"level":9})", level(5));
        row("negative level", R"({"lvl":-2})", level(1));
        // An unreadable level falls to the lowest one, so bad data never raises rights.
        row("level not a number", R"({"userlevel":"abc"})", level(1));
        // A JSON 2.0 is not taken as the integer 2 and gives level 1, while the chat flag further
        // down does accept 1.0.
        row("level with a fraction part", R"({"userlevel":2.0})", level(1));
        row("null id passes to user_id", R"({"id":null,"user_id":12})",
            with([](ZelUser& u) { u.id = 12; }));
        // Only null passes to the next key. An empty text is taken as the answer, so the id stays
        // 0 and user_id 12 is ignored.
        row("empty id text is not passed over", R"({"id":"","user_id":12})", ZelUser{});
        // The digits at the front are not used: the whole text must be a number, otherwise the id
        // is 0.
        row("id with trailing letters", R"({"id":"12abc"})", ZelUser{});
        row("large id exactly", R"({"dispatcher_id":9007199254740993})",
            with([](ZelUser& u) { u.id = 9007199254740993; }));
        // Zero means no screen name, so the field stays unset instead of holding 0.
        row("screen name 0", R"({"screen_name":0})", ZelUser{});
        row("screen name as text", R"({"screenName":"7"})",
            with([](ZelUser& u) { u.screenName = 7; }));
        // The right is the wider of the flag and the level: "no" does not take away what level 3
        // gives, and below "Yes" grants it at level 1.
        row("media right no, level 3", R"({"can_use_media_portal":"no","userlevel":3})", level(3));
        row("media right no, level 1", R"({"can_use_media_portal":"no","userlevel":1})", level(1));
        row("media right yes, level 1", R"({"media_portal_access":"Yes"})",
            with([](ZelUser& u) { u.canUseMediaPortal = true; }));
        // An unknown word leaves the right unknown, while "2" in the next row is a number other
        // than 1 and so a known false.
        row("chat maybe", R"({"chat_enabled":"maybe"})", chat(std::nullopt));
        row("chat text 2", R"({"chat_enabled":"2"})", chat(false));
        row("chat ON with blanks", R"({"chat_enabled":"  ON \t"})", chat(true));
        row("chat 1.0", R"({"chat_enabled":1.0})", chat(true));
        // 1.9 counts like 1, and 2 is false.
        row("chat 1.9", R"({"can_use_chat":1.9})", chat(true));
        row("chat number 2", R"({"can_use_chat":2})", chat(false));
        row("chat n", R"({"canUseChat":"N"})", chat(false));
        // Blank text gives an unknown right, but it still differs from null, which moves on to the
        // next key as in the row below.
        row("chat blank", R"({"can_use_chat":"  "})", chat(std::nullopt));
        row("chat null passes to the next key", R"({"can_use_chat":null,"canUseChat":true})",
            chat(true));
        row("blank e-mail", R"({"email":"  "})", ZelUser{});
        row("last key of the full name", R"({"realName":" Amy "})",
            with([](ZelUser& u) { u.realname = QStringLiteral("Amy"); }));
        // Text fields accept numbers and keep their digits as text.
        row("number as text", R"({"realname":5,"login":12})", with([](ZelUser& u) {
                u.realname = QStringLiteral("5");
                u.login = QStringLiteral("12");
            }));
        row("login from username", R"({"login":null,"username":" bob "})",
            with([](ZelUser& u) { u.login = QStringLiteral("bob"); }));
        row("premium from a later key", R"({"is_premium_dispatcher":"1"})",
            with([](ZelUser& u) { u.premiumDispatcher = true; }));
        row("push from push_enabled", R"({"push_enabled":"off","send_pager":"y"})",
            with([](ZelUser& u) {
                u.sendPush = false;
                u.sendPager = true;
            }));
        // The date is not parsed or rewritten, so a form other than year-month-day comes through
        // as it was sent.
        row("member since stays text, admin token trimmed",
            R"({"member_since":"04/01/2019","admin_token":" a "})", with([](ZelUser& u) {
                u.memberSince = QStringLiteral("04/01/2019");
                u.adminToken = QStringLiteral("a");
            }));
    }
    void lenientReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(ZelUser, expected);
        QCOMPARE(ZelUser::fromJson(Json::parse(json.toStdString())), expected);
    }

    // The expected text fixes the stored form exactly, with its key order and flags written as 1
    // and 0.
    void storedForm_data()
    {
        QTest::addColumn<ZelUser>("user");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("everything known")
            << fullUser()
            << QByteArray(
                   R"({"id":9007199254740993,"login":"dispatch7","screen_name":12,"realname":"Zoë Example",)"
                   R"("premium_dispatcher":1,"email":"zoe@example.net","pageremail":"5550100@pager.example.net",)"
                   R"("member_since":"2019-04-01","userlevel":3,"can_navigate":1,"can_use_media_portal":1,)"
                   R"("admin_token":"adm-1","can_use_chat":0,"send_email":1,"send_pager":0,"send_push":1})");
        // Unknown texts are written as null, but an unknown chat right or delivery switch has no
        // key at all. Writing 0 for it would turn unknown into a known false on the next read.
        QTest::newRow("nothing known")
            << ZelUser{}
            << QByteArray(
                   R"({"id":0,"login":"","screen_name":null,"realname":null,"premium_dispatcher":0,)"
                   R"("email":null,"pageremail":null,"member_since":null,"userlevel":1,"can_navigate":0,)"
                   R"("can_use_media_portal":0,"admin_token":null})");
        QTest::newRow("one delivery switch known")
            << with([](ZelUser& u) { u.sendPager = true; })
            << QByteArray(
                   R"({"id":0,"login":"","screen_name":null,"realname":null,"premium_dispatcher":0,)"
                   R"("email":null,"pageremail":null,"member_since":null,"userlevel":1,"can_navigate":0,)"
                   R"("can_use_media_portal":0,"admin_token":null,"send_pager":1})");
    }
    void storedForm()
    {
        QFETCH(ZelUser, user);
        QFETCH(QByteArray, json);
        QCOMPARE(QByteArray::fromStdString(user.toJson().dump()), json);
        // Reading back must give the same record, unknown fields included, so toJson() and
        // fromJson() have to be changed together.
        QCOMPARE(ZelUser::fromJson(user.toJson()), user);
        // Also through the text form the session is stored in.
        QCOMPARE(ZelUser::fromJson(Json::parse(user.toJson().dump())), user);
    }

    void copyWith()
    {
        const auto u = fullUser();
        QCOMPARE(u.copyWith({}), u);
        // In Changes, no value means "keep", so setting a field to nullopt does not clear it.
        ZelUser::Changes keep;
        keep.realname = std::nullopt;
        keep.canUseChat = std::nullopt;
        QCOMPARE(u.copyWith(keep), u);
        ZelUser::Changes c;
        c.realname = QStringLiteral("New Name");
        c.canUseChat = true;
        // An explicit false is a change, not a missing value: it must switch off the true that
        // fullUser() has.
        c.premiumDispatcher = false;
        c.screenName = 40;
        const auto v = u.copyWith(c);
        // Made from the original by hand, so the comparison also proves that the fields not named
        // in the changes stayed as they were.
        auto expected = u;
        expected.realname = QStringLiteral("New Name");
        expected.canUseChat = true;
        expected.premiumDispatcher = false;
        expected.screenName = 40;
        QCOMPARE(v, expected);
    }

    void mergeServerUser_data()
    {
        QTest::addColumn<ZelUser>("server");
        QTest::addColumn<std::optional<ZelUser>>("stored");
        QTest::addColumn<ZelUser>("expected");
        const auto stored = fullUser();
        QTest::newRow("no stored record")
            << with([](ZelUser& u) { u.id = 5; }) << std::optional<ZelUser>()
            << with([](ZelUser& u) { u.id = 5; });
        // A sparse server record keeps what the stored one knows, except identity, level and the
        // navigate right, which are always the server's.
        auto sparse = with([](ZelUser& u) {
            u.id = 77;
            u.login = QStringLiteral("renamed");
            u.userlevel = 1;
        });
        // What the merge should give: the stored record with the server's identity and level. The
        // media right stays true although the server record has it false, while the navigate right
        // follows the server down to false.
        auto merged = stored;
        merged.id = 77;
        merged.login = QStringLiteral("renamed");
        merged.userlevel = 1;
        merged.canNavigate = false;
        QTest::newRow("sparse server record") << sparse << std::optional<ZelUser>(stored) << merged;
        // Known server values win, flags that may only widen rights are or-ed.
        auto full = with([](ZelUser& u) {
            u.id = 77;
            u.login = QStringLiteral("dispatch7");
            u.userlevel = 3;
            u.canUseMediaPortal = true;
            u.realname = QStringLiteral("Server Name");
            u.canUseChat = true;
            u.sendPager = true;
            u.adminToken = QStringLiteral("adm-2");
        });
        // Login and level equal the stored ones, so they need no line here. The navigate right
        // still turns false, because the server record does not set it, and fields the server left
        // out, such as the e-mail, stay stored.
        auto merged2 = stored;
        merged2.id = 77;
        merged2.canNavigate = false;
        merged2.realname = QStringLiteral("Server Name");
        merged2.canUseChat = true;
        merged2.sendPager = true;
        merged2.adminToken = QStringLiteral("adm-2");
        QTest::newRow("server values win") << full << std::optional<ZelUser>(stored) << merged2;
        // Two kinds of flag side by side: an unset chat right falls back to the stored false,
        // while premium is or-ed, so the server's false does not remove the stored true.
        QTest::newRow("unset chat over stored false, premium false over stored true")
            << with([](ZelUser& u) { u.id = 1; }) << std::optional<ZelUser>(with([](ZelUser& u) {
                   u.canUseChat = false;
                   u.premiumDispatcher = true;
               }))
            << with([](ZelUser& u) {
                   u.id = 1;
                   u.canUseChat = false;
                   u.premiumDispatcher = true;
               });
    }
    void mergeServerUser()
    {
        QFETCH(ZelUser, server);
        // QTest requires the fetched type to match the column's exactly, which is why the rows
        // wrap the stored record in std::optional<ZelUser>.
        QFETCH(std::optional<ZelUser>, stored);
        QFETCH(ZelUser, expected);
        QCOMPARE(ZelUser::mergeServerUser(server, stored), expected);
    }
};

QTEST_GUILESS_MAIN(TestZelUser)
#include "test_zel_user.moc"
