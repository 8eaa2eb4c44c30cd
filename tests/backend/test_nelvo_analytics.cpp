// Analytics events over real HTTP against the fake backend: sending, queueing, flushing, and the
// campaign link reader.
#include "backend/api.h"
#include "backend/nelvo_analytics.h"
#include "backend/nelvo_session_storage.h"
#include "platform/preference_store.h"
#include "support/await.h"
#include "support/backend_test_case.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
// QCOMPARE of two JSON values weighs QTest's qfloat16 overload, which needs the whole type.
#include <QFloat16>
#include <QTest>

namespace {
// The tests run NelvoAnalytics calls and then look in two places: the requests the fake backend
// recorded for the path below, and the string list the preference store holds under queueKey. An
// event normally ends in one of them, so many tests check that one gained it and the other did
// not; a refused or unanswered event shows up in both. The default reply is set before every test,
// and tests that need a refusal, a delay or silence replace it. Queue elements are JSON text, so
// they can be compared byte for byte with a posted body.
const QString kEventPath = QStringLiteral("/v2/nelvo_app_event.php");

// Builds an element a flush will send. The fresh event_id makes two events of the same name differ
// as text, and the stored text itself becomes the request body, so tests compare bodies with this
// string.
QString queuedEvent(const QString& name)
{
    Json e = Json::object();
    e["event"] = name.toStdString();
    e["event_id"] = NelvoAnalytics::eventId().toStdString();
    return JsonRead::dump(e);
}
} // namespace

// QTest runs a test once for each row of its _data function, with init and cleanup around every
// row, so whatever a row changes outside the base class's fixtures has to be undone in cleanup.
class TestNelvoAnalytics : public BackendTestCase {
    Q_OBJECT

    QStringList queue()
    {
        // A missing list reads as empty here. Tests that must tell a missing list from an empty
        // one read the store directly.
        return m_env->prefs().getStringList(NelvoAnalytics::queueKey).value_or(QStringList());
    }
    // Writes the whole list without going through track, so a test can plant elements that are not
    // events.
    void setQueue(const QStringList& q)
    {
        m_env->prefs().setStringList(NelvoAnalytics::queueKey, q);
    }
    // Refused and unanswered posts are included: a size of 1 means a request arrived, not that the
    // event was taken.
    QList<RecordedRequest> posts() { return m_backend.requestsTo(kEventPath); }
    // Saves a signed-in session for track to find when its caller gives no token. Only the token
    // matters; no test reads the user's values.
    void storeToken(const QString& token)
    {
        ZelUser user;
        user.id = 7;
        user.login = QStringLiteral("jdoe");
        NelvoSessionStorage::saveAuthenticatedUser(m_env->prefs(), token, user);
    }

private Q_SLOTS:
    void init()
    {
        // QTest calls this init, so the base setup runs only because it is called here, and it
        // comes before the reply is registered.
        BackendTestCase::init();
        // The reply for tests that set none of their own. A later on() for the same method and
        // path takes over from it.
        m_backend.onJson("POST", kEventPath, Json{{"ok", true}});
    }
    void cleanup()
    {
        // The override is set through a static call and outlives the test object's row, so it is
        // cleared here or the next test would send the made-up version.
        NelvoAnalytics::setOsVersionForTest(std::nullopt);
        BackendTestCase::cleanup();
    }

