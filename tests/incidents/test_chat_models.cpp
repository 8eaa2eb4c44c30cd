// The chat's messages, names, order and rules, and its four requests as the backend receives
// them.
#include "backend/app_session.h"
#include "backend/system_settings_store.h"
#include "incidents/chat_api.h"
#include "incidents/chat_models.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/test_env.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// Checks the chat in two layers. The rules of ChatMessage and ChatModels are called directly with
// literal JSON and values. The requests of ChatApi go through a FakeBackend that a TestEnv puts in
// use, so a test can compare what was recorded as sent and script what comes back. Backend and
// environment are locals of a test, declared in that order so that the backend outlives the
// environment pointing at it. The request deadline belongs to ChatApi itself, so the test that
// shortens it also has to put it back.
class TestChatModels : public QObject {
    Q_OBJECT

    static ChatMessage read(const char* text) { return ChatMessage::fromJson(json::parse(text)); }

private Q_SLOTS:

    void readsAMessage()
    {
        // One reply mixes both key spellings, padded values and ids sent as text, so a single read
        // covers the tolerance for all of them.
        const ChatMessage m = read(R"({"id":" 12 ","dispatcherId":"0x0A","dispatcher_id":null,
            "sender_login":"  jdoe ","senderRealname":"Jane Doe","text":" hi ",
            "created_at":null,"createdAt":"2026-03-14 09:00:00","incident_id":99})");
        // The id arrives as the text " 12 " and is read after trimming; "0x0A" below is read as
        // hexadecimal, which gives 10.
        QCOMPARE(m.id, 12);
        // The second key stands in for a first that is null.
        QCOMPARE(m.dispatcherId, 10);
        QCOMPARE(m.senderLogin, u"jdoe"_s);
        QCOMPARE(m.senderRealname, u"Jane Doe"_s);
        QCOMPARE(m.text, u"hi"_s);
        QCOMPARE(m.createdAt, u"2026-03-14 09:00:00"_s);
        // Numbers that are not integers read as 0.
        QCOMPARE(read(R"({"id":"1.5","dispatcher_id":"x"})").id, 0);
        // 7.0 is a floating-point value in JSON, so it reads as 0 although it is a whole number.
        QCOMPARE(read(R"({"id":7.0})").id, 0);
        // A number where text is expected is kept as its digits and does not empty the message.
        QCOMPARE(read(R"({"id":-4,"text":12})").text, u"12"_s);
    }

    void displayNames_data()
    {
        // The rows walk down the fallbacks: full name with login, either one alone, the numbered
        // dispatcher, and last the bare word.
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("name");
        QTest::newRow("both") << uR"({"sender_realname":"Jane Doe","sender_login":"jdoe"})"_s
                              << u"Jane Doe (jdoe)"_s;
        // A full name of blanks counts as missing; otherwise the result would be blanks followed
        // by "(jdoe)".
        QTest::newRow("login only")
            << uR"({"sender_login":"jdoe","sender_realname":"  "})"_s << u"jdoe"_s;
        QTest::newRow("full name only") << uR"({"senderRealname":"Jane"})"_s << u"Jane"_s;
        QTest::newRow("id 7") << uR"({"dispatcher_id":7})"_s << u"Dispatcher #7"_s;
        // Ids of 0 and below identify nobody, so no number is shown for them.
        QTest::newRow("id 0") << uR"({"dispatcher_id":0})"_s << u"Dispatcher"_s;
        QTest::newRow("negative id") << uR"({"dispatcher_id":-3})"_s << u"Dispatcher"_s;
    }
    void displayNames()
    {
        QFETCH(QString, message);
        QFETCH(QString, name);
        // The name is taken from a parsed message, so the trimming and the second key spellings
        // are part of what the rows check.
        QCOMPARE(ChatMessage::fromJson(json::parse(message.toStdString())).displayName(), name);
    }

    void replyShapes_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QList<qint64>>("ids");
        // The ids come back as 2, 1 because the list is sorted by created_at, where "a" precedes
        // "b", and not by arrival or id.
        QTest::newRow("object with list")
            << uR"({"messages":[{"id":1,"created_at":"b"},{"id":2,"created_at":"a"}]})"_s
            << QList<qint64>{2, 1};
        QTest::newRow("bare list, non-objects skipped")
            << uR"([{"id":3,"created_at":"x"},5,"t",null,{"id":4,"created_at":"w"}])"_s
            << QList<qint64>{4, 3};
        // A single message object under "messages" is not taken as a list of one; the result is
        // empty, as it is for the plain number and text below, and nothing throws.
        QTest::newRow("object without list") << uR"({"messages":{"id":1}})"_s << QList<qint64>{};
        QTest::newRow("number") << u"12"_s << QList<qint64>{};
        QTest::newRow("text") << u"\"hello\""_s << QList<qint64>{};
        // Creation texts sort by their characters, not by time: "10:00" before "9:00".
        QTest::newRow("text order") << uR"([{"id":1,"created_at":"2026-03-14 9:00"},
                    {"id":2,"created_at":"2026-03-14 10:00"},{"id":3}])"_s
                                    << QList<qint64>{3, 2, 1};
    }
    // In the last row id 3 has no created_at, and its empty text sorts ahead of both dated
    // messages.
    void replyShapes()
    {
        QFETCH(QString, reply);
        QFETCH(QList<qint64>, ids);
        QList<qint64> got;
        for (const auto& m : ChatModels::readMessages(json::parse(reply.toStdString()))) {
            got << m.id;
        }
        QCOMPARE(got, ids);
    }

    void rules()
    {
        // Mark-seen and presence need every one of the three.
        QVERIFY(ChatModels::mayReport(true, 5, u"t"_s));
        // This and the next two calls each spoil one argument and keep the other two good, so a
        // dropped condition shows up on its own line.
        QVERIFY(!ChatModels::mayReport(false, 5, u"t"_s));
        QVERIFY(!ChatModels::mayReport(true, 0, u"t"_s));
        QVERIFY(!ChatModels::mayReport(true, 5, QString()));
        ChatMessage m;
        m.dispatcherId = 0;
        // Equal ids are not enough: 0 against 0 matches and is still not the user's own, so a
        // message without a sender is not credited to a user without an id.
        QVERIFY(!ChatModels::isOwn(m, 0));
        m.dispatcherId = 9;
        QVERIFY(ChatModels::isOwn(m, 9));
        QVERIFY(!ChatModels::isOwn(m, 8));
        QCOMPARE(ChatModels::roomTitle(0), u"General Chat"_s);
        // Negative room ids are treated like 0, the general room.
        QCOMPARE(ChatModels::roomTitle(-1), u"General Chat"_s);
        QCOMPARE(ChatModels::roomTitle(42), u"Incident Chat"_s);
        QCOMPARE(ChatModels::roomName(0, u"QUARN"_s), u"QUARN Dispatch Chat"_s);
        // The agency name goes into the general room's name; an incident room ignores it and uses
        // its number.
        QCOMPARE(ChatModels::roomName(42, u"QUARN"_s), u"Incident #42"_s);
    }

    void accessRule_data()
    {
        QTest::addColumn<int>("level"); // 0: nobody signed in
        QTest::addColumn<bool>("serverSwitch");
        // Three states matter here: unset leaves the decision to the level, false takes the chat
        // away, and true adds nothing to a level that is too low.
        QTest::addColumn<std::optional<bool>>("ownRight");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("dispatcher") << 2 << true << std::optional<bool>() << true;
        QTest::newRow("nobody") << 0 << true << std::optional<bool>() << false;
        QTest::newRow("subscriber") << 1 << true << std::optional<bool>() << false;
        // Level 1 stays out even with the right granted, so the level is a floor that the personal
        // right cannot lift.
        QTest::newRow("subscriber with the right")
            << 1 << true << std::optional<bool>(true) << false;
        QTest::newRow("right withdrawn") << 3 << true << std::optional<bool>(false) << false;
        // The server switch wins over the highest level used in these rows.
        QTest::newRow("server switch off") << 5 << false << std::optional<bool>() << false;
    }
    void accessRule()
    {
        QFETCH(int, level);
        QFETCH(bool, serverSwitch);
        QFETCH(std::optional<bool>, ownRight);
        QFETCH(bool, allowed);
        TestEnv env;
        // The store is given a pointer to the environment's preferences, so env has to be declared
        // before it and destroyed after it.
        SystemSettingsStore settings(&env.prefs());
        settings.chatEnabled = serverSwitch;
        AppSession session;
        // Level 0 leaves the session without a user, which is a different case from a signed-in
        // user whose level is 0.
        if (level > 0) {
            ZelUser user;
            user.id = 3;
            user.userlevel = level;
            user.canUseChat = ownRight;
            session.setUser(user);
        }
        QCOMPARE(ChatModels::canUseChatHere(session, settings), allowed);
    }

    void requestsAsSent()
    {
        FakeBackend backend;
        TestEnv env(&backend);
        backend.onJson("GET", u"/v2/chat-fetch.php"_s, json{{"messages", json::array()}});
        // Answering 201 here shows that the send does not insist on exactly 200.
        backend.onJson("POST", u"/v2/chat-send.php"_s, json::object(), 201);
        backend.onJson("POST", u"/v2/chat-mark-seen.php"_s, json::object());
        backend.onJson("POST", u"/v2/chat-presence.php"_s, json::object());

        // The token is trimmed, then form-encoded in the query (blank as "+", "&" as "%26") while
        // the headers carry it unencoded. Mixing the two up would break tokens that hold such
        // characters.
        awaitTask(ChatApi::fetch(42, 7, u" tok en&1 "_s));
        awaitTask(ChatApi::send(42, 7, u"jdoe"_s, u"  Hello \"all\"  "_s, u"tok"_s));
        awaitTask(ChatApi::markSeen(0, 7, 19, u"tok"_s));
        awaitTask(ChatApi::presence(7, u"tok"_s));

        // value(0) yields an empty record if nothing was sent, so a missing request fails the
        // comparisons below and does not read past the list.
        const RecordedRequest fetch = backend.requestsTo(u"/v2/chat-fetch.php"_s).value(0);
        QCOMPARE(fetch.method, QByteArray("GET"));
        QCOMPARE(fetch.rawQuery,
                 QByteArray("incident_id=42&dispatcher_id=7&since_id=0&token=tok+en%261"));
        QCOMPARE(fetch.header("Authorization"), QByteArray("Bearer tok en&1"));
        QCOMPARE(fetch.header("X-Auth-Token"), QByteArray("tok en&1"));

        const RecordedRequest send = backend.requestsTo(u"/v2/chat-send.php"_s).value(0);
        // The send carries its token in the headers alone; the other three requests also put it in
        // the query.
        QVERIFY(send.rawQuery.isEmpty());
        // "Content-Type" first, then the token headers.
        QStringList names;
        // Looking a header up by name cannot show the order, so the names are collected as they
        // were sent.
        for (const auto& header : send.headers) {
            names << QString::fromLatin1(header.first);
        }
        // indexOf gives -1 for a missing name, and -1 would satisfy the "comes before" check
        // below. Once this one is known to be present, a later header that is missing fails its
        // own comparison.
        QVERIFY(names.indexOf(u"Content-Type"_s) >= 0);
        QVERIFY(names.indexOf(u"Content-Type"_s) < names.indexOf(u"Accept"_s));
        QVERIFY(names.indexOf(u"Accept"_s) < names.indexOf(u"Authorization"_s));
        QVERIFY(names.indexOf(u"Authorization"_s) < names.indexOf(u"X-Auth-Token"_s));
        QCOMPARE(send.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // The bodies are compared byte for byte. ordered_json keeps the keys in the order written,
        // so that order is part of the check; the outer blanks of the text are gone and its quotes
        // are kept.
        const json sentBody = {{"incident_id", 42},
                               {"dispatcher_id", 7},
                               {"username", "jdoe"},
                               {"text", "Hello \"all\""}};
        QCOMPARE(send.body, QByteArray::fromStdString(sentBody.dump()));

        const RecordedRequest seen = backend.requestsTo(u"/v2/chat-mark-seen.php"_s).value(0);
        QCOMPARE(seen.rawQuery, QByteArray("token=tok"));
        // The general room is sent as incident 0 and is not left out.
        const json seenBody = {
            {"incident_id", 0}, {"dispatcher_id", 7}, {"last_read_message_id", 19}};
        QCOMPARE(seen.body, QByteArray::fromStdString(seenBody.dump()));
        const RecordedRequest presence = backend.requestsTo(u"/v2/chat-presence.php"_s).value(0);
        QCOMPARE(presence.rawQuery, QByteArray("token=tok"));
        const json presenceBody = {{"dispatcher_id", 7}, {"status", "online"}};
        QCOMPARE(presence.body, QByteArray::fromStdString(presenceBody.dump()));
    }

    void fetchWithoutToken()
    {
        FakeBackend backend;
        TestEnv env(&backend);
        backend.onJson("GET", u"/v2/chat-fetch.php"_s, json::array());
        awaitTask(ChatApi::fetch(0, 0, u"  "_s));
        const RecordedRequest fetch = backend.last();
        // A token of blanks counts as none: the parameter is absent altogether, not present with
        // an empty value.
        QCOMPARE(fetch.rawQuery, QByteArray("incident_id=0&dispatcher_id=0&since_id=0"));
        QVERIFY(fetch.header("Authorization").isEmpty());
        QVERIFY(fetch.header("X-Auth-Token").isEmpty());
        QCOMPARE(fetch.header("Accept"), QByteArray("application/json"));
        // A send without a token fails before anything goes out.
        QCOMPARE(failureOf(ChatApi::send(0, 7, u"u"_s, u"text"_s, QString())),
                 std::optional<QString>(u"Exception: Missing login token."_s));
        // The count is still 1, the fetch above, which proves that the refused send never reached
        // the backend.
        QCOMPARE(backend.requests().size(), 1);
    }

    void failures()
    {
        FakeBackend backend;
        TestEnv env(&backend);
        // Any 2xx is success, anything else is told by its status (the address is for the log).
        backend.enqueue("GET", u"/v2/chat-fetch.php"_s, ScriptedReply::json(json::array(), 202));
        // 202 with an empty list is a success, so failureOf has nothing to report.
        QVERIFY(!failureOf(ChatApi::fetch(1, 2, u"secret-tok"_s)));
        backend.enqueue("GET", u"/v2/chat-fetch.php"_s, ScriptedReply::text("nope", 500));
        // The address of this request contains the token. Comparing the whole message shows that
        // neither one leaks into what the user reads.
        const auto serverError = failureOf(ChatApi::fetch(1, 2, u"secret-tok"_s));
        QCOMPARE(serverError,
                 std::optional<QString>(
                     u"Exception: The server answered 500 (Internal Server Error): nope"_s));
        // 300 lies just past the success range. It has no standard phrase in the message, and the
        // empty list adds no detail after it.
        backend.enqueue("GET", u"/v2/chat-fetch.php"_s, ScriptedReply::json(json::array(), 300));
        QCOMPARE(failureOf(ChatApi::fetch(1, 2, u"t"_s)),
                 std::optional<QString>(u"Exception: The server answered 300."_s));
        backend.enqueue("GET", u"/v2/chat-fetch.php"_s, ScriptedReply::text("<html>", 200));
        // In words of its own: the parser's text means nothing to a dispatcher.
        QCOMPARE(failureOf(ChatApi::fetch(1, 2, u"secret-tok"_s)),
                 std::optional<QString>(u"Exception: Chat returned non-JSON."_s));
        // With an empty body the message ends after the status phrase, without a colon and nothing
        // behind it.
        backend.enqueue("POST", u"/v2/chat-send.php"_s, ScriptedReply::text("", 403));
        QCOMPARE(failureOf(ChatApi::send(1, 2, u"u"_s, u"x"_s, u"t"_s)),
                 std::optional<QString>(u"Exception: The server answered 403 (Forbidden)."_s));
    }

    // One unreadable value fails no more than its own message: a lone surrogate escape reads
    // as U+FFFD, a number out of range leaves its message out.
    void oneUnreadableValueLeavesTheRoomReadable_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("texts");
        // The escape is the first half of a surrogate pair without its second half. In a raw
        // string literal it reaches the parser as an escape, not as a character.
        QTest::newRow("lone surrogate")
            << QByteArray(R"({"messages":[{"id":1,"text":"cut \ud83d","created_at":"1"},)"
                          R"({"id":2,"text":"next","created_at":"2"}]})")
            << QStringList{u"cut \uFFFD"_s, u"next"_s};
        // 1e400 is beyond the range of a double. Message 3 shows that the offending number may sit
        // deep in a field the chat does not use and still costs that message, while 1 and 4
        // survive.
        QTest::newRow("number out of range")
            << QByteArray(R"([{"id":1,"text":"kept","created_at":"1"},)"
                          R"({"id":1e400,"text":"lost","created_at":"2"},)"
                          R"({"id":3,"text":"lost too","created_at":"3","x":[-9e999]},)"
                          R"({"id":4,"text":"last","created_at":"4"}])")
            << QStringList{u"kept"_s, u"last"_s};
    }
    void oneUnreadableValueLeavesTheRoomReadable()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, texts);
        FakeBackend backend;
        TestEnv env(&backend);
        // The reply is served as raw bytes, since a json value could not hold these numbers to
        // write them out again.
        backend.on("GET", u"/v2/chat-fetch.php"_s,
                   ScriptedReply::text(reply, 200, "application/json"));
        QStringList read;
        // This has to go through fetch: readMessages takes JSON that is already parsed, which is
        // too late for values the parser refuses.
        for (const ChatMessage& m : awaitTask(ChatApi::fetch(1, 2, u"tok"_s))) {
            read << m.text;
        }
        QCOMPARE(read, texts);
    }

    void everyRequestHasADeadline()
    {
        FakeBackend backend;
        TestEnv env(&backend);
        ScriptedReply hang;
        hang.hang = true;
        for (const char* path : {"/v2/chat-fetch.php", "/v2/chat-send.php",
                                 "/v2/chat-mark-seen.php", "/v2/chat-presence.php"}) {
            backend.on(QByteArray(path).contains("fetch") ? "GET" : "POST",
                       QString::fromLatin1(path), hang);
        }
        // The default is checked before it is changed, because the last step restores this same
        // value.
        QCOMPARE(ChatApi::deadline(), std::chrono::milliseconds(20s));
        ChatApi::setDeadline(300ms);
        QElapsedTimer clock;
        clock.start();
        // The outcomes are gathered first and judged later: a failing QVERIFY returns from the
        // function at once and would leave the 300 ms deadline in force for the tests that follow.
        // The braces run the four requests one after another.
        const QList<std::optional<QString>> outcomes{
            failureOf(ChatApi::fetch(1, 2, u"t"_s)),
            failureOf(ChatApi::send(1, 2, u"u"_s, u"x"_s, u"t"_s)),
            failureOf(ChatApi::markSeen(1, 2, 3, u"t"_s)), failureOf(ChatApi::presence(2, u"t"_s))};
        ChatApi::setDeadline(20s);
        for (const auto& outcome : outcomes) {
            QVERIFY(outcome);
        }
        // Four deadlines of 300 ms take about 1.2 seconds, so 10 seconds leaves room for a slow
        // machine and still catches a request that kept the 20 second default.
        QVERIFY2(clock.elapsed() < 10000, "the hung requests were not given up");
        QCOMPARE(backend.requests().size(), 4);
    }

    // A change of deployment (the user chose another server and signed in there) moves the chat
    // with it.
    void addressesFollowTheDeploymentInUse()
    {
        FakeBackend first;
        FakeBackend second;
        auto env = std::make_unique<TestEnv>(&first);
        QCOMPARE(ChatApi::addresses().fetch.toString(), first.origin() + u"/v2/chat-fetch.php"_s);
        // The old environment must be gone before the new one is built. Plain assignment would
        // construct the second first and destroy the first afterwards, on top of the new set-up.
        env.reset();
        env = std::make_unique<TestEnv>(&second);
        // The same call now names the second server, so the addresses are worked out when asked
        // for and not kept from the first use.
        QCOMPARE(ChatApi::addresses().fetch.toString(), second.origin() + u"/v2/chat-fetch.php"_s);
        QCOMPARE(ChatApi::addresses().presence.toString(),
                 second.origin() + u"/v2/chat-presence.php"_s);
    }

    // What the composer keeps after a send: what was typed meanwhile, never the sent text; a
    // field whose sent text was changed meanwhile is left as the user made it.
    void composerAfterSend_data()
    {
        QTest::addColumn<QString>("atSend");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("left");
        // The whole field is cleared, outer blanks included, although only the trimmed text was
        // sent.
        QTest::newRow("untouched") << u"  On scene \n"_s << u"  On scene \n"_s << QString();
        QTest::newRow("typed after") << u"On scene"_s << u"On scene, staging"_s << u", staging"_s;
        // The line breaks between the sent text and the new one go with the sent text; the comma
        // in the row above is something the user typed and stays.
        QTest::newRow("typed on a new line")
            << u"On scene"_s << u"On scene\n\nMedic 2"_s << u"Medic 2"_s;
        QTest::newRow("typed before") << u"On scene"_s << u"Re: On scene"_s << u"Re: "_s;
        // "On sc" no longer contains the sent "On scene", so there is nothing to cut out.
        QTest::newRow("sent text changed") << u"On scene"_s << u"On sc"_s << u"On sc"_s;
        QTest::newRow("cleared meanwhile") << u"On scene"_s << QString() << QString();
    }
    void composerAfterSend()
    {
        QFETCH(QString, atSend);
        QFETCH(QString, now);
        QFETCH(QString, left);
        // The arguments are the field as it is now, the field at the moment of sending, and the
        // trimmed text that was sent.
        QCOMPARE(ChatModels::composerAfterSend(now, atSend, atSend.trimmed()), left);
    }
};

// Supplies main() and runs the private slots. The moc output is included below because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestChatModels)
#include "test_chat_models.moc"
