// The deployment catalogue and store against catalogue sources served by the fake backend.
#include "backend/nelvo_deployments.h"
#include "platform/credential_protector.h"
#include "support/await.h"
#include "support/backend_test_case.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <limits>

using namespace std::chrono_literals;

namespace {
// A source address is an entry's API base with `/deployment_servers.php` added. The two built-in
// test entries have their bases at /v2 and /demo/v2 under the fake backend, which gives these
// paths.
const QString kProdSource = QStringLiteral("/v2/deployment_servers.php");
const QString kDemoSource = QStringLiteral("/demo/v2/deployment_servers.php");
const QString kProd = QStringLiteral("quarnalerts");
const QString kDemo = QStringLiteral("nelvo-demo");

// The default organisation name marks where an entry came from: ids() prints it next to the id, so
// a comparison shows whether the built-in or the served entry survived.
NelvoDeployment dep(const QString& id, const QString& apiBase, bool autoSelect = false,
                    const QString& org = QStringLiteral("Built-in"))
{
    NelvoDeployment d;
    d.id = id;
    d.organizationName = org;
    d.apiBaseURLString = apiBase;
    d.autoSelectByDefault = autoSelect;
    return d;
}

// The served counterpart of dep(), with its own default name. Its scanner address is https, so an
// entry built here is not dropped because of the scanner.
Json entry(const QString& id, const QString& apiBase,
           const QString& org = QStringLiteral("From server"))
{
    return Json{{"id", id.toStdString()},
                {"organizationName", org.toStdString()},
                {"apiBaseURLString", apiBase.toStdString()},
                {"scannerBaseURLString", "https://scanner.example.net/scanner"}};
}

// Writes each entry as `id/organisation`, in catalogue order, so one comparison covers which
// entries are left, where they came from and how they are ordered.
QStringList ids(const QList<NelvoDeployment>& list)
{
    QStringList out;
    for (const auto& d : list) {
        out << d.id + QLatin1Char('/') + d.organizationName;
    }
    return out;
}

QStringList texts(const QList<QUrl>& urls)
{
    QStringList out;
    for (const auto& u : urls) {
        out << u.toString();
    }
    return out;
}

// Keeps the order in which the requests arrived, which is how the tests see which source was asked
// first.
QStringList paths(const QList<RecordedRequest>& requests)
{
    QStringList out;
    for (const auto& r : requests) {
        out << r.path;
    }
    return out;
}

// Each kind is a different way for a source to fail. The origin is needed by the "array" kind,
// which carries a usable production entry so that the outer shape is the one thing wrong with it.
ScriptedReply replyOfKind(const QString& kind, const QString& origin)
{
    // The body has the right form, so it is the status that must make the source fail.
    if (kind == QStringLiteral("503")) {
        return ScriptedReply::json(Json{{"deployments", Json::array()}}, 503);
    }
    if (kind == QStringLiteral("garbage")) {
        return ScriptedReply::text("<html>Down for maintenance</html>");
    }
    if (kind == QStringLiteral("array")) {
        return ScriptedReply::json(Json::array({entry(kProd, origin + QStringLiteral("/v2"))}));
    }
    if (kind == QStringLiteral("deployments text")) {
        return ScriptedReply::json(Json{{"deployments", "none"}});
    }
    if (kind == QStringLiteral("deployments missing")) {
        return ScriptedReply::json(Json{{"servers", Json::array()}});
    }
    // In UTF-8 the byte 0xEB opens a three-byte sequence, and the quote after it cannot continue
    // one. Everything else in the reply is well-formed JSON.
    if (kind == QStringLiteral("bad utf-8")) {
        return ScriptedReply::text("{\"deployments\":[{\"id\":\"Zo\xEB\"}]}", 200,
                                   "application/json");
    }
    if (kind == QStringLiteral("deep")) {
        // Reading the name as text would recurse once per level and overflow the stack.
        return ScriptedReply::text(
            QByteArray(R"({"deployments":[{"id":"quarnalerts","organizationName":)") +
                QByteArray(70000, '[') + QByteArray(70000, ']') + "}]}",
            200, "application/json");
    }
    // No answer ever comes, so the refresh moves on when the 300 ms source time-out set in
    // makeStore() runs out.
    if (kind == QStringLiteral("hang")) {
        ScriptedReply r;
        r.hang = true;
        return r;
    }
    if (kind == QStringLiteral("404")) {
        return ScriptedReply::text("", 404);
    }
    // Aborts the run, so a misspelled kind in a row cannot pass for a failing source. It does not
    // return, which is why no reply follows it.
    qFatal("unknown reply kind");
}
} // namespace

// Most tests follow one path: script the sources on the fake backend, create a store over the
// preferences of m_env, await refreshCatalog() or load(), then look at the catalogue, the
// selection, the error and what was stored. Since the preferences outlive a store within a test,
// making a second store plays the part of a restart. A source nobody scripted answers 404, so
// resetting the backend before that second store leaves the stored data as its one source of
// entries.
class TestDeployments : public BackendTestCase {
    Q_OBJECT

    std::unique_ptr<NelvoDeploymentStore> m_store;

    QString origin() const { return m_backend.origin(); }
    // Replaces the store of the test, so a reference from an earlier call is dead afterwards. The
    // new store reads the same preferences and finds what the earlier one wrote.
    NelvoDeploymentStore& makeStore(const QList<NelvoDeployment>& builtIn)
    {
        m_store = std::make_unique<NelvoDeploymentStore>(builtIn, &m_env->prefs());
        // Keeps the rows with a silent source short. A test with a large reply has to raise it.
        m_store->setSourceTimeout(300ms);
        return *m_store;
    }
    NelvoDeploymentStore& makeStore() { return makeStore(TestEnv::catalogFor(origin())); }
    // The built-in entries as ids() prints them, for comparing with a catalogue that no server has
    // replaced.
    QString builtInProd() const { return kProd + QStringLiteral("/Example Alerting LLC"); }
    QString builtInDemo() const { return kDemo + QStringLiteral("/NELVO Demo Environment"); }
    void serveCatalog(const QString& path, const Json& deployments)
    {
        m_backend.onJson("GET", path, Json{{"deployments", deployments}});
    }

private Q_SLOTS:
    void cleanup()
    {
        // The store holds a pointer to the preferences in m_env, so it goes before the base class
        // does its own cleaning up.
        m_store.reset();
        BackendTestCase::cleanup();
    }

    // ---- reading and writing one entry ----

