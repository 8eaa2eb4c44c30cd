/*
 * Checks the decorative side of the login page: the title, time of day and background taken from
 * the clock or the welcome content, the weather and briefing texts, the banner with its outgoing
 * links, and the stars painted at night. The text tests call functions on plain values and compare
 * the strings, while the banner tests build the widget on the fixture's services and read which
 * links were launched. Looks built without content depend on the hour, so the clock has to be
 * pinned before the look is made.
 */
#include "shell/ad_contact_banner.h"
#include "shell/briefing_card.h"
#include "shell/login_backdrop.h"
#include "shell/promo_panel.h"
#include "shell/weather_looks.h"
#include "support/screen_fixture.h"

#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// An empty optional leaves the field absent, which is a different input from a present but unknown
// word. The strings go in raw, so trimming and case folding are left to the code under test.
WelcomeContent content(std::optional<QString> theme, std::optional<QString> time)
{
    WelcomeContent c;
    c.weatherTheme = std::move(theme);
    c.timeOfDay = std::move(time);
    return c;
}

} // namespace

namespace {
// The arguments are three pairs of text and link, all of one type, so a swapped pair still
// compiles. Passing {} gives an empty string for that part.
PromoSlot slot(const QString& adText, const QString& adUrl, const QString& recruitText,
               const QString& recruitUrl, const QString& donateText, const QString& donateUrl)
{
    PromoSlot slot;
    slot.adText = adText;
    slot.adUrl = adUrl;
    slot.recruitText = recruitText;
    slot.recruitUrl = recruitUrl;
    slot.donateText = donateText;
    slot.donateUrl = donateUrl;
    return slot;
}
} // namespace

class TestLoginVisuals : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;