    void eventRecordAndRequest_data()
    {
        QTest::addColumn<QString>("osVersion");
        QTest::addColumn<QString>("sentOsVersion");
        // 60 letters and the four characters of "10.0" make exactly 64. The X added in the first
        // row is the 65th, so the expected value also shows that the cut is made at the end.
        const QString sixtyFour = QString(60, QLatin1Char('w')) + QStringLiteral("10.0");
        QTest::newRow("65 characters are cut to 64") << sixtyFour + QLatin1Char('X') << sixtyFour;
        QTest::newRow("64 characters go out whole") << sixtyFour << sixtyFour;
        QTest::newRow("short") << QStringLiteral("Windows 11") << QStringLiteral("Windows 11");
    }
    // Checks one complete request: headers, the order of the keys, and the values merged from the
    // program, the stored link and the caller.
    void eventRecordAndRequest()
    {
        QFETCH(QString, osVersion);
        QFETCH(QString, sentOsVersion);
        NelvoAnalytics::setOsVersionForTest(osVersion);
        // Has to finish before track, which copies the stored link data into the event.
        awaitTask(NelvoAnalytics::captureAcquisitionUrl(QStringLiteral(
            "quarn://campaign?session_id=0123456789abcdef0123456789abcdef0123&utm_source=mail")));
        // Caller fields are merged last. New keys go to the end, while "platform" keeps its third
        // position and only its value changes, as the key list below shows.
        Json fields = Json::object();
        fields["recovery_flag"] = false;
        fields["count"] = 3;
        fields["platform"] = "caller"; // replaces the earlier value in its place
        // The blanks around the token are there to be trimmed: both token headers are expected to
        // carry "tok-123456".
        awaitTask(NelvoAnalytics::track(QStringLiteral("nelvo_signin_completed"),
                                        QStringLiteral("  tok-123456 "), fields));

        QCOMPARE(posts().size(), 1);
        const auto r = posts().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.rawQuery, QByteArray());
        QList<std::pair<QByteArray, QByteArray>> expectedHeaders{
            {"Content-Type", "application/json; charset=utf-8"},
            {"Accept", "application/json"},
            {"Authorization", "Bearer tok-123456"},
            {"X-Auth-Token", "tok-123456"}};
        // The HTTP client adds headers of its own, so only the four named ones are picked out.
        // They are collected in the order sent, and a header sent twice would appear twice and
        // fail the comparison.
        HttpHeaders sent;
        for (const auto& h : r.headers) {
            for (const auto& e : expectedHeaders) {
                if (h.first.compare(e.first, Qt::CaseInsensitive) == 0) {
                    sent.append(h);
                }
            }
        }
        QCOMPARE(sent, expectedHeaders);

