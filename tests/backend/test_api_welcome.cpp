// The public greeting reads (welcome content, important notices, promotion slot) and their
// records, against the fake backend.
#include "backend/api_account.h"
#include "support/api_table.h"
#include "support/await.h"
#include "support/backend_test_case.h"

// QCOMPARE of two JSON values weighs QTest's qfloat16 overload, which needs the whole type.
#include <QFloat16>
#include <QTest>

namespace {
using ApiTable::apiHeaders;

// A compact, comparable picture of a record: every field, none for an absent optional.
QString describe(const WelcomeContent& c)
{
    // A generic lambda serves both the text and the number optionals. The return type is spelled
    // out because the branches return a null, a string and a number, which would not deduce to one
    // type.
    const auto opt = [](const auto& v) -> Json {
        if (!v) {
            return nullptr;
        }
        // The test is made at compile time, since QString has to go through std::string on its way
        // into a Json while the numbers convert as they are.
        if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, QString>) {
            return v->toStdString();
        } else {
            return *v;
        }
    };
    Json j = Json::object();
    j["greeting"] = c.greeting.toStdString();
    j["factText"] = c.factText.toStdString();
    j["factSource"] = c.factSource.toStdString();
    j["timeOfDay"] = opt(c.timeOfDay);
    j["weatherSummary"] = opt(c.weatherSummary);
    j["weatherTemperatureF"] = opt(c.weatherTemperatureF);
    j["weatherWindMph"] = opt(c.weatherWindMph);
    j["weatherTheme"] = opt(c.weatherTheme);
    j["weatherEmoji"] = opt(c.weatherEmoji);
    j["weatherLocation"] = opt(c.weatherLocation);
    // Built as an array from the start, so a record without photos shows `[]` and not null.
    Json photos = Json::array();
    for (const auto& p : c.splashPhotoURLs) {
        photos.push_back(p.toStdString());
    }
    j["splashPhotoURLs"] = photos;
    return JsonRead::dump(j);
}

// Each notice becomes a row of four texts in the order id, title, message, severity. A notice with
// id 3 and nothing else therefore reads `[["3","","",""]]`, which is the form the expected columns
// below use.
QString describe(const QList<ImportantNotice>& list)
{
    Json out = Json::array();
    for (const auto& n : list) {
        out.push_back(Json::array({n.id.toStdString(), n.title.toStdString(),
                                   n.message.toStdString(), n.severity.toStdString()}));
    }
    return JsonRead::dump(out);
}
} // namespace