private Q_SLOTS:
    // QTest runs init and cleanup around each data row, not once per function, so launches are
    // counted on a new fixture for each row.
    void init() { w = std::make_unique<ScreenFixture>(); }
    void cleanup() { w.reset(); }

    void lookFollowsTheLocalHour_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("timeOfDay");
        // The rows sit on both sides of each change of look: morning starts at 05:00, afternoon at
        // 12:00, evening at 17:00 and night at 21:00. Night runs across midnight, so 21:00 and
        // 04:59 expect the same title.
        QTest::newRow("04:59") << QTime(4, 59) << u"Night Watch"_s << u"night"_s;
        QTest::newRow("05:00") << QTime(5, 0) << u"Morning Briefing"_s << u"morning"_s;
        QTest::newRow("11:59") << QTime(11, 59) << u"Morning Briefing"_s << u"morning"_s;
        QTest::newRow("12:00") << QTime(12, 0) << u"Afternoon Operations"_s << u"afternoon"_s;
        QTest::newRow("16:59") << QTime(16, 59) << u"Afternoon Operations"_s << u"afternoon"_s;
        QTest::newRow("17:00") << QTime(17, 0) << u"Evening Watch"_s << u"evening"_s;
        QTest::newRow("20:59") << QTime(20, 59) << u"Evening Watch"_s << u"evening"_s;
        QTest::newRow("21:00") << QTime(21, 0) << u"Night Watch"_s << u"night"_s;
    }
    void lookFollowsTheLocalHour()
    {
        QFETCH(QTime, time);
        QFETCH(QString, title);
        QFETCH(QString, timeOfDay);
        w->fixClock(QDateTime(QDate(2026, 3, 4), time));
        const LoginVisual v = LoginVisual::fromContent(std::nullopt);
        QCOMPARE(v.title, title);
        QCOMPARE(v.timeOfDay, timeOfDay);
    }

    void lookFromContent_data()
    {
        QTest::addColumn<std::optional<QString>>("theme");
        QTest::addColumn<std::optional<QString>>("time");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("timeOfDay");
        QTest::addColumn<QRgb>("background");
        QTest::newRow("storm at night, trimmed, any case")
            << std::optional(u"  Storm "_s) << std::optional(u"night"_s) << u"Storm Watch"_s
            << u"night"_s << QRgb(0xFF12172D);
        // Neither word is known, so the plain night look is expected, which is also what the
        // pinned 23:00 gives.
        QTest::newRow("unknown theme and time")
            << std::optional(u"hail"_s) << std::optional(u"dusk"_s) << u"Night Watch"_s
            << u"night"_s << QRgb(0xFF101634);
        // The clock says 23:00, yet the content's word wins after its leading blank and capital
        // are evened out.
        QTest::newRow("content time beats the clock")
            << std::optional<QString>() << std::optional(u" Morning"_s) << u"Morning Briefing"_s
            << u"morning"_s << QRgb(0xFF3E5F99);
        // The theme replaces the title "Evening Watch", but the time of day still comes through as
        // evening.
        QTest::newRow("fog keeps the time")
            << std::optional(u"fog"_s) << std::optional(u"evening"_s) << u"Reduced Visibility"_s
            << u"evening"_s << QRgb(0xFF2A2E35);
    }
    void lookFromContent()
    {
        QFETCH(std::optional<QString>, theme);
        QFETCH(std::optional<QString>, time);
        QFETCH(QString, title);
        QFETCH(QString, timeOfDay);
        QFETCH(QRgb, background);
        w->fixClock(QDateTime(QDate(2026, 3, 4), QTime(23, 0)));
        const LoginVisual v = LoginVisual::fromContent(content(theme, time));
        QCOMPARE(v.title, title);
        QCOMPARE(v.timeOfDay, timeOfDay);
        // The comparison is on the full ARGB value, so the alpha of 0xFF is checked along with the
        // colour.
        QCOMPARE(v.background.rgba(), background);
    }

    void weatherHeadline()
    {
        QCOMPARE(loginWeatherHeadline(std::nullopt), QString());
        WelcomeContent c;
        c.weatherSummary = u" Light rain "_s;
        c.weatherTemperatureF = 41;
        // The parts are trimmed and joined with two spaces, and a missing part leaves no separator
        // behind.
        QCOMPARE(loginWeatherHeadline(c), u"Light rain  41°F"_s);
        c.weatherEmoji = u"☔"_s;
        QCOMPARE(loginWeatherHeadline(c), u"☔  Light rain  41°F"_s);
        QCOMPARE(loginWeatherHeadline(WelcomeContent{}), QString());
    }

    void briefingTexts()
    {
        const LoginVisual night = LoginVisual::fromContent(content(u"x"_s, u"night"_s));
        // Without content the summary falls back to a sentence for the given look, and the other
        // texts stay empty.
        auto t = BriefingCard::texts(std::nullopt, night);
        QCOMPARE(t.summary, u"Clear overnight conditions"_s);
        QVERIFY(t.details.isEmpty() && t.fact.isEmpty() && t.sourceLine.isEmpty());

        WelcomeContent c;
        // Zero degrees is a real reading and is shown, while zero wind and a blank location are
        // dropped together with their separators.
        c.weatherTemperatureF = 0;
        c.weatherWindMph = 0;
        c.weatherLocation = u"  "_s;
        c.weatherSummary = u""_s;
        c.factSource = u" Almanac "_s;
        t = BriefingCard::texts(c, night);
        QCOMPARE(t.details, u"0°F"_s);
        QCOMPARE(t.summary, QString()); // present but empty stays empty
        QVERIFY(t.fact.isEmpty());
        QCOMPARE(t.sourceLine, u"Daily fact • Almanac"_s);

        WelcomeContent d;
        d.weatherWindMph = 12;
        d.weatherLocation = u"Harbor"_s;
        QCOMPARE(BriefingCard::texts(d, night).details, u"Wind 12 mph • Harbor"_s);
    }

    void bannerPanelsAndTheirLinks_data()
    {
        QTest::addColumn<QString>("deployment");
        QTest::addColumn<QString>("recruitUrl");
        QTest::addColumn<QString>("donateText");
        QTest::addColumn<bool>("recruit");
        QTest::addColumn<bool>("donate");
        // A panel is expected only when its text and link are both filled, and blanks count as
        // empty. The demo row has both pairs filled and still hides them, so there the deployment
        // decides.
        QTest::newRow("all three")
            << u"quarnalerts"_s << u"https://r.example/join"_s << u"Give"_s << true << true;
        QTest::newRow("blank volunteer link")
            << u"quarnalerts"_s << u"   "_s << u"Give"_s << false << true;
        QTest::newRow("blank donation text")
            << u"quarnalerts"_s << u"https://r.example/join"_s << u" "_s << true << false;
        QTest::newRow("demo shows only the sponsor")
            << u"nelvo-demo"_s << u"https://r.example/join"_s << u"Give"_s << false << false;
    }
    void bannerPanelsAndTheirLinks()
    {
        QFETCH(QString, deployment);
        QFETCH(QString, recruitUrl);
        QFETCH(QString, donateText);
        QFETCH(bool, recruit);
        QFETCH(bool, donate);
        w->env.deployments().applySelection(deployment, {deployment});
        AdContactBanner banner(w->services(), w->window.get());
        banner.setValues(slot(u"Ad"_s, u"mailto:ads@example.net?subject=Ad"_s, u"Join"_s,
                              recruitUrl, donateText, u"https://d.example"_s));
        QCOMPARE(banner.showRecruit(), recruit);
        QCOMPARE(banner.showDonate(), donate);
        // The banner itself is not shown here, so isVisible() would be false in each row;
        // isVisibleTo() asks whether the panel would appear along with the banner.
        QCOMPARE(banner.recruitPanel()->isVisibleTo(&banner), recruit);
        QCOMPARE(banner.donatePanel()->isVisibleTo(&banner), donate);
        banner.sponsoredPanel()->click();
        QCOMPARE(w->links->launched, QList<QUrl>{QUrl(u"mailto:ads@example.net?subject=Ad"_s)});
    }

    void onlyWebAndMailLinksLeaveTheProgram_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << u"https://ads.example/x?a=1"_s << true;
        QTest::newRow("mail") << u"mailto:ads@example.net"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("custom scheme") << u"ms-settings:network"_s << false;
        QTest::newRow("not an address") << u"http://exa mple.com"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void onlyWebAndMailLinksLeaveTheProgram()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        AdContactBanner banner(w->services());
        banner.setValues(slot(u"Ad"_s, link, {}, {}, {}, {}));
        // Calling open() directly keeps the result independent of whether a panel is visible or
        // clickable.
        banner.open();
        QCOMPARE(w->links->launched.size(), opened ? 1 : 0);
        if (opened) {
            QCOMPARE(w->links->launched.first().toString(), link);
        }
    }

    void starsOnlyAtNight()
    {
        // The night backdrop carries bright dots in its upper band; the morning one does not.
        const auto brightDots = [](const LoginVisual& v) {
            QImage image(400, 400, QImage::Format_ARGB32);
            QPainter p(&image);
            LoginBackdrop::gradientFallback(p, QRectF(0, 0, 400, 400), v);
            // Painting is ended before the pixels are read back.
            p.end();
            int bright = 0;
            for (int y = 20; y < 120; ++y) {
                for (int x = 20; x < 220; ++x) {
                    // A pixel counts as a star above grey 150. A plain background stays well below
                    // that: the morning colour 0x3E5F99 gives (62*11 + 95*16 + 153*5) / 32 = 92.
                    bright += qGray(image.pixel(x, y)) > 150 ? 1 : 0;
                }
            }
            return bright;
        };
        w->fixClock(QDateTime(QDate(2026, 3, 4), QTime(23, 0)));
        QVERIFY(brightDots(LoginVisual::fromContent(std::nullopt)) > 0);
        // This look is a storm with the time "day", made while the clock still stands at 23:00,
        // and must leave no bright pixel in the band.
        QCOMPARE(brightDots(LoginVisual::fromContent(content(u"storm"_s, u"day"_s))), 0);
    }
};

QTEST_MAIN(TestLoginVisuals)
#include "test_login_visuals.moc"