        const auto body = r.json();
        // Joining the names checks in one step their order and that no key is missing or extra.
        QStringList keys;
        for (const auto& [k, v] : body.items()) {
            keys << QString::fromStdString(k);
        }
        QCOMPARE(keys.join(QLatin1Char(',')),
                 QStringLiteral(
                     "event,event_id,platform,app_version,build,os_version,acquisition_session_id,"
                     "utm_source,recovery_flag,count"));
        QCOMPARE(body["event"], Json("nelvo_signin_completed"));
        QCOMPARE(body["platform"], Json("caller"));
        // Version and build are written out, so these two lines must follow when the program
        // reports new ones.
        QCOMPARE(body["app_version"], Json("8.9.24"));
        QCOMPARE(body["build"], Json("90094"));
        QCOMPARE(QString::fromStdString(body["os_version"].get<std::string>()), sentOsVersion);
        QCOMPARE(body["acquisition_session_id"], Json("0123456789abcdef0123456789abcdef0123"));
        QCOMPARE(body["utm_source"], Json("mail"));
        QCOMPARE(body["recovery_flag"], Json(false));
        QCOMPARE(body["count"], Json(3));
        QVERIFY(queue().isEmpty());
    }

    // Which token track uses, and whether the event is sent or queued.
    void tokenChoice_data()
    {
        // giveToken is separate from given because a missing token and an empty one mean different
        // things: a missing one falls back to the stored token, an empty one does not.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("giveToken");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QByteArray>("sentWith"); // empty: queued, nothing sent
        QTest::newRow("none stored, none given: queued")
            << QString() << false << QString() << QByteArray();
        QTest::newRow("stored token used")
            << QStringLiteral("stored-tok") << false << QString() << QByteArray("stored-tok");
        QTest::newRow("empty given token: queued, stored not consulted")
            << QStringLiteral("stored-tok") << true << QString() << QByteArray();
        QTest::newRow("blank given token: queued")
            << QStringLiteral("stored-tok") << true << QStringLiteral("   ") << QByteArray();
        QTest::newRow("given token wins") << QStringLiteral("stored-tok") << true
                                          << QStringLiteral("given-tok") << QByteArray("given-tok");
    }
    void tokenChoice()
    {
        QFETCH(QString, stored);
        QFETCH(bool, giveToken);
        QFETCH(QString, given);
        QFETCH(QByteArray, sentWith);
        // An empty column means no session is saved at all, not a session with an empty token.
        if (!stored.isEmpty()) {
            storeToken(stored);
        }
        // The conditional keeps the two cases apart: std::nullopt lets track look in the store,
        // while an empty QString counts as a given token and leads to queueing.
        awaitTask(NelvoAnalytics::track(QStringLiteral("nelvo_signup_started"),
                                        giveToken ? std::optional<QString>(given) : std::nullopt));
        if (sentWith.isEmpty()) {
            QVERIFY(posts().isEmpty());
            QCOMPARE(queue().size(), 1);
            QCOMPARE(JsonRead::parse(queue().first())->at("event"), Json("nelvo_signup_started"));
        } else {
            QCOMPARE(posts().size(), 1);
            QCOMPARE(posts().first().header("X-Auth-Token"), sentWith);
            QVERIFY(queue().isEmpty());
        }
    }

    // A 401 is queued like a server error. In the time-out row the 200 is never received; hang
    // alone decides the outcome.
    void unsentEventIsQueued_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hang");
        QTest::newRow("500") << 500 << false;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("time-out") << 200 << true;
    }
    void unsentEventIsQueued()
    {
        QFETCH(int, status);
        QFETCH(bool, hang);
        // An unanswered post waits out the program's own deadline. Any shorter one races the
        // request on its way to the fake, and a loaded machine loses that race: the post is
        // cut before the fake has seen it.
        ScriptedReply reply = ScriptedReply::json(Json{{"ok", true}}, status);
        reply.hang = hang;
        m_backend.on("POST", kEventPath, reply);
        awaitTask(NelvoAnalytics::track(QStringLiteral("e"), QStringLiteral("tok")));
        // Exactly one post shows that track does not try again by itself; the event waits in the
        // queue instead.
        QCOMPARE(posts().size(), 1);
        QCOMPARE(queue().size(), 1);
        // Queued exactly as it was sent.
        QCOMPARE(JsonRead::parse(queue().first()), posts().first().json());
    }

    // The queued event later goes out with the flush's token and the identifier it got when made.
    void queuedEventIsSentAtNextFlush()
    {
        // No token is given and none is stored, so the event goes straight to the queue without a
        // request.
        awaitTask(NelvoAnalytics::track(QStringLiteral("nelvo_signup_completed"), std::nullopt,
                                        Json{{"success", true}}));
        const auto queued = queue();
        QCOMPARE(queued.size(), 1);
        QVERIFY(posts().isEmpty());

        awaitTask(NelvoAnalytics::flush(QStringLiteral(" new-token ")));
        QCOMPARE(posts().size(), 1);
        // Comparing bytes shows that the flush sends the stored text unchanged, event_id included,
        // and does not build the event anew.
        QCOMPARE(posts().first().body, queued.first().toUtf8());
        QCOMPARE(posts().first().header("Authorization"), QByteArray("Bearer new-token"));
        // Compared as the store returns it, so the key must still be there with an empty list; a
        // removed key would fail.
        QCOMPARE(m_env->prefs().getStringList(NelvoAnalytics::queueKey), QStringList());
    }

    // Fills the queue to its limit and adds one. old-0 drops out, and old-1 to old-99 plus the new
    // event make 100 again. The filler is not JSON, so making room does not depend on elements
    // being readable.
    void queueKeepsNewest100()
    {
        QStringList full;
        for (int i = 0; i < NelvoAnalytics::maxQueued; ++i) {
            full << QStringLiteral("old-%1").arg(i);
        }
        setQueue(full);
        awaitTask(NelvoAnalytics::track(QStringLiteral("newest")));
        const auto q = queue();
        // The loop above uses maxQueued but the checks use plain numbers, so a change of the limit
        // fails here until they are changed too.
        QCOMPARE(q.size(), 100);
        QCOMPARE(q.first(), QStringLiteral("old-1"));
        QCOMPARE(q.mid(0, 99), full.mid(1));
        QCOMPARE(JsonRead::parse(q.last())->at("event"), Json("newest"));
    }

    // Elements that are no JSON object are never sent and never dropped by a flush.
    void unreadableElementsSurviveFlushes()
    {
        const auto ev = queuedEvent(QStringLiteral("a"));
        // Text that is not JSON, an array and a string: three ways of not being an object. The
        // real event stands second, so the flush has to step over the first element to reach it.
        setQueue(
            {QStringLiteral("not json"), ev, QStringLiteral("[1,2]"), QStringLiteral("\"text\"")});
        awaitTask(NelvoAnalytics::flush(QStringLiteral("tok")));
        QCOMPARE(posts().size(), 1);
        QCOMPARE(posts().first().body, ev.toUtf8());
        const QStringList left{QStringLiteral("not json"), QStringLiteral("[1,2]"),
                               QStringLiteral("\"text\"")};
        QCOMPARE(queue(), left);
        awaitTask(NelvoAnalytics::flush(QStringLiteral("tok")));
        // posts() still holds the request of the first flush, so an unchanged count means the
        // second one sent nothing.
        QCOMPARE(posts().size(), 1);
        QCOMPARE(queue(), left);
    }

    // A flush stops at the first event the endpoint does not take: a sign-in waits for at most
    // one time-out, and that event and all after it stay queued in order. An unanswered post
    // waits out the program's own deadline, as in unsentEventIsQueued.
    void flushStopsAtFirstUnsentEvent_data()
    {
        QTest::addColumn<QList<int>>("replies"); // status per post in order; 0 = no answer
        QTest::addColumn<int>("expectedPosts");
        QTest::addColumn<int>("firstKept"); // index into the three queued events
        // 201 and 204 count as taken, like 200. A firstKept of 3 is one past the last event, so
        // none is kept.
        QTest::newRow("all taken") << QList<int>{200, 201, 204} << 3 << 3;
        // The first event is taken and the second refused, which makes two posts. Events 1 and 2
        // stay queued, and the third reply is never used.
        QTest::newRow("second refused") << QList<int>{200, 500, 200} << 2 << 1;
        QTest::newRow("first times out") << QList<int>{0, 200, 200} << 1 << 0;
        QTest::newRow("third refused") << QList<int>{200, 200, 503} << 3 << 2;
    }
    void flushStopsAtFirstUnsentEvent()
    {
        QFETCH(QList<int>, replies);
        QFETCH(int, expectedPosts);
        QFETCH(int, firstKept);
        for (int status : replies) {
            // A reply needs some status even when it is never sent, so the marker 0 becomes 200
            // and hang keeps the backend silent.
            ScriptedReply r = ScriptedReply::json(Json{{"ok", true}}, status == 0 ? 200 : status);
            r.hang = status == 0;
            m_backend.enqueue("POST", kEventPath, r);
        }
        // The garbage element makes positions in the queue differ from positions among the events,
        // which is why objects below lists only the three sendable ones.
        const QStringList events{queuedEvent(QStringLiteral("one")), QStringLiteral("garbage"),
                                 queuedEvent(QStringLiteral("two")),
                                 queuedEvent(QStringLiteral("three"))};
        setQueue(events);
        awaitTask(NelvoAnalytics::flush(QStringLiteral("tok")));
        QCOMPARE(posts().size(), expectedPosts);
        const QStringList objects{events[0], events[2], events[3]};
        // The refused or unanswered event is compared as well, since it was posted before the
        // flush stopped.
        for (int i = 0; i < posts().size(); ++i) {
            QCOMPARE(posts()[i].body, objects[i].toUtf8());
        }
        // What was not sent stays where it stood.
        QStringList expectedLeft = events;
        // Takes away only the events the backend accepted. With firstKept 1, mid(0, 1) holds just
        // "one", which leaves garbage, "two" and "three" in that order.
        for (const auto& sent : objects.mid(0, firstKept)) {
            expectedLeft.removeOne(sent);
        }
        QCOMPARE(queue(), expectedLeft);
    }

    // Covers the two cases with nothing to do: a token that is blank after trimming, which leaves
    // the queue as it was, and a queue that does not exist.
    void flushWithoutTokenOrQueue()
    {
        const QStringList q{queuedEvent(QStringLiteral("a"))};
        setQueue(q);
        awaitTask(NelvoAnalytics::flush(QStringLiteral("  ")));
        QVERIFY(posts().isEmpty());
        QCOMPARE(queue(), q);

        m_env->prefs().remove(NelvoAnalytics::queueKey);
        awaitTask(NelvoAnalytics::flush(QStringLiteral("tok")));
        QVERIFY(posts().isEmpty());
        // The key was removed just above, yet an empty list is expected here, not a missing one.
        QCOMPARE(m_env->prefs().getStringList(NelvoAnalytics::queueKey), QStringList());
    }

    // An event queued while a flush waits for a reply is still queued after the flush.
    void eventQueuedDuringFlushIsKept()
    {
        ScriptedReply slow = ScriptedReply::json(Json{{"ok", true}});
        // Holds the reply back long enough for the track call below to run while the flush is
        // still waiting.
        slow.delayMs = 100;
        m_backend.on("POST", kEventPath, slow);
        const auto first = queuedEvent(QStringLiteral("first"));
        setQueue({first});
        auto flushing = NelvoAnalytics::flush(QStringLiteral("tok"));
        // An empty token sends the event to the queue at once, without a post that could mix with
        // the flush's own.
        awaitTask(NelvoAnalytics::track(QStringLiteral("late"), QString()));
        // Both events are present, so the flush takes its event out only once the reply is in, not
        // when it starts.
        QCOMPARE(queue().size(), 2);
        awaitTask(std::move(flushing));
        QCOMPARE(posts().size(), 1);
        QCOMPARE(posts().first().body, first.toUtf8());
        // The flush must remove its own event from the list as it stands now. Writing back the
        // list it began with would lose "late".
        QCOMPARE(queue().size(), 1);
        QCOMPARE(JsonRead::parse(queue().first())->at("event"), Json("late"));
    }

    // A caller that drops the task still gets its event queued, and a failing store is logged
    // instead of raised.
    void trackIsFireAndForget()
    {
        m_backend.on("POST", kEventPath, ScriptedReply::json(Json{{"error", "down"}}, 500));
        (void)NelvoAnalytics::track(QStringLiteral("dropped"), QStringLiteral("tok"));
        // The task was dropped, so there is nothing to await; this keeps the event loop running
        // until the event appears in the queue or the wait runs out.
        QTRY_COMPARE(queue().size(), 1);
        QCOMPARE(JsonRead::parse(queue().first())->at("event"), Json("dropped"));
    }

    void trackSurvivesStoreFailure()
    {
        // The store's folder is a plain file, so no write can succeed.
        QFile blocker(m_env->dir() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The path leads through the plain file as if it were a folder, so the store's file can
        // never be created.
        PreferenceStore broken(m_env->dir() + QStringLiteral("/blocker/preferences.json"));
        PreferenceStore::setInstanceForTest(&broken);
        m_backend.on("POST", kEventPath, ScriptedReply::json(Json::object(), 500));
        // The 500 forces track to queue the event in the broken store, and the task must still end
        // without an exception.
        QVERIFY(!failureOf(
            NelvoAnalytics::track(QStringLiteral("lost"), QStringLiteral("secret-token-1"))));
        QCOMPARE(posts().size(), 1);
        // The failed event is queued in memory; the file refuses it.
        QVERIFY(broken.hasUnwrittenChanges());
        // This flush is the store's, not the analytics one. It does raise, which proves that the
        // write really fails and that track kept the error from its caller.
        QVERIFY_THROWS_EXCEPTION(StorageError, broken.flush());
        PreferenceStore::setInstanceForTest(&m_env->prefs());
    }

    void eventIdIsRandomV4Uuid()
    {
        // The 4 that opens the third group is the UUID version, and 8, 9, a or b in the fourth
        // marks the standard variant. Upper case or surrounding braces would not match.
        static const QRegularExpression shape(QStringLiteral(
            "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const auto id = NelvoAnalytics::eventId();
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // The set drops duplicates, so a single repeated identifier would leave fewer than 200.
        QCOMPARE(seen.size(), 200);
    }

    void parseAcquisitionUrl_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("expected"); // compact JSON of the data, or "none"
        // 36 characters, the only length accepted; the rows below shorten or extend it by one.
        const QString sid = QStringLiteral("0123456789abcdef0123456789abcdef0123");
        const QString base = QStringLiteral("quarn://campaign?session_id=") + sid;
        // The link gives content first and campaign last, but the expected data runs source,
        // medium, campaign, content: the reader uses its own order, not the link's.
        QTest::newRow("capital scheme and host, all utm")
            << QStringLiteral(
                   " QUARN://"
                   "CAMPAIGN?session_id=%1&utm_content=c&utm_source=s&utm_medium=m&utm_campaign=x ")
                   .arg(sid)
            << QStringLiteral(
                   R"({"acquisition_session_id":"%1","utm_source":"s","utm_medium":"m","utm_campaign":"x","utm_content":"c"})")
                   .arg(sid);
        QTest::newRow("upper-case session stored lower")
            << QStringLiteral("quarn://campaign?session_id=0123456789ABCDEF0123456789ABCDEF0123")
            << QStringLiteral(
                   R"({"acquisition_session_id":"0123456789abcdef0123456789abcdef0123"})");
        // 36 hyphens pass, so a session is checked for its length and its characters, not for
        // hyphens in UUID positions.
        QTest::newRow("hyphens anywhere")
            << QStringLiteral("quarn://campaign?session_id=------------------------------------")
            << QStringLiteral(
                   R"({"acquisition_session_id":"------------------------------------"})");
        QTest::newRow("35-character session voids the link")
            << QStringLiteral("quarn://campaign?session_id=%1&utm_source=s").arg(sid.left(35))
            << QStringLiteral("none");
        QTest::newRow("37-character session voids the link")
            << QStringLiteral("quarn://campaign?session_id=%1a&utm_source=s").arg(sid)
            << QStringLiteral("none");
        QTest::newRow("no session")
            << QStringLiteral("quarn://campaign?utm_source=s") << QStringLiteral("none");
        QTest::newRow("other scheme")
            << QStringLiteral("https://campaign?session_id=%1").arg(sid) << QStringLiteral("none");
        QTest::newRow("other host")
            << QStringLiteral("quarn://promo?session_id=%1").arg(sid) << QStringLiteral("none");
        // %20 is decoded to a space before the check. A bad utm value drops only itself, unlike a
        // bad session, and an accepted one is lowered: Spring_2024-X becomes spring_2024-x.
        QTest::newRow("utm with space or point left out")
            << base + QStringLiteral("&utm_source=a%20b&utm_medium=a.b&utm_campaign=Spring_2024-X")
            << QStringLiteral(R"({"acquisition_session_id":"%1","utm_campaign":"spring_2024-x"})")
                   .arg(sid);
        QTest::newRow("80 kept, 81 and empty left out")
            << base + QStringLiteral("&utm_source=") + QString(80, QLatin1Char('a')) +
                   QStringLiteral("&utm_medium=") + QString(81, QLatin1Char('a')) +
                   QStringLiteral("&utm_content=")
            << QStringLiteral(R"({"acquisition_session_id":"%1","utm_source":"%2"})")
                   .arg(sid, QString(80, QLatin1Char('a')));
    }
    void parseAcquisitionUrl()
    {
        QFETCH(QString, link);
        QFETCH(QString, expected);
        const auto data = NelvoAnalytics::parseAcquisitionUrl(link);
        // Stands for a link that was refused; it cannot be mistaken for data, which is always
        // dumped as an object starting with a brace.
        QString got = QStringLiteral("none");
        if (data) {
            Json o = Json::object();
            for (const auto& [k, v] : *data) {
                o[k.toStdString()] = v.toStdString();
            }
            got = JsonRead::dump(o);
        }
        QCOMPARE(got, expected);
    }

    // The second link has no utm_medium, so the "b" of the first must be gone: a new link replaces
    // the stored data and is not merged into it.
    void capturedLinkReplacesWhole()
    {
        const QString sid = QStringLiteral("0123456789abcdef0123456789abcdef0123");
        awaitTask(NelvoAnalytics::captureAcquisitionUrl(
            QStringLiteral("quarn://campaign?session_id=%1&utm_source=a&utm_medium=b").arg(sid)));
        awaitTask(NelvoAnalytics::captureAcquisitionUrl(
            QStringLiteral("quarn://campaign?session_id=%1&utm_source=c").arg(sid)));
        const auto expected =
            QStringLiteral(R"({"acquisition_session_id":"%1","utm_source":"c"})").arg(sid);
        QCOMPARE(m_env->prefs().getString(NelvoAnalytics::acquisitionKey), expected);
        // An invalid link leaves the stored data alone.
        awaitTask(NelvoAnalytics::captureAcquisitionUrl(
            QStringLiteral("quarn://campaign?session_id=short")));
        QCOMPARE(m_env->prefs().getString(NelvoAnalytics::acquisitionKey), expected);
    }

    void initialAcquisitionStoresNothing()
    {
        awaitTask(NelvoAnalytics::captureInitialAcquisition());
        QVERIFY(!m_env->prefs().contains(NelvoAnalytics::acquisitionKey));
        awaitTask(NelvoAnalytics::track(QStringLiteral("e"), QStringLiteral("tok")));
        // The key itself must be absent, not present with an empty or null value.
        QVERIFY(!posts().first().json().contains("acquisition_session_id"));
    }
};

// Creates a QCoreApplication, whose event loop the network requests and awaited tasks need,
// without requiring a display.
QTEST_GUILESS_MAIN(TestNelvoAnalytics)
#include "test_nelvo_analytics.moc"