    void readingAnEntry_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        // A blank text counts as absent, so the second spelling is read, and the value found is
        // trimmed.
        QTest::newRow("second key when the first is blank")
            << QByteArray("{\"apiBaseURLString\":\"  \",\"apiBaseUrl\":\" https://a.example/v2 \"}")
            << "apiBase"
            << "https://a.example/v2";
        QTest::newRow("first key wins over the second")
            << QByteArray("{\"apiBaseURLString\":\"https://a.example\",\"apiBaseUrl\":\"https://"
                          "b.example\"}")
            << "apiBase"
            << "https://a.example";
        QTest::newRow("second key of the scanner key")
            << QByteArray(R"({"scannerApiKey":" abc "})") << "scannerKey"
            << "abc";
        // An id sent as a number is taken as its text, so the entry is not lost for lack of an id.
        QTest::newRow("number id as text") << QByteArray(R"({"id":12})") << "id"
                                           << "12";
        QTest::newRow("trimmed id") << QByteArray(R"({"id":"  quarnalerts\n"})") << "id"
                                    << "quarnalerts";
        QTest::newRow("null is empty") << QByteArray(R"({"shortCode":null})") << "shortCode"
                                       << "";
        // The second spelling exists for certain fields and not for this one: `short_code` is not
        // read and the field stays empty.
        QTest::newRow("no second key for the short code")
            << QByteArray(R"({"short_code":"Q"})") << "shortCode"
            << "";
        QTest::newRow("a repeated key keeps its last value")
            << QByteArray(R"({"id":"first","shortCode":"Q","id":"last"})") << "id"
            << "last";
        // Forty other keys stand between the two ids, so the rule of the last value is also tried
        // on a long object.
        QByteArray many = R"({"id":"first",)";
        for (int i = 0; i < 40; ++i) {
            many += "\"x" + QByteArray::number(i) + "\":1,";
        }
        QTest::newRow("a repeated key among many keeps its last value") << many + R"("id":"last"})"
                                                                        << "id"
                                                                        << "last";
    }
    void readingAnEntry()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const auto parsed = JsonRead::parse(QString::fromUtf8(json));
        QVERIFY(parsed);
        const auto d = NelvoDeployment::fromJson(*parsed);
        // The table lets a row name the one field it is about, so the other fields need no
        // expected values.
        const QHash<QString, QString> fields{{QStringLiteral("apiBase"), d.apiBaseURLString},
                                             {QStringLiteral("scannerKey"), d.scannerAPIKey},
                                             {QStringLiteral("id"), d.id},
                                             {QStringLiteral("shortCode"), d.shortCode}};
        QCOMPARE(fields.value(field), expected);
    }

    void autoSelectFlag_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("expected");
        // Text is compared without regard to case or surrounding blanks.
        QTest::newRow("YES") << QByteArray(R"({"autoSelectByDefault":"YES"})") << true;
        QTest::newRow("1 with blanks") << QByteArray(R"({"autoSelectByDefault":" 1 "})") << true;
        QTest::newRow("true") << QByteArray(R"({"autoSelectByDefault":true})") << true;
        QTest::newRow("number 1") << QByteArray(R"({"autoSelectByDefault":1})") << true;
        // Any number but 1 leaves the flag off; it is not a test for non-zero. The text "on" is
        // refused as well.
        QTest::newRow("number 2") << QByteArray(R"({"autoSelectByDefault":2})") << false;
        QTest::newRow("on") << QByteArray(R"({"autoSelectByDefault":"on"})") << false;
        QTest::newRow("false") << QByteArray(R"({"autoSelectByDefault":false})") << false;
        QTest::newRow("missing") << QByteArray(R"({})") << false;
    }
    void autoSelectFlag()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, expected);
        QCOMPARE(NelvoDeployment::fromJson(Json::parse(json.toStdString())).autoSelectByDefault,
                 expected);
    }

    void toJsonKeepsEveryFieldInOrder()
    {
        NelvoDeployment d;
        // Through these pointers each of the 21 texts gets a value of its own, "value 1" to "value
        // 21". If toJson and fromJson mixed up two fields, the comparison at the end would show
        // it, which equal values would hide.
        QString* fields[] = {&d.id,
                             &d.organizationName,
                             &d.shortCode,
                             &d.supportEmail,
                             &d.alertsEmail,
                             &d.marketingDescription,
                             &d.siteURLString,
                             &d.siteWWWURLString,
                             &d.apiBaseURLString,
                             &d.scannerBaseURLString,
                             &d.scannerAPIKey,
                             &d.portalURLString,
                             &d.recruitURLString,
                             &d.privacyURLString,
                             &d.termsURLString,
                             &d.changelogURLString,
                             &d.storeURLString,
                             &d.donateURLString,
                             &d.welcomeFactSource,
                             &d.databaseReference,
                             &d.databaseSchemaName};
        int n = 0;
        for (auto* f : fields) {
            *f = QStringLiteral("value %1").arg(++n);
        }
        // A flag lost on the way would read back as false, so true is the value that reveals it.
        d.autoSelectByDefault = true;
        const auto j = d.toJson();
        QStringList keys;
        for (const auto& [k, v] : j.items()) {
            keys << QString::fromStdString(k);
        }
        // The order is part of the stored form, so it is compared as a list. The flag stands
        // fourth, between the short code and the support address.
        QCOMPARE(keys, (QStringList{QStringLiteral("id"),
                                    QStringLiteral("organizationName"),
                                    QStringLiteral("shortCode"),
                                    QStringLiteral("autoSelectByDefault"),
                                    QStringLiteral("supportEmail"),
                                    QStringLiteral("alertsEmail"),
                                    QStringLiteral("marketingDescription"),
                                    QStringLiteral("siteURLString"),
                                    QStringLiteral("siteWWWURLString"),
                                    QStringLiteral("apiBaseURLString"),
                                    QStringLiteral("scannerBaseURLString"),
                                    QStringLiteral("scannerAPIKey"),
                                    QStringLiteral("portalURLString"),
                                    QStringLiteral("recruitURLString"),
                                    QStringLiteral("privacyURLString"),
                                    QStringLiteral("termsURLString"),
                                    QStringLiteral("changelogURLString"),
                                    QStringLiteral("storeURLString"),
                                    QStringLiteral("donateURLString"),
                                    QStringLiteral("welcomeFactSource"),
                                    QStringLiteral("databaseReference"),
                                    QStringLiteral("databaseSchemaName")}));
        // fromJson would also accept 1 or "yes", so the round trip alone would not notice the flag
        // being written as something other than a boolean.
        QVERIFY(j["autoSelectByDefault"].is_boolean());
        QVERIFY(NelvoDeployment::fromJson(j) == d);
    }

    // ---- canonicalising ----

    void canonicalize_data()
    {
        QTest::addColumn<bool>(
            "withProduction"); // built-in catalogue: the test one, or a, b(auto) only
        QTest::addColumn<QStringList>("input"); // "id/org"
        QTest::addColumn<QStringList>("expected");
        const auto prod = QStringLiteral("quarnalerts/Example Alerting LLC");
        // An empty list falls back to the built-in production entry, so the result is not empty
        // even though nothing was given.
        QTest::newRow("empty gives the built-in production entry")
            << true << QStringList{} << QStringList{prod};
        // Once production is in the list it is the whole result: the demo entry is dropped
        // although it came first.
        QTest::newRow("production from the list replaces the built-in one")
            << true
            << QStringList{QStringLiteral("nelvo-demo/D"), QStringLiteral("quarnalerts/Server")}
            << QStringList{QStringLiteral("quarnalerts/Server")};
        // A built-in production entry also pushes out a list without one, so neither demo nor x
        // survives.
        QTest::newRow("no production in the list: the built-in one alone")
            << true << QStringList{QStringLiteral("nelvo-demo/D"), QStringLiteral("x/X")}
            << QStringList{prod};
        // With no production on either side the list itself is cleaned. "a/first" stays and
        // "a/second" goes, the blank and the empty id go, "c/C" stays, and the built-in b is added
        // last because it carries the automatic flag.
        QTest::newRow("blank ids dropped, first of a repeated id stays, auto entry appended")
            << false
            << QStringList{QStringLiteral("a/first"), QStringLiteral(" /blank"),
                           QStringLiteral("/empty"), QStringLiteral("a/second"),
                           QStringLiteral("c/C")}
            << QStringList{QStringLiteral("a/first"), QStringLiteral("c/C"),
                           QStringLiteral("b/Built-in")};
        // The served b is kept as it is, so the built-in entry with the same id does not replace
        // it.
        QTest::newRow("auto entry from the list is not added twice")
            << false << QStringList{QStringLiteral("b/Server")}
            << QStringList{QStringLiteral("b/Server")};
        // "B" and "b" are two ids, so the automatic entry is still added.
        QTest::newRow("ids compare exactly")
            << false << QStringList{QStringLiteral("B/Upper")}
            << QStringList{QStringLiteral("B/Upper"), QStringLiteral("b/Built-in")};
    }
    void canonicalize()
    {
        QFETCH(bool, withProduction);
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        const auto builtIn =
            withProduction ? TestEnv::catalogFor(origin())
                           : QList<NelvoDeployment>{
                                 dep(QStringLiteral("a"), QStringLiteral("https://a/v2")),
                                 dep(QStringLiteral("b"), QStringLiteral("https://b/v2"), true)};
        QList<NelvoDeployment> list;
        for (const auto& item : input) {
            // The id is the part before the slash and the organisation the part after it; "
            // /blank" gives an id of one blank and "/empty" an empty one.
            const auto parts = item.split(QLatin1Char('/'));
            list << dep(parts[0], QStringLiteral("https://x/v2"), false, parts[1]);
        }
        QCOMPARE(ids(NelvoDeploymentStore::canonicalize(list, builtIn)), expected);
    }

    void entryWithVeryManyKeys()
    {
        // Checking every earlier key on each insert takes minutes for this reply.
        QByteArray body = R"({"deployments":[{"id":"quarnalerts","organizationName":"first",)";
        // Together with the fields around them, the 200,000 filler keys make one very large entry,
        // so the cost of each single insert shows in the total.
        for (int i = 0; i < 200'000; ++i) {
            body += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        }
        body += "\"apiBaseURLString\":\"" + origin().toUtf8() +
                "/v2\",\"organizationName\":\"last\"}]}";
        m_backend.on("GET", kProdSource, ScriptedReply::text(body, 200, "application/json"));
        auto& store = makeStore();
        // The usual 300 ms could run out on a reply of this size, and the test would then measure
        // the time-out instead of the reading.
        store.setSourceTimeout(60s);
        QElapsedTimer clock;
        clock.start();
        awaitTask(store.refreshCatalog());
        QCOMPARE(store.lastError(), std::nullopt);
        // A repeated key keeps its first place and its last value.
        QCOMPARE(ids(store.catalog()), QStringList{QStringLiteral("quarnalerts/last")});
        // Generous enough for a slow machine, yet far below the minutes that a check of every
        // earlier key would take.
        QVERIFY2(clock.elapsed() < 30'000, qPrintable(QString::number(clock.elapsed())));
    }

    void canonicalizeOfALongCatalogue()
    {
        // Each id looked up in a list of the ones before it grows with the square of the length;
        // a linear pass grows with the length. Ten times the entries must cost about ten times
        // the time, not a hundred: both are timed in this run, so a busy machine slows both.
        // The lengths compared stay small enough for the allocator to reuse its heap between
        // runs; a list of hundreds of megabytes is mapped afresh each time, and the page faults
        // of that, not the pass, would be what grows.
        const auto builtIn =
            QList<NelvoDeployment>{dep(QStringLiteral("b"), QStringLiteral("https://b/v2"), true)};
        const auto catalogue = [](int length) {
            QList<NelvoDeployment> list;
            list.reserve(length);
            for (int i = 0; i < length; ++i) {
                // Ids repeat after three quarters of the length: with 2,000 entries, 0 to 1,499
                // are new and the last 500 repeat 0 to 499. The organisation name is the running
                // number, which tells a first entry from its repeat.
                list << dep(QString::number(i % (length * 3 / 4)), QStringLiteral("https://x/v2"),
                            false, QString::number(i));
            }
            return list;
        };
        // Best of seven, the two lengths taken turn about so that a busy spell of the machine
        // falls on both: the first pass over a fresh list also pays for its pages and caches,
        // and on a loaded machine a pass of a few milliseconds can lose its core for longer.
        const QList<NelvoDeployment> small = catalogue(2'000);
        const QList<NelvoDeployment> large = catalogue(20'000);
        const auto timedNs = [&](const QList<NelvoDeployment>& list) {
            QElapsedTimer clock;
            clock.start();
            const auto out = NelvoDeploymentStore::canonicalize(list, builtIn);
            // The floor of 100 microseconds keeps a very short measurement of the small list from
            // making the ratio look huge, and it keeps the result above zero.
            const qint64 ns = std::max<qint64>(clock.nsecsElapsed(), 100'000);
            // The distinct ids plus the appended automatic entry must remain, 1,501 for the list
            // of 2,000. Any other size is reported as -1.
            return out.size() == list.size() * 3 / 4 + 1 ? ns : qint64(-1);
        };
        qint64 smallNs = std::numeric_limits<qint64>::max();
        qint64 largeNs = std::numeric_limits<qint64>::max();
        // Taking the minimum also keeps a -1 from any of the runs, so one wrong size is enough to
        // fail the check after the loop.
        for (int run = 0; run < 7; ++run) {
            smallNs = std::min(smallNs, timedNs(small));
            largeNs = std::min(largeNs, timedNs(large));
        }
        QVERIFY(smallNs > 0 && largeNs > 0);
        // The bound lies between the factor of about 10 for a linear pass and about 100 for a
        // quadratic one, with room for noise on both sides.
        QVERIFY2(largeNs < 40 * smallNs,
                 qPrintable(QStringLiteral("20,000 entries: %1 us, 2,000: %2 us")
                                .arg(largeNs / 1'000)
                                .arg(smallNs / 1'000)));

        // A reply's worth of entries keeps its order and its built-in tail.
        QList<NelvoDeployment> list = catalogue(200'000);
        const auto withoutProduction = NelvoDeploymentStore::canonicalize(list, builtIn);
        // Three quarters of 200,000 are 150,000 distinct ids, and the built-in b makes one more.
        QCOMPARE(withoutProduction.size(), 150'001);
        // The last distinct entry still stands at its own index, so dropping 50,000 repeats has
        // not disturbed the order.
        QCOMPARE(withoutProduction.at(149'999).organizationName, QStringLiteral("149999"));
        QCOMPARE(withoutProduction.last().id, QStringLiteral("b"));

        // Production comes last of all here, and the built-in list has none, yet it must still
        // replace everything before it.
        list << dep(kProd, QStringLiteral("https://x/v2"), false, QStringLiteral("Last"));
        QCOMPARE(ids(NelvoDeploymentStore::canonicalize(list, builtIn)),
                 QStringList{kProd + QStringLiteral("/Last")});
    }

    // ---- catalogue sources ----

    void catalogSources_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>(
            "expected"); // paths under the fake backend, or full addresses
        // The built-in list has demo first, so production leads here because of its automatic
        // flag. It is not asked a second time when the built-in entries follow.
        QTest::newRow("nothing selected: auto entry, then the built-in ones")
            << "fresh" << QStringList{kProdSource, kDemoSource};
        QTest::newRow("demo primary first") << "demo" << QStringList{kDemoSource, kProdSource};
        // The blank base of a gives no address, that of b is trimmed, and that of c then equals it
        // and is left out, so three entries give one source.
        QTest::newRow("blank, padded and repeated bases")
            << "odd bases"
            << QStringList{QStringLiteral("https://h.example/v2/deployment_servers.php")};
    }
    void catalogSources()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, expected);
        if (setup == QStringLiteral("odd bases")) {
            makeStore({dep(QStringLiteral("a"), QStringLiteral("   ")),
                       dep(QStringLiteral("b"), QStringLiteral(" https://h.example/v2\t"), true),
                       dep(QStringLiteral("c"), QStringLiteral("https://h.example/v2"))});
        } else {
            makeStore();
            // The rows hold paths; the address of the fake backend is put in front here.
            for (auto& e : expected) {
                e = origin() + e;
            }
        }
        if (setup == QStringLiteral("demo")) {
            // The call returns whether the current deployment changed. It did not, but the
            // selection is recorded all the same, and that moves the demo source to the front.
            QVERIFY(m_store->applySelection(kDemo, {kDemo}) == false); // demo was already current
        }
        QCOMPARE(texts(m_store->catalogSourceUrls()), expected);
    }

    // ---- refreshing ----

    void refreshFailsOverToTheNextSource_data()
    {
        QTest::addColumn<QString>("firstFails");
        // The kinds cover the status, the encoding, the syntax, the nesting, the shape and the
        // lack of an answer; after any of them the next source must be asked.
        for (const char* kind : {"503", "garbage", "array", "deployments text",
                                 "deployments missing", "bad utf-8", "deep", "hang", "404"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
    }
    void refreshFailsOverToTheNextSource()
    {
        QFETCH(QString, firstFails);
        auto& store = makeStore();
        m_backend.on("GET", kProdSource, replyOfKind(firstFails, origin()));
        // The name "Second" shows that the catalogue came from this reply and not from the
        // built-in entry with the same id.
        serveCatalog(kDemoSource, Json::array({entry(kProd, origin() + QStringLiteral("/v2"),
                                                     QStringLiteral("Second"))}));
        QSignalSpy changed(&store, &NelvoDeploymentStore::changed);
        awaitTask(store.refreshCatalog());
        // Two requests and no more: the failing source is not tried again, and the order is that
        // of catalogSourceUrls() with nothing selected.
        QCOMPARE(paths(m_backend.requests()), (QStringList{kProdSource, kDemoSource}));
        QCOMPARE(ids(store.catalog()), QStringList{QStringLiteral("quarnalerts/Second")});
        // The failure of the first source is not kept once a later one succeeds.
        QCOMPARE(store.lastError(), std::nullopt);
        QVERIFY(!store.isRefreshing());
        // One signal for the start of the refresh and one for its end; the switch to the second
        // source raises none.
        QCOMPARE(changed.count(), 2);
        // The request is a plain GET: no token and no authorisation.
        QVERIFY(m_backend.requests().first().header("Authorization").isEmpty());
        QVERIFY(m_backend.requests().first().rawQuery.isEmpty());
    }

    void lastErrorIsTheLastFailure_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("expected"); // the start of lastError
        // Both sources fail, in different ways, so the text shows which of the two failures was
        // kept. This row and the next swap the kinds to rule out one kind simply outranking the
        // other.
        QTest::newRow("server error, then a list") << "503"
                                                   << "array"
                                                   << "The server's answer could not be read.";
        QTest::newRow("a list, then a server error") << "array"
                                                     << "503"
                                                     << "Server error (503)";
        QTest::newRow("not JSON, then deployments as text") << "garbage"
                                                            << "deployments text"
                                                            << "No alert servers returned.";
        QTest::newRow("no deployments member") << "404"
                                               << "deployments missing"
                                               << "No alert servers returned.";
        QTest::newRow("time-out, in words") << "503"
                                            << "hang"
                                            << "No answer within ";
        QTest::newRow("nested too deep is not JSON") << "503"
                                                     << "deep"
                                                     << "The server's answer could not be read.";
    }
    void lastErrorIsTheLastFailure()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, expected);
        auto& store = makeStore();
        // Demo was already current, so the result is false, but it now is the primary entry.
        QVERIFY(store.applySelection(kDemo, {kDemo, kProd}) == false);
        // The demo primary puts its own source first.
        m_backend.on("GET", kDemoSource, replyOfKind(first, origin()));
        m_backend.on("GET", kProdSource, replyOfKind(second, origin()));
        // Taken before the refresh, to show below that a failure leaves the catalogue exactly as
        // it was.
        const auto before = store.catalog();
        QSignalSpy changed(&store, &NelvoDeploymentStore::changed);
        awaitTask(store.refreshCatalog()); // a failed refresh raises nothing
        QCOMPARE(paths(m_backend.requests()), (QStringList{kDemoSource, kProdSource}));
        // The presence of an error is tested first, since there is no text to compare without one.
        // Comparing the start is enough and leaves room for a varying end, as after "No answer
        // within ".
        QVERIFY2(store.lastError() && store.lastError()->startsWith(expected),
                 qPrintable(store.lastError().value_or(QString())));
        QVERIFY(!store.lastError()->startsWith(QStringLiteral("Exception: ")));
        QVERIFY(store.catalog() == before);
        QCOMPARE(store.selectedIds(), (QStringList{kDemo, kProd}));
        QCOMPARE(store.primaryId(), kDemo);
        QVERIFY(!store.isRefreshing());
        QCOMPARE(changed.count(), 2);
        // Storing happens on success. Writing the built-in list here would make a later start take
        // it for a catalogue from the server.
        QVERIFY(!m_env->prefs().contains(NelvoDeploymentStore::catalogKey));
    }

    void successfulRefreshLocksToProduction()
    {
        auto& store = makeStore();
        store.applySelection(kDemo, {kDemo});
        // A base that differs from the built-in one, so it is clear below which production entry
        // is in use.
        const auto alt = origin() + QStringLiteral("/alt/v2");
        auto prod = entry(kProd, alt);
        prod["autoSelectByDefault"] = true;
        // The demo source is asked first because demo is primary, so it is the one that has to be
        // scripted. Its reply holds three entries, and the production entry pushes out the other
        // two.
        serveCatalog(kDemoSource, Json::array({entry(kDemo, origin() + QStringLiteral("/demo/v2")),
                                               prod, entry(QStringLiteral("extra"), alt)}));
        awaitTask(store.refreshCatalog());
        QCOMPARE(ids(store.catalog()), QStringList{QStringLiteral("quarnalerts/From server")});
        QCOMPARE(store.current().apiBaseURLString, alt);
        // The selected demo entry no longer exists in the new catalogue, so the selection moves to
        // production, in memory and in the preferences.
        QCOMPARE(store.selectedIds(), QStringList{kProd});
        QCOMPARE(store.primaryId(), kProd);
        QCOMPARE(m_env->prefs().getStringList(NelvoDeploymentStore::selectedKey),
                 QStringList{kProd});
        QCOMPARE(m_env->prefs().getString(NelvoDeploymentStore::primaryKey), kProd);
        // The server's production entry is asked first from now on.
        QCOMPARE(texts(store.catalogSourceUrls()),
                 (QStringList{alt + QStringLiteral("/deployment_servers.php"),
                              origin() + kDemoSource, origin() + kProdSource}));
    }

    void emptyDeploymentsGiveTheBuiltInProduction()
    {
        auto& store = makeStore();
        // An empty list is a valid answer and not a failure, so it ends the refresh without an
        // error. The built-in production entry then fills the catalogue.
        serveCatalog(kProdSource, Json::array());
        awaitTask(store.refreshCatalog());
        QCOMPARE(ids(store.catalog()), QStringList{builtInProd()});
        QCOMPARE(store.lastError(), std::nullopt);
    }

    void unsafeEntriesAreDropped_data()
    {
        QTest::addColumn<QString>("apiBase");
        QTest::addColumn<QString>("scannerBase");
        QTest::addColumn<bool>("kept");
        // Kept bases are asked by the next refresh: an address, so no name lookup is still
        // running when the test ends.
        QTest::newRow("https") << "https://192.0.2.10/v2"
                               << "https://api.example.net/scanner" << true;
        // The scheme is recognised in capitals, the address is kept as written, and an empty
        // scanner address does not count against the entry.
        QTest::newRow("loopback over http, no scanner") << "HTTP://127.0.0.1:9/v2"
                                                        << "" << true;
        QTest::newRow("loopback range and IPv6 loopback over http")
            << "http://127.0.0.2:9/v2"
            << "http://[::1]:9/scanner" << true;
        // Plain http anywhere else would carry the password and the token readable on the way.
        QTest::newRow("foreign http api") << "http://192.0.2.10/v2"
                                          << "https://s.example.net" << false;
        QTest::newRow("foreign http api in capitals") << "HTTP://192.0.2.10/v2"
                                                      << "" << false;
        // The scanner address follows the same rule as the API address, and one bad address of the
        // two drops the whole entry.
        QTest::newRow("foreign http scanner") << "https://192.0.2.10/v2"
                                              << "http://192.0.2.10/scanner" << false;
        // The whole host name has to be a loopback address; a beginning that looks like one is not
        // enough.
        QTest::newRow("a name that only starts like loopback") << "http://127.0.0.1.example.net/v2"
                                                               << "" << false;
        QTest::newRow("file api") << "file:///home/user/v2"
                                  << "https://s.example.net" << false;
        QTest::newRow("javascript api") << "javascript:alert(1)//"
                                        << "https://s.example.net" << false;
        QTest::newRow("ftp api") << "ftp://api.example.net/v2"
                                 << "https://s.example.net" << false;
        QTest::newRow("no api") << ""
                                << "https://s.example.net" << false;
        // The scheme is right but no host follows it, so the scheme alone does not decide.
        QTest::newRow("api without host") << "https:///v2"
                                          << "https://s.example.net" << false;
        QTest::newRow("file scanner") << "https://api.example.net/v2"
                                      << "file:///dev/audio" << false;
        QTest::newRow("custom scheme scanner") << "https://api.example.net/v2"
                                               << "nelvo-helper://x" << false;
    }
    void unsafeEntriesAreDropped()
    {
        QFETCH(QString, apiBase);
        QFETCH(QString, scannerBase);
        QFETCH(bool, kept);
        auto& store = makeStore();
        auto e = entry(kProd, apiBase);
        e["scannerBaseURLString"] = scannerBase.toStdString();
        serveCatalog(kProdSource, Json::array({e}));
        awaitTask(store.refreshCatalog());
        // The size is 1 either way, because the built-in production entry takes the place of a
        // dropped one. The API base compared next is what tells the two apart.
        QCOMPARE(store.catalog().size(), 1);
        QCOMPARE(store.current().apiBaseURLString,
                 kept ? apiBase : origin() + QStringLiteral("/v2"));
        // Restoring the stored catalogue applies the same rule.
        auto stored = Json::array({e});
        // Written straight into the preferences, so the entry is there whether or not the store
        // itself would have stored it.
        m_env->prefs().setString(NelvoDeploymentStore::catalogKey, JsonRead::dump(stored));
        auto& next = makeStore();
        awaitTask(next.load());
        QCOMPARE(next.current().apiBaseURLString,
                 kept ? apiBase : origin() + QStringLiteral("/v2"));
    }

    // A catalogue that arrives over https cannot move the API to plain http on the next refresh.
    void httpsBaseIsNotDowngradedToHttp()
    {
        const QString secure = QStringLiteral("https://192.0.2.10/v2");
        auto stored = entry(kProd, secure);
        // The https entry is put into storage as if an earlier run had received it, which makes it
        // the current one when load() starts.
        m_env->prefs().setString(NelvoDeploymentStore::catalogKey,
                                 JsonRead::dump(Json::array({stored})));
        auto& store = makeStore();
        // The https base is asked first and does not answer; the compiled-in source then offers
        // the same host over plain http.
        serveCatalog(kProdSource, Json::array({entry(kProd, QStringLiteral("http://192.0.2.10/v2"),
                                                     QStringLiteral("Downgraded"))}));
        awaitTask(store.load());
        // Shows that the reply with the http address was really fetched. Without this, the checks
        // below would also pass if the refresh had never got that far.
        QVERIFY(!m_backend.requestsTo(kProdSource).isEmpty());
        QVERIFY2(!store.current().apiBaseURLString.startsWith(QStringLiteral("http://192.0.2.10")),
                 qPrintable(store.current().apiBaseURLString));
        QVERIFY(store.current().organizationName != QStringLiteral("Downgraded"));
        // The stored text is checked as well, since an http address written there would come back
        // at the next start.
        const auto kept = m_env->prefs().getString(NelvoDeploymentStore::catalogKey);
        QVERIFY(kept && !kept->contains(QStringLiteral("http://192.0.2.10")));
    }

    void refreshIsSingleFlight()
    {
        auto& store = makeStore();
        auto slow = ScriptedReply::json(Json{{"deployments", Json::array()}});
        // Long enough for the second call to fall into the running refresh, and still within the
        // 300 ms source time-out.
        slow.delayMs = 200;
        m_backend.on("GET", kProdSource, slow);
        auto first = store.refreshCatalog();
        // The refresh is under way as soon as the call returns, before anything waits for it; the
        // second call depends on that to be turned away.
        QVERIFY(store.isRefreshing());
        awaitTask(store.refreshCatalog(), 50); // returns at once, without waiting for the first
        // The early return of the second call must not reset the flag that belongs to the first.
        QVERIFY(store.isRefreshing());
        awaitTask(std::move(first));
        QVERIFY(!store.isRefreshing());
        QCOMPARE(m_backend.requests().size(), 1);
    }

    void noSourceLeavesNoError()
    {
        // The one entry has a blank base, so there is no address to ask. The refresh ends without
        // having failed at anything, and so without an error.
        auto& store = makeStore({dep(QStringLiteral("a"), QStringLiteral(" "), true)});
        awaitTask(store.refreshCatalog());
        QCOMPARE(store.lastError(), std::nullopt);
        QVERIFY(!store.isRefreshing());
    }

    // ---- restoring and storing ----

    void restoreStoredCatalogue_data()
    {
        QTest::addColumn<QString>("stored"); // "<none>" for no value
        QTest::addColumn<QStringList>("expected");
        const auto prod = QStringLiteral("quarnalerts/Example Alerting LLC");
        const auto demo = QStringLiteral("nelvo-demo/NELVO Demo Environment");
        // Without a readable list the built-in catalogue stays as it is, with both entries and
        // demo first.
        QTest::newRow("nothing stored") << "<none>" << QStringList{demo, prod};
        QTest::newRow("blank") << "  " << QStringList{demo, prod};
        // A list, even an empty one, is canonicalised, which leaves production alone. That is the
        // difference from blank text, an object or broken JSON, which keep both built-in entries.
        QTest::newRow("empty list") << "[]" << QStringList{prod};
        QTest::newRow("object") << "{}" << QStringList{demo, prod};
        QTest::newRow("garbage") << "[{not json" << QStringList{demo, prod};
        // The members are skipped one by one but the text is still a list, so the outcome is that
        // of an empty list.
        QTest::newRow("no objects in the list") << R"([1,"x",null])" << QStringList{prod};
        QTest::newRow("stored production entry")
            << R"([{"id":"nelvo-demo"},{"id":"quarnalerts","organizationName":"Stored","apiBaseURLString":"ORIGIN/v2"}])"
            << QStringList{QStringLiteral("quarnalerts/Stored")};
        QTest::newRow("other entries only")
            << R"([{"id":"x","apiBaseURLString":"ORIGIN/x"}])" << QStringList{prod};
        // Stored data are read with the limits of a reply: its first 1,000 entries, and no more
        // text than a reply may hold.
        QString longList = QStringLiteral("[");
        // A thousand filler entries push the production entry to place 1,001, past the limit. The
        // rest holds no production, so the built-in one is used and not the one named "Stored".
        for (int i = 0; i < 1000; ++i) {
            longList += QStringLiteral(R"({"id":"x%1","apiBaseURLString":"ORIGIN/x"},)").arg(i);
        }
        QTest::newRow("production entry after the first 1,000")
            << longList +
                   QStringLiteral(
                       R"({"id":"quarnalerts","organizationName":"Stored","apiBaseURLString":"ORIGIN/v2"}])")
            << QStringList{prod};
        // The padding alone takes 9 MiB. The text is refused as a whole, so both built-in entries
        // remain, unlike the row before, where a list was read and cut.
        QTest::newRow("larger than a reply")
            << QStringLiteral(
                   R"([{"id":"quarnalerts","organizationName":"Stored","apiBaseURLString":"ORIGIN/v2","pad":"%1"}])")
                   .arg(QString(9 * 1024 * 1024, QLatin1Char('x')))
            << QStringList{demo, prod};
        QTest::newRow("nested 70,000 deep")
            << QStringLiteral(
                   R"([{"id":"quarnalerts","apiBaseURLString":"ORIGIN/v2","organizationName":%1%2}])")
                   .arg(QString(70000, QLatin1Char('[')), QString(70000, QLatin1Char(']')))
            << QStringList{demo, prod};
    }
    void restoreStoredCatalogue()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, expected);
        // Blank text is a case of its own, so a marker stands for having no stored value.
        if (stored != QStringLiteral("<none>")) {
            // The rows are written with ORIGIN in place of the address of the fake backend, which
            // is put in here. The bases then point at a local server that answers.
            m_env->prefs().setString(NelvoDeploymentStore::catalogKey,
                                     stored.replace(QStringLiteral("ORIGIN"), origin()));
        }
        auto& store = makeStore();
        QSignalSpy changed(&store, &NelvoDeploymentStore::changed);
        awaitTask(store.load()); // every source answers 404
        QCOMPARE(ids(store.catalog()), expected);
        // Production is selected in every row, also where the demo entry stands first in the
        // catalogue.
        QCOMPARE(store.selectedIds(), QStringList{kProd});
        QCOMPARE(store.primaryId(), kProd);
        QVERIFY(!store.needsInitialSelection());
        // The failed refresh leaves its error behind but does not undo what was restored.
        QCOMPARE(store.lastError(), QStringLiteral("Server error (404)"));
        QCOMPARE(changed.count(), 3); // selection, refresh start, refresh end
    }

    void scannerKeyIsStoredProtected()
    {
        const QString key = QStringLiteral("feedfacefeedfacefeedfacefeedfacefeedfacefeedface");
        auto e = entry(kProd, origin() + QStringLiteral("/v2"));
        e["scannerAPIKey"] = key.toStdString();
        serveCatalog(kProdSource, Json::array({e}));
        awaitTask(makeStore().refreshCatalog());

        const auto text =
            m_env->prefs().getString(NelvoDeploymentStore::catalogKey).value_or(QString());
        // The search covers the whole stored text, so the key may not turn up under another name
        // either.
        QVERIFY(!text.contains(key));
        const auto stored = JsonRead::parse(text);
        QVERIFY(stored && stored->is_array() && stored->size() == 1);
        QVERIFY(CredentialProtector::isProtected(
            JsonRead::textOrEmpty(&(*stored)[0]["scannerAPIKey"])));
        // The other fields stay readable in the stored text; it is the key that is sealed.
        QCOMPARE(JsonRead::textOrEmpty(&(*stored)[0]["apiBaseURLString"]),
                 origin() + QStringLiteral("/v2"));

        // The sources answer 404 from here on, so what the next store knows can come from the
        // preferences alone.
        m_backend.reset();
        auto& next = makeStore();
        awaitTask(next.load());
        // Restored entries keep their key sealed until it is asked for.
        QCOMPARE(next.openCurrentScannerKey(), key);
        QCOMPARE(next.current().scannerAPIKey, key);
        QCOMPARE(next.current().organizationName, QStringLiteral("From server"));
    }

    // Opening a stored key fetches the credential key (a keyring attempt where a keyring runs),
    // which the window must not wait for: a load leaves the keys sealed, and the first one is
    // opened when asked for.
    void storedKeysOpenOnlyWhenAskedFor()
    {
        const QString key = QStringLiteral("feedfacefeedfacefeedfacefeedfacefeedfacefeedface");
        auto e = entry(kProd, origin() + QStringLiteral("/v2"));
        e["scannerAPIKey"] = key.toStdString();
        serveCatalog(kProdSource, Json::array({e}));
        awaitTask(makeStore().refreshCatalog());
        m_backend.reset();
        // A new start: the credential key is not in memory yet.
        CredentialProtector::setKeyFileForTest(
            QDir(m_env->dir()).filePath(QStringLiteral("credential.key")));
        // Counts how often the credential key is fetched, which makes an early opening visible
        // even though its result would be the same.
        int keyLoads = 0;
        CredentialProtector::setKeyLoadHookForTest([&keyLoads] { ++keyLoads; });

        auto& next = makeStore();
        awaitTask(next.load());
        QCOMPARE(next.current().organizationName, QStringLiteral("From server"));
        // The key reads as empty until it is opened. Code that needs it has to call
        // openCurrentScannerKey() first.
        QCOMPARE(next.current().scannerAPIKey, QString());
        QCOMPARE(keyLoads, 0);

        QCOMPARE(next.openCurrentScannerKey(), key);
        QCOMPARE(keyLoads, 1);
        // Opening also puts the key into the current record, so later reads of the field see it.
        QCOMPARE(next.current().scannerAPIKey, key);
        // An unknown id gives an empty text rather than an error.
        QCOMPARE(next.openScannerKey(QStringLiteral("no-such-entry")), QString());
        // The hook refers to a local variable of this test, so it has to be taken out before the
        // function returns.
        CredentialProtector::setKeyLoadHookForTest({});
    }

    // While writes are held, a refreshed catalogue is in use at once and stored on release,
    // the same text a store without holding writes.
    void heldWritesAreStoredOnRelease()
    {
        const QString key = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef");
        auto e = entry(kProd, origin() + QStringLiteral("/v2"));
        e["scannerAPIKey"] = key.toStdString();
        serveCatalog(kProdSource, Json::array({e}));
        auto& store = makeStore();
        // Has to come before load(), whose refresh would otherwise store the catalogue at once.
        store.holdCatalogueWrites();
        awaitTask(store.load());
        QCOMPARE(store.current().organizationName, QStringLiteral("From server"));
        QCOMPARE(store.openCurrentScannerKey(), key);
        // The served catalogue is already in use, key included, while the preferences still hold
        // nothing.
        QCOMPARE(m_env->prefs().getString(NelvoDeploymentStore::catalogKey), std::nullopt);

        store.releaseCatalogueWrites();
        const auto text =
            m_env->prefs().getString(NelvoDeploymentStore::catalogKey).value_or(QString());
        QVERIFY(!text.contains(key));
        auto& next = makeStore();
        // Without sources the next store has to live on what the release wrote, which proves that
        // the text is complete.
        m_backend.reset();
        awaitTask(next.load());
        QCOMPARE(next.current().organizationName, QStringLiteral("From server"));
        QCOMPARE(next.openCurrentScannerKey(), key);
        // Released with nothing pending: nothing more is written.
        next.releaseCatalogueWrites();
        QCOMPARE(m_env->prefs().getString(NelvoDeploymentStore::catalogKey), text);
    }

    void unchangedCatalogueIsLeftAsStored()
    {
        auto e = entry(kProd, origin() + QStringLiteral("/v2"));
        e["scannerAPIKey"] = "feedfacefeedfacefeedfacefeedfacefeedfacefeedface";
        serveCatalog(kProdSource, Json::array({e}));
        awaitTask(makeStore().refreshCatalog());
        // The stored text of the first run serves as the reference. It holds the sealed key, so
        // comparing the whole text would also reveal a key that was sealed anew with a different
        // result.
        const auto first = m_env->prefs().getString(NelvoDeploymentStore::catalogKey);
        QVERIFY(first && !first->isEmpty());

        // The same catalogue again: the stored text, sealed key and all, stays.
        auto& next = makeStore();
        // Restores the stored catalogue and then receives the same one from the server, whose key
        // arrives in the clear. The two must be recognised as equal although one of the keys is
        // stored sealed.
        awaitTask(next.load());
        QCOMPARE(m_env->prefs().getString(NelvoDeploymentStore::catalogKey), first);

        // Any difference, the key included, is stored.
        e["scannerAPIKey"] = "0123456789abcdef0123456789abcdef0123456789abcdef";
        // Nothing but the key differs from the first reply, so a comparison that left the key out
        // would keep the old text.
        serveCatalog(kProdSource, Json::array({e}));
        awaitTask(makeStore().refreshCatalog());
        const auto changed = m_env->prefs().getString(NelvoDeploymentStore::catalogKey);
        QVERIFY(changed != first);
        awaitTask(makeStore().load());
        // Read through m_store, as the reference returned by makeStore() was not kept.
        QCOMPARE(m_store->current().scannerAPIKey,
                 QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef"));
    }

    void catalogueWithAPlainStoredKeyIsStoredProtected()
    {
        const QString key = QStringLiteral("plain-key-from-an-earlier-version");
        auto e = entry(kProd, origin() + QStringLiteral("/v2"));
        e["scannerAPIKey"] = key.toStdString();
        // Puts the key into storage unsealed, which the store itself does not do.
        m_env->prefs().setString(NelvoDeploymentStore::catalogKey,
                                 JsonRead::dump(Json::array({e})));
        // The server sends the very catalogue that is stored, key in the clear and all.
        serveCatalog(kProdSource, Json::array({e}));
        auto& store = makeStore();
        awaitTask(store.load());
        const auto text =
            m_env->prefs().getString(NelvoDeploymentStore::catalogKey).value_or(QString());
        // The contents are equal, so a comparison of contents alone would leave the text as it is.
        // The unsealed key has to be reason enough to write it again.
        QVERIFY(!text.contains(key));
        const auto stored = JsonRead::parse(text);
        QVERIFY(stored && stored->is_array() && stored->size() == 1);
        QVERIFY(CredentialProtector::isProtected(
            JsonRead::textOrEmpty(&(*stored)[0]["scannerAPIKey"])));
        QCOMPARE(store.current().scannerAPIKey, key);
    }

    void plainStoredScannerKeyIsRead()
    {
        auto e = entry(kProd, origin() + QStringLiteral("/v2"));
        e["scannerAPIKey"] = "plain-key-from-an-earlier-version";
        m_env->prefs().setString(NelvoDeploymentStore::catalogKey,
                                 JsonRead::dump(Json::array({e})));
        auto& store = makeStore();
        // No source is scripted, so the key can come from the stored text alone. It was never
        // sealed and is therefore readable without being opened first.
        awaitTask(store.load());
        QCOMPARE(store.current().scannerAPIKey,
                 QStringLiteral("plain-key-from-an-earlier-version"));
    }

    // ---- load, selection and the current deployment ----

    void loadWithoutProduction_data()
    {
        QTest::addColumn<bool>("withAuto");
        QTest::addColumn<QStringList>("storedSelected");
        QTest::addColumn<QString>("storedPrimary");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("primary"); // "" for none
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("refreshed");
        // The automatic entry is chosen without asking the user and written to the preferences.
        // This is the one row in which load() asks no source.
        QTest::newRow("auto entry, nothing stored: selected alone, no refresh")
            << true << QStringList{} << "" << QStringList{QStringLiteral("b")} << "b"
            << "b" << false;
        // The unknown zz is dropped and the others keep their stored order, b before a. The
        // primary stays a although it is not the first.
        QTest::newRow("stored selection filtered, stored primary kept")
            << false << QStringList{QStringLiteral("zz"), QStringLiteral("b"), QStringLiteral("a")}
            << "a" << QStringList{QStringLiteral("b"), QStringLiteral("a")} << "a"
            << "a" << true;
        QTest::newRow("unknown stored primary: first kept id")
            << true << QStringList{QStringLiteral("a")} << "zz" << QStringList{QStringLiteral("a")}
            << "a"
            << "a" << true;
        // Having no selection is not the same as having no deployment: the first entry is current
        // while needsInitialSelection() stays true.
        QTest::newRow("nothing known, no auto entry: nothing selected, first entry current")
            << false << QStringList{QStringLiteral("zz")} << "" << QStringList{} << ""
            << "a" << true;
    }
    void loadWithoutProduction()
    {
        QFETCH(bool, withAuto);
        QFETCH(QStringList, storedSelected);
        QFETCH(QString, storedPrimary);
        QFETCH(QStringList, selected);
        QFETCH(QString, primary);
        QFETCH(QString, current);
        QFETCH(bool, refreshed);
        auto& prefs = m_env->prefs();
        // A row without stored values needs the keys to be absent and not empty, so they are
        // removed before the row's own values go in.
        prefs.remove(NelvoDeploymentStore::selectedKey);
        prefs.remove(NelvoDeploymentStore::primaryKey);
        if (!storedSelected.isEmpty()) {
            prefs.setStringList(NelvoDeploymentStore::selectedKey, storedSelected);
        }
        if (!storedPrimary.isEmpty()) {
            prefs.setString(NelvoDeploymentStore::primaryKey, storedPrimary);
        }
        // The bases lie under the fake backend so that a refresh leaves requests behind, which is
        // how the test notices whether one took place.
        auto& store =
            makeStore({dep(QStringLiteral("a"), origin() + QStringLiteral("/a")),
                       dep(QStringLiteral("b"), origin() + QStringLiteral("/b"), withAuto)});
        awaitTask(store.load());
        QCOMPARE(store.selectedIds(), selected);
        QCOMPARE(store.primaryId().value_or(QString()), primary);
        // The line above treats an unset primary and an empty one alike; this one insists that it
        // is really unset.
        QCOMPARE(store.primaryId().has_value(), !primary.isEmpty());
        QCOMPARE(store.current().id, current);
        QCOMPARE(store.needsInitialSelection(), selected.isEmpty());
        QCOMPARE(!m_backend.requests().isEmpty(), refreshed);
        if (refreshed) {
            // A selection taken from storage is not written back.
            QCOMPARE(prefs.getStringList(NelvoDeploymentStore::selectedKey).value_or(QStringList()),
                     storedSelected);
        } else {
            QCOMPARE(prefs.getStringList(NelvoDeploymentStore::selectedKey), selected);
            QCOMPARE(prefs.getString(NelvoDeploymentStore::primaryKey), primary);
        }
    }

    void applySelection_data()
    {
        QTest::addColumn<QString>("primary"); // "<none>" for no primary
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<bool>("changedCurrent");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("newPrimary");
        // An empty choice is refused as a whole: no signal, nothing stored, and the selection
        // stays empty.
        QTest::newRow("nothing given") << "<none>" << QStringList{} << false << QStringList{} << "";
        // Ids compare with regard to case, so the capitals do not count as production. With
        // nothing left after filtering, the outcome is the same as for an empty choice.
        QTest::newRow("only unknown ids")
            << kProd << QStringList{QStringLiteral("zz"), QStringLiteral("QUARNALERTS")} << false
            << QStringList{} << "";
        // The wanted primary is unknown, so the first id given takes its place. The current
        // deployment moves from demo to production, hence true.
        QTest::newRow("primary not among the ids: the first one")
            << "zz" << QStringList{kProd, kDemo} << true << QStringList{kProd, kDemo} << kProd;
        QTest::newRow("no primary: the first one")
            << "<none>" << QStringList{kProd} << true << QStringList{kProd} << kProd;
        // The unknown id is filtered out and the rest is stored. The result is still false,
        // because demo was current before and remains so.
        QTest::newRow("same deployment stays current")
            << kDemo << QStringList{QStringLiteral("zz"), kProd, kDemo} << false
            << QStringList{kProd, kDemo} << kDemo;
    }
    void applySelection()
    {
        QFETCH(QString, primary);
        QFETCH(QStringList, given);
        QFETCH(bool, changedCurrent);
        QFETCH(QStringList, selected);
        QFETCH(QString, newPrimary);
        auto& store = makeStore();
        QCOMPARE(store.current().id, kDemo); // nothing selected: the first catalogue entry
        auto& prefs = m_env->prefs();
        // Removed so that the checks below can tell a refused selection, which writes nothing,
        // from one that was stored.
        prefs.remove(NelvoDeploymentStore::selectedKey);
        prefs.remove(NelvoDeploymentStore::primaryKey);
        QSignalSpy changed(&store, &NelvoDeploymentStore::changed);
        const auto p =
            primary == QStringLiteral("<none>") ? std::nullopt : std::optional<QString>(primary);
        QCOMPARE(store.applySelection(p, given), changedCurrent);
        QCOMPARE(store.selectedIds(), selected);
        QCOMPARE(store.primaryId().value_or(QString()), newPrimary);
        // The signal follows the selection and the return value follows the current deployment: in
        // the row where demo stays current, the call returns false and still signals once.
        QCOMPARE(changed.count(), selected.isEmpty() ? 0 : 1);
        if (selected.isEmpty()) {
            QVERIFY(!prefs.contains(NelvoDeploymentStore::selectedKey));
            QVERIFY(!prefs.contains(NelvoDeploymentStore::primaryKey));
        } else {
            QCOMPARE(prefs.getStringList(NelvoDeploymentStore::selectedKey), selected);
            QCOMPARE(prefs.getString(NelvoDeploymentStore::primaryKey), newPrimary);
            QCOMPARE(store.current().id, newPrimary);
        }
    }

    void deploymentLookups()
    {
        // Two entries share the id a. The store keeps a built-in list as it is given, and the
        // lookup returns the first match.
        auto& store = makeStore({dep(QStringLiteral("a"), QStringLiteral("https://a/v2")),
                                 dep(QStringLiteral("a"), QStringLiteral("https://second/v2")),
                                 dep(QStringLiteral("b"), QStringLiteral("https://b/v2"), true)});
        QCOMPARE(store.deploymentById(QStringLiteral("a"))->apiBaseURLString,
                 QStringLiteral("https://a/v2"));
        QCOMPARE(store.deploymentById(QStringLiteral("A")), std::nullopt);
        // An empty id finds nothing rather than falling back to the current or the automatic
        // entry.
        QCOMPARE(store.deploymentById(QString()), std::nullopt);
        QCOMPARE(store.defaultAutoSelectedDeployment()->id, QStringLiteral("b"));
        // This destroys the store that `store` refers to, so the checks on it have to come before.
        auto& none = makeStore({dep(QStringLiteral("a"), QStringLiteral("https://a/v2"))});
        QCOMPARE(none.defaultAutoSelectedDeployment(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestDeployments)
#include "test_deployments.moc"