// QTest runs each slot once per row of the `_data` slot of the same name. The request tests script
// one reply on the fake backend, await the Api call, fold its result or its exception into one
// string, and then check the recorded request as well. The record tests skip the backend and feed
// parsed JSON straight to fromJson.
class TestApiWelcome : public BackendTestCase {
    Q_OBJECT

private Q_SLOTS:
    void welcomeFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected"); // the fields named here; the rest must be empty
        // The numbers are cut toward zero, not rounded: 71.6 gives 71 and -3.9 gives -3, where
        // rounding would give 72 and -4. The blanks around the greeting stay, and the unknown key
        // `extra` has no effect.
        QTest::newRow("camel case, untrimmed texts")
            << QByteArray(
                   R"({"greeting":" Good morning ","factText":"F","factSource":"S","timeOfDay":"morning",)"
                   R"("weatherSummary":"Clear","weatherTemperatureF":71.6,"weatherWindMph":-3.9,)"
                   R"("weatherTheme":"sunny","weatherEmoji":"☀","weatherLocation":"Town","extra":1})")
            << QStringLiteral(
                   R"({"greeting":" Good morning ","factText":"F","factSource":"S","timeOfDay":"morning",)"
                   R"("weatherSummary":"Clear","weatherTemperatureF":71,"weatherWindMph":-3,"weatherTheme":"sunny",)"
                   R"("weatherEmoji":"☀","weatherLocation":"Town"})");
        // The temperature arrives as the text "72" and still becomes the number 72. No greeting is
        // sent, so the expected record keeps an empty one.
        QTest::newRow("snake case")
            << QByteArray(
                   R"({"fact_text":"F2","fact_source":"S2","time_of_day":"night","weather_summary":"Rain",)"
                   R"("weather_temperature_f":"72","weather_wind_mph":5,"weather_theme":"rain","weather_emoji":"🌧",)"
                   R"("weather_location":"City","splash_photo_urls":["a"]})")
            << QStringLiteral(
                   R"({"factText":"F2","factSource":"S2","timeOfDay":"night","weatherSummary":"Rain",)"
                   R"("weatherTemperatureF":72,"weatherWindMph":5,"weatherTheme":"rain","weatherEmoji":"🌧",)"
                   R"("weatherLocation":"City","splashPhotoURLs":["a"]})");
        // A camel key counts as present even when its text is empty, so "hidden" must not appear
        // in factText. A null counts as absent, so factSource comes from the snake key.
        QTest::newRow("empty camel key wins, null passes over")
            << QByteArray(
                   R"({"factText":"","fact_text":"hidden","factSource":null,"fact_source":"used"})")
            << QStringLiteral(R"({"factSource":"used"})");
        // A text has to be a whole number to count: "72.5" and "7mph" both leave their optionals
        // unset, although a JSON number with a fraction is accepted and cut. In the other
        // direction, 5 and true become the texts "5" and "true".
        QTest::newRow("numbers and flags as text")
            << QByteArray(
                   R"({"greeting":5,"timeOfDay":true,"weatherTemperatureF":"72.5","weatherWindMph":"7mph"})")
            << QStringLiteral(R"({"greeting":"5","timeOfDay":"true"})");
        QTest::newRow("photos: nulls and blanks dropped, trimmed")
            << QByteArray(
                   R"({"splashPhotoURLs":[null," ","  photos.example.net/a/1.jpg ","photos.example.net/a/2.jpg "]})")
            << QStringLiteral(
                   R"({"splashPhotoURLs":["photos.example.net/a/1.jpg","photos.example.net/a/2.jpg"]})");
        // A value of the wrong type still claims the key. This differs from null, which lets the
        // snake key be read.
        QTest::newRow("photos as a text: empty, other keys not consulted")
            << QByteArray(
                   R"({"splashPhotoURLs":"photos.example.net/a/1.jpg","splash_photo_urls":["photos.example.net/a/2.jpg"]})")
            << QStringLiteral("{}");
        // An array is valid JSON, so it reaches fromJson, which must return the default record and
        // not throw.
        QTest::newRow("not an object") << QByteArray("[1]") << QStringLiteral("{}");
    }
    void welcomeFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // The expected record is the default one with the row's fields laid over it. An expected
        // `{}` thus demands that every field is still at its default, and an expected key that
        // describe() does not write would be added to `full` and make the row fail.
        Json full = *JsonRead::parse(describe(WelcomeContent{}));
        // Held in a variable because items() refers to the value it is called on; a temporary
        // would be gone before the loop body ran.
        const auto named = *JsonRead::parse(expected);
        for (const auto& [k, v] : named.items()) {
            full[k] = v;
        }
        QCOMPARE(describe(WelcomeContent::fromJson(*JsonRead::parse(QString::fromUtf8(json)))),
                 JsonRead::dump(full));
    }

    void getWelcomeContent_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result"); // the greeting, or "Exception: ..."
        QTest::newRow("success") << 200 << QByteArray(R"({"greeting":"Hi"})")
                                 << QStringLiteral("Hi");
        QTest::newRow("non-JSON on 200")
            << 200 << QByteArray("<html/>")
            << QStringLiteral("Exception: Welcome content returned non-JSON.");
        // The body is judged before the status: text that is not JSON gives the same message on
        // 500 as on 200.
        QTest::newRow("non-JSON on 500")
            << 500 << QByteArray("oops")
            << QStringLiteral("Exception: Welcome content returned non-JSON.");
        // When both texts are present, `error` is shown and `message` is ignored.
        QTest::newRow("error text") << 503 << QByteArray(R"({"error":"Maintenance","message":"m"})")
                                    << QStringLiteral("Exception: Maintenance");
        // A null error counts as absent, so the message is used. The empty error in the next row
        // has no message beside it and ends in the general sentence for the status.
        QTest::newRow("null error gives message")
            << 500 << QByteArray(R"({"error":null,"message":"m"})")
            << QStringLiteral("Exception: m");
        QTest::newRow("empty error: default")
            << 500 << QByteArray(R"({"error":""})")
            << QStringLiteral("Exception: The server answered 500 (Internal Server Error).");
        QTest::newRow("no texts: body")
            << 500 << QByteArray(R"([1])")
            << QStringLiteral("Exception: The server answered 500 (Internal Server Error).");
        // The body would be acceptable, but this call takes 200 alone. As 201 is no error status,
        // the text is the call's own and not a sentence about the server.
        QTest::newRow("201 is not accepted")
            << 201 << QByteArray(R"({"greeting":"Hi"})")
            << QStringLiteral(R"(Exception: Failed to load welcome content.)");
        // JSON of the wrong shape on 200 is a failure here, whereas the notices list below turns
        // an unexpected shape into an empty list.
        QTest::newRow("200 array")
            << 200 << QByteArray("[]")
            << QStringLiteral("Exception: Unexpected welcome content response.");
    }
    void getWelcomeContent()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        // The content type says JSON even for the HTML rows, so the non-JSON outcome has to come
        // from the body itself.
        m_backend.on("GET", QStringLiteral("/v2/welcome_content.php"),
                     ScriptedReply::text(body, status, "application/json"));
        QString got;
        try {
            got = awaitTask(Api::getWelcomeContent()).greeting;
        } catch (const std::exception& e) {
            // Success and failure end up in the same string, so a row that expects an exception
            // also fails when the call returns normally.
            got = fullText(e);
        }
        QCOMPARE(got, result);
        // The request is checked after failures too: whatever the reply, it must have been a GET
        // with an empty query and Accept as its one API header.
        const auto r = m_backend.last();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.rawQuery, QByteArray());
        QCOMPARE(apiHeaders(r), (HttpHeaders{{"Accept", "application/json"}}));
    }

    void noticeFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all texts, untrimmed")
            << QByteArray(
                   R"({"id":"n1","title":" T ","message":"M","severity":"critical","type":"x"})")
            << QStringLiteral(R"([["n1"," T ","M","critical"]])");
        // A null message and an absent severity both read as empty text; a notice has no unset
        // state of the kind the welcome record's optionals have.
        QTest::newRow("numeric id, no severity")
            << QByteArray(R"({"id":17,"title":"T","message":null})")
            << QStringLiteral(R"([["17","T","",""]])");
        QTest::newRow("empty object") << QByteArray("{}") << QStringLiteral(R"([["","","",""]])");
    }
    void noticeFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // The braces make a list of one, so a single record can use the list form of describe().
        // That is why the expected texts have two pairs of brackets.
        QCOMPARE(describe({ImportantNotice::fromJson(*JsonRead::parse(QString::fromUtf8(json)))}),
                 expected);
    }

    void noticesList_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result"); // described list or "Exception: ..."
        QTest::newRow("array") << 200
                               << QByteArray(R"([{"id":1,"title":"a"},{"id":2,"title":"b"}])")
                               << QStringLiteral(R"([["1","a","",""],["2","b","",""]])");
        // The plain text is passed over without failing the reply, and the object after it is
        // kept.
        QTest::newRow("under notices, non-objects skipped")
            << 200 << QByteArray(R"({"notices":["text",{"id":3}]})")
            << QStringLiteral(R"([["3","","",""]])");
        QTest::newRow("under data.notices")
            << 200 << QByteArray(R"({"data":{"notices":[{"id":"x","severity":"warning"}]}})")
            << QStringLiteral(R"([["x","","","warning"]])");
        // `notices` is present but is an object, so the search goes on to `data.notices` and finds
        // id 4.
        QTest::newRow("notices not an array, data used")
            << 200 << QByteArray(R"({"notices":{},"data":{"notices":[{"id":4}]}})")
            << QStringLiteral(R"([["4","","",""]])");
        // With no list to be found the answer is an empty list, not an error. The bare number in
        // the next row is treated the same way.
        QTest::newRow("empty object") << 200 << QByteArray("{}") << QStringLiteral("[]");
        QTest::newRow("number") << 200 << QByteArray("5") << QStringLiteral("[]");
        QTest::newRow("500 empty error")
            << 500 << QByteArray(R"({"error":""})")
            << QStringLiteral("Exception: The server answered 500 (Internal Server Error).");
        QTest::newRow("500 message")
            << 500 << QByteArray(R"({"message":"Down"})") << QStringLiteral("Exception: Down");
        QTest::newRow("500 non-JSON")
            << 500 << QByteArray("<html>")
            << QStringLiteral("Exception: Important notices returned non-JSON.");
        // An empty body is not JSON, so it fails, while the body `5` above is valid JSON and
        // passes as an empty list.
        QTest::newRow("200 empty body")
            << 200 << QByteArray()
            << QStringLiteral("Exception: Important notices returned non-JSON.");
    }
    void noticesList()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        m_backend.on("GET", QStringLiteral("/v2/important_notices_list.php"),
                     ScriptedReply::text(body, status, "application/json"));
        QString got;
        try {
            got = describe(awaitTask(Api::getImportantNoticesList()));
        } catch (const std::exception& e) {
            got = fullText(e);
        }
        QCOMPARE(got, result);
        const auto r = m_backend.last();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.rawQuery, QByteArray());
        QCOMPARE(apiHeaders(r), (HttpHeaders{{"Accept", "application/json"}}));
    }

    void adBanner_data()
    {
        QTest::addColumn<QString>("placement");
        QTest::addColumn<QByteArray>("rawQuery");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result"); // compact map or "Exception: ..."
        const QByteArray login = "placement=login";
        // The placement beside `ad` wins over the one inside it, hence "banner-x" and not "inner".
        // Unlike the welcome and notice texts these are trimmed, and the text "yes" switches the
        // slot on.
        QTest::newRow("full slot, trimmed texts, top-level placement")
            << QStringLiteral("login") << login << 200
            << QByteArray(
                   R"({"placement":"banner-x","ad":{"enabled":"yes","text":" Buy ","action_url":" photos.example.net/x ",)"
                   R"("recruit_text":"Join","recruit_url":"photos.example.net/r","donate_text":"Give","donate_url":"photos.example.net/d","placement":"inner"}})")
            << QStringLiteral(
                   R"({"enabled":true,"text":"Buy","action_url":"photos.example.net/x","recruit_text":"Join","recruit_url":"photos.example.net/r",)"
                   R"("donate_text":"Give","donate_url":"photos.example.net/d","placement":"banner-x"})");
        // The placement is trimmed and put in lower case before it is sent, and it is also filled
        // into the result because the reply names none. Texts the reply leaves out are present in
        // the map as empty strings.
        QTest::newRow("empty slot, on is not enabled, asked placement")
            << QStringLiteral(" SPLASH ") << QByteArray("placement=splash") << 200
            << QByteArray(R"({"ad":{"enabled":"on"}})")
            << QStringLiteral(
                   R"({"enabled":false,"text":"","action_url":"","recruit_text":"","recruit_url":"","donate_text":"",)"
                   R"("donate_url":"","placement":"splash"})");
        // "feed" is replaced by "login" both in the query and in the result. The number 1 counts
        // as enabled.
        QTest::newRow("other placements ask for login")
            << QStringLiteral("feed") << login << 200 << QByteArray(R"({"ad":{"enabled":1}})")
            << QStringLiteral(
                   R"({"enabled":true,"text":"","action_url":"","recruit_text":"","recruit_url":"","donate_text":"",)"
                   R"("donate_url":"","placement":"login"})");
        // Text before the first brace is skipped, and 201 is accepted here although the welcome
        // call refuses it.
        QTest::newRow("warning before JSON, 201")
            << QStringLiteral("login") << login << 201
            << QByteArray(R"(Warning: x {"ad":{"enabled":false,"text":"t"}})")
            << QStringLiteral(
                   R"({"enabled":false,"text":"t","action_url":"","recruit_text":"","recruit_url":"","donate_text":"",)"
                   R"("donate_url":"","placement":"login"})");
        // A reply that reports success but has no `ad` object is refused; an empty `ad` object is
        // enough, as the default placement test shows.
        QTest::newRow("ad absent")
            << QStringLiteral("login") << login << 200 << QByteArray(R"({"success":true})")
            << QStringLiteral("Exception: Invalid ad banner response.");
        QTest::newRow("204 empty") << QStringLiteral("login") << login << 204 << QByteArray()
                                   << QStringLiteral("Exception: Ad banner returned non-JSON.");
        QTest::newRow("array") << QStringLiteral("login") << login << 200 << QByteArray("[1]")
                               << QStringLiteral("Exception: Unexpected ad banner JSON shape.");
        QTest::newRow("500 error")
            << QStringLiteral("login") << login << 500 << QByteArray(R"({"error":" Down "})")
            << QStringLiteral("Exception: Down");
    }
    void adBanner()
    {
        QFETCH(QString, placement);
        QFETCH(QByteArray, rawQuery);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        m_backend.on("GET", QStringLiteral("/v2/ad_banner.php"),
                     ScriptedReply::text(body, status, "application/json"));
        QString got;
        try {
            // The map is compared as dumped text, so the order of its keys is checked along with
            // the values.
            got = JsonRead::dump(awaitTask(Api::fetchAdBanner(placement)));
        } catch (const std::exception& e) {
            got = fullText(e);
        }
        QCOMPARE(got, result);
        const auto r = m_backend.last();
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.rawQuery, rawQuery);
        QCOMPARE(apiHeaders(r), (HttpHeaders{{"Accept", "application/json"}}));
    }

    void adBannerDefaultPlacement()
    {
        // The empty `ad` carries no placement, so "login" in the result has to come from the
        // default argument and not from the server.
        m_backend.onJson("GET", QStringLiteral("/v2/ad_banner.php"), Json::parse(R"({"ad":{}})"));
        QCOMPARE(awaitTask(Api::fetchAdBanner())["placement"], Json("login"));
        QCOMPARE(m_backend.last().rawQuery, QByteArray("placement=login"));
    }
};

QTEST_GUILESS_MAIN(TestApiWelcome)
#include "test_api_welcome.moc"
