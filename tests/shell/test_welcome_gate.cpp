/*
 * Opens the welcome gate page against scripted replies and checks what it shows, stores and opens.
 * Time has two parts that the tests move separately: Clock returns `now`, while the manual
 * scheduler fires the page's timers, so a visible tick needs `now` changed first and then
 * time->advance. A test sets its replies and preferences, opens the page, waits until isLoading is
 * false and then reads the label texts. A reply set later replaces the one from init and takes
 * effect on the next load or refresh.
 */
#include "backend/nelvo_session_storage.h"
#include "platform/clock.h"
#include "shell/login.h"
#include "shell/member_dates.h"
#include "shell/promo_panel.h"
#include "shell/welcome_gate.h"
#include "support/manual_scheduler.h"
#include "support/screen_fixture.h"
#include "ui/important_notices_panel.h"
#include "ui/screen.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

namespace {

// Ages, snoozes and expected dates are worked out from this fixed moment, so the results do not
// depend on the day of the run.
const QDateTime kNow(QDate(2026, 5, 10), QTime(14, 30, 0));
// In milliseconds, like the stored times; memberForText_data has its own day in seconds.
constexpr qint64 kDay = 24LL * 3600 * 1000;

} // namespace

class TestWelcomeGate : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;
    // Drives the page's timers; the clock itself is `now`, moved by each test.
    std::optional<ManualScheduler> time;
    // Clock reads this through the lambda set in init, so assigning it changes the time at once
    // but fires no timer.
    QDateTime now = kNow;
    int continued = 0;

    // Returns while the page may still be loading, so callers wait for isLoading to turn false
    // before they read it. They hold the result in a QPointer, which turns null should the page be
    // deleted while events run. Without lastLogin the page shows a dash for it.
    WelcomeGatePage* open(ZelUser user, std::optional<qint64> lastLogin = std::nullopt)
    {
        auto* page = new WelcomeGatePage(
            std::move(user),
            [this]() -> QCoro::Task<void> {
                ++continued;
                co_return;
            },
            lastLogin, w->services());
        w->nav->push(page);
        return page;
    }
    // The id is part of a preference key in logOutLeavesOnlyTheSignInScreen, which ends in ".12";
    // change both together.
    static ZelUser user(std::optional<QString> memberSince = std::nullopt)
    {
        ZelUser u;
        u.id = 12;
        u.login = u"jdoe"_s;
        u.realname = u"Jane Doe"_s;
        u.userlevel = 3;
        u.memberSince = std::move(memberSince);
        return u;
    }
    QStringList texts(QWidget* page) const { return WidgetHelpers::labelTexts(page); }
    // Returns the label object where texts gives only strings, so that a test can tell a reused
    // label from a new one with the same text. Labels hidden within the window are skipped, and
    // the result is null when none matches.
    static QLabel* labelWithText(QWidget* page, const QString& text)
    {
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisibleTo(page->window())) {
                return label;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ScreenFixture>();
        now = kNow;
        // Starts at the same moment as `now`, so that the timers and the clock agree when a test
        // begins.
        time.emplace(kNow);
        Clock::setSource([this]() { return now; });
        continued = 0;
        w->backend.onJson("GET", u"/v2/welcome_content.php"_s,
                          json{{"greeting", "Good afternoon"}, {"time_of_day", "afternoon"}});
        w->backend.onJson("GET", u"/v2/important_notices_list.php"_s, json::array());
    }
    void cleanup()
    {
        // The fixture goes first and its pages with it, while the scheduler that drives their
        // timers still exists.
        w.reset();
        time.reset();
    }

    void memberForText_data()
    {
        QTest::addColumn<qint64>("elapsedSeconds");
        QTest::addColumn<QString>("text");
        const qint64 day = 86400;
        // A start later than the end counts as no time at all: -5 puts it five seconds after kNow
        // and still gives 0s.
        QTest::newRow("negative") << qint64(-5) << u"0s"_s;
        QTest::newRow("zero") << qint64(0) << u"0s"_s;
        QTest::newRow("59 s") << qint64(59) << u"59s"_s;
        QTest::newRow("60 s") << qint64(60) << u"1 m"_s;
        QTest::newRow("61 s") << qint64(61) << u"1 m 1 s"_s;
        QTest::newRow("1 h") << qint64(3600) << u"1 h"_s;
        QTest::newRow("1 h 5 m") << qint64(3900) << u"1 h 5 m"_s;
        // Only the unit right below the largest may follow it. Here that is 0 hours, which is left
        // out, and the 30 minutes do not take its place.
        QTest::newRow("1 d 30 m") << day + 1800 << u"1 d"_s;
        QTest::newRow("29 d 23 h") << 29 * day + 23 * 3600 << u"29 d 23 h"_s;
        QTest::newRow("30 d") << 30 * day << u"1 mo"_s;
        // A month counts as 30 days and a year as 365, so 364 days fall short of a year: 12 * 30 =
        // 360 leaves 4 days.
        QTest::newRow("364 d") << 364 * day << u"12 mo 4 d"_s;
        QTest::newRow("365 d") << 365 * day << u"1 yr"_s;
        QTest::newRow("395 d") << 395 * day << u"1 yr 1 mo"_s;
        // Taking off the year leaves 725 - 365 = 360 days, which is 12 months of 30 days, so
        // twelve months can stand beside a year.
        QTest::newRow("725 d") << 725 * day << u"1 yr 12 mo"_s;
    }
    void memberForText()
    {
        QFETCH(qint64, elapsedSeconds);
        QFETCH(QString, text);
        QCOMPARE(MemberDates::memberFor(kNow.addSecs(-elapsedSeconds), kNow), text);
        QCOMPARE(MemberDates::memberFor(std::nullopt, kNow), u"—"_s);
    }

    void datesParseAndFormat()
    {
        QCOMPARE(MemberDates::fmtDate(std::nullopt), u"—"_s);
        // The year is padded to four digits, so 987 becomes 0987.
        QCOMPARE(MemberDates::fmtDate(QDateTime(QDate(987, 3, 4), QTime(5, 6))),
                 u"0987-03-04 05:06"_s);
        // Blank or unreadable text gives no value. Otherwise blanks around the text are ignored,
        // and the time of day is optional.
        QVERIFY(!MemberDates::parseDate(u"  "_s));
        QVERIFY(!MemberDates::parseDate(u"last spring"_s));
        QCOMPARE(MemberDates::parseDate(u" 2020-01-05 "_s)->date(), QDate(2020, 1, 5));
        QCOMPARE(MemberDates::parseDate(u"2020-01-05 10:11:12"_s)->time(), QTime(10, 11, 12));
    }

    void theClockTicksEverySecond()
    {
        // Joined 59 seconds before kNow, so that a single tick crosses into the next unit: 60
        // seconds read "1 m".
        const QPointer page = open(user(kNow.addSecs(-59).toString(Qt::ISODate)));
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        QVERIFY(texts(page).contains(u"59s"_s));
        QVERIFY(page->ticker()->isActive());
        QCOMPARE(page->ticker()->interval(), 1000ms);
        // The clock has to move before the timer fires, because the tick reads the time as it
        // runs. With advance alone the label would stay at 59s.
        now = now.addSecs(1);
        time->advance(1s);
        QVERIFY(texts(page).contains(u"1 m"_s));
        QCOMPARE(page->memberForText(), u"1 m"_s);
        QVERIFY(w->backend.requestsTo(u"/v2/welcome_content.php"_s).size() ==
                1); // a tick fetches nothing
    }

    void lastLoginIsTheTimeBeforeThisStart()
    {
        // The restore has already renewed the stored time to "now"; the gate shows the one it
        // was handed.
        w->env.prefs().setInt(NelvoSessionStorage::scoped(u"QUARN_LOGIN_AT"_s),
                              kNow.toMSecsSinceEpoch());
        const QDateTime before(QDate(2026, 5, 1), QTime(8, 15));
        const QPointer page = open(user(), before.toMSecsSinceEpoch());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        QVERIFY(texts(page).contains(u"Last Login: 2026-05-01 08:15"_s));
        QVERIFY(texts(page).contains(u"Member Since: —"_s));
        // The list is searched for whole label texts, so this is a label holding just the dash,
        // apart from the two lines above: the length of membership, which has no start date to
        // count from.
        QVERIFY(texts(page).contains(u"—"_s));

        // The stored login time is still there, yet a page that was handed none shows a dash and
        // does not fall back on it.
        const QPointer first = open(user());
        QTRY_VERIFY(!first->isLoading());
        QVERIFY(first);
        QVERIFY(texts(first).contains(u"Last Login: —"_s));
    }

    void failedLoadShowsTheErrorAndDefaults()
    {
        // The request itself succeeds with status 200, but the body is not JSON, so the failure
        // arises in reading the answer.
        w->backend.on("GET", u"/v2/welcome_content.php"_s, ScriptedReply::text("oops", 200));
        const QPointer page = open(user());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        QCOMPARE(page->error(), std::optional(u"The server's answer could not be read."_s));
        QVERIFY(texts(page).contains(u"Welcome"_s));
        QVERIFY(texts(page).contains(u"Zel Region"_s));
        // Without readable content the title does not follow the clock, which stands at 14:30.
        QCOMPARE(page->visual().title, u"Night Watch"_s);
        QVERIFY(!texts(page).contains(u"Fact of the Day"_s));
    }

    void reviewPrompt_data()
    {
        // The count before the page opens. Opening adds one, so 3 stands for the fourth gate and 4
        // for the fifth.
        QTest::addColumn<qint64>("storedCount");
        QTest::addColumn<qint64>("firstSeenAgoMs");
        QTest::addColumn<qint64>("snoozeFromNowMs"); // 0: none
        QTest::addColumn<bool>("suppressed");
        QTest::addColumn<bool>("shown");
        QTest::newRow("fourth gate") << qint64(3) << 8 * kDay << qint64(0) << false << false;
        // Both limits are met exactly: the fifth gate and seven full days are enough for the
        // prompt.
        QTest::newRow("fifth gate after a week")
            << qint64(4) << 7 * kDay << qint64(0) << false << true;
        // One hour short of seven days, 3600 * 1000 ms, is still too early.
        QTest::newRow("fifth gate too early")
            << qint64(4) << 7 * kDay - 3600 * 1000 << qint64(0) << false << false;
        // Ten gates and 30 days are well past both limits, so in this row and the two after it the
        // snooze or the suppressed flag decides alone.
        QTest::newRow("snoozed") << qint64(9) << 30 * kDay << kDay << false << false;
        QTest::newRow("snooze over") << qint64(9) << 30 * kDay << -kDay << false << true;
        QTest::newRow("already reviewed") << qint64(9) << 30 * kDay << qint64(0) << true << false;
    }
    void reviewPrompt()
    {
        QFETCH(qint64, storedCount);
        QFETCH(qint64, firstSeenAgoMs);
        QFETCH(qint64, snoozeFromNowMs);
        QFETCH(bool, suppressed);
        QFETCH(bool, shown);
        PreferenceStore& prefs = w->env.prefs();
        prefs.setInt(WelcomeGatePage::presentationsKey, storedCount);
        prefs.setInt(WelcomeGatePage::firstSeenAtKey, kNow.toMSecsSinceEpoch() - firstSeenAgoMs);
        // A zero leaves the key out altogether, so these rows test a user who never snoozed.
        if (snoozeFromNowMs != 0) {
            prefs.setInt(WelcomeGatePage::snoozeUntilKey,
                         kNow.toMSecsSinceEpoch() + snoozeFromNowMs);
        }
        if (suppressed) {
            prefs.setBool(WelcomeGatePage::suppressedKey, true);
        }
        const QPointer page = open(user());
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(prefs.getInt(WelcomeGatePage::presentationsKey), std::optional(storedCount + 1));
        QVERIFY(page);
        // The rule and the screen are checked separately, so that a correct decision which never
        // reaches the labels is noticed too.
        QCOMPARE(page->shouldShowReviewPrompt(), shown);
        QCOMPARE(texts(page).contains(u"Enjoying the app?"_s), shown);
        // A refresh of the same screen counts nothing.
        page->refreshAction()->click();
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(prefs.getInt(WelcomeGatePage::presentationsKey), std::optional(storedCount + 1));
    }

    void reviewActions()
    {
        PreferenceStore& prefs = w->env.prefs();
        // Past both limits in count and in age, so whether the prompt shows depends only on the
        // actions below.
        prefs.setInt(WelcomeGatePage::presentationsKey, 10);
        prefs.setInt(WelcomeGatePage::firstSeenAtKey, kNow.toMSecsSinceEpoch() - 30 * kDay);
        const QPointer page = open(user());
        QTRY_VERIFY(page->shouldShowReviewPrompt() && !page->isLoading());

        QVERIFY(page);
        WidgetHelpers::button(page, u"Not Now"_s)->click();
        QCOMPARE(prefs.getInt(WelcomeGatePage::snoozeUntilKey),
                 std::optional(kNow.toMSecsSinceEpoch() + 30 * kDay));
        QVERIFY(!texts(page).contains(u"Enjoying the app?"_s));

        // The snooze ends; the next tick brings the prompt back.
        now = now.addDays(31);
        // One second on the timer is enough: the tick compares the stored end, kNow plus 30 days,
        // with a clock that stands at kNow plus 31.
        time->advance(1s);
        QVERIFY(texts(page).contains(u"Enjoying the app?"_s));

        WidgetHelpers::button(page, u"Leave a Review"_s)->click();
        QCOMPARE(prefs.getBool(WelcomeGatePage::suppressedKey), std::optional(true));
        // Suppression outranks a snooze, so the old end time is removed and not left beside the
        // flag.
        QVERIFY(!prefs.contains(WelcomeGatePage::snoozeUntilKey));
        QVERIFY(!page->shouldShowReviewPrompt());
        // The test deployment has no store listing, so there is nothing to open.
        QVERIFY(w->links->launched.isEmpty());
        // Blanks around the address are dropped, and the added parameter joins the query already
        // there with "&". A blank address gives an invalid URL.
        QCOMPARE(WelcomeGatePage::storeReviewUrl(u" https://apps.example.net/nelvo?id=a "_s),
                 QUrl(u"https://apps.example.net/nelvo?id=a&showAllReviews=true"_s));
        QVERIFY(!WelcomeGatePage::storeReviewUrl(u"  "_s).isValid());

        // Feedback snoozes for 45 days and writes to support.
        page->openReviewFeedback();
        // Counted from the moved clock and not from kNow, so the snooze ends 31 + 45 = 76 days
        // after kNow.
        QCOMPARE(prefs.getInt(WelcomeGatePage::snoozeUntilKey),
                 std::optional(now.toMSecsSinceEpoch() + 45 * kDay));
        QCOMPARE(w->links->launched.size(), 1);
        QCOMPARE(w->links->launched.first().scheme(), u"mailto"_s);
    }

    void bannerRulesAndLinks()
    {
        // The three links take different forms: a bare mail address with blanks around it, a path
        // without a host, and a full tel: address.
        w->backend.on("GET", u"/v2/ad_banner.php"_s,
                      ScriptedReply::json(json{{"ad",
                                                {{"enabled", true},
                                                 {"text", ""},
                                                 {"action_url", " ads@example.net "},
                                                 {"recruit_text", "Join us"},
                                                 {"recruit_url", "/join"},
                                                 {"donate_text", "Give"},
                                                 {"donate_url", "tel:5551234"}}}}));
        const QPointer page = open(user());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        // The cards come in the order advertising, recruiting, donating, and the clicks below fill
        // `launched` in that same order.
        const auto panels = page->promoPanels();
        QCOMPARE(panels.size(), 3);
        QCOMPARE(panels[0]->bodyText(), u"Advertise your business here! Click to contact us"_s);
        panels[0]->click();
        panels[1]->click();
        panels[2]->click(); // a phone number goes to the system's dialler
        QCOMPARE(w->links->launched.size(), 3);
        // The blanks are gone, and the bare address has been given the mailto scheme.
        QCOMPARE(w->links->launched[0], QUrl(u"mailto:ads@example.net"_s));
        QCOMPARE(w->links->launched[1].path(), u"/join"_s);
        QCOMPARE(w->links->launched[2], QUrl(u"tel:5551234"_s));
    }

    void disabledBannerHidesAllCards()
    {
        // The banner has a text to show, so the empty list of cards is the work of the flag.
        w->backend.on("GET", u"/v2/ad_banner.php"_s,
                      ScriptedReply::json(json{{"ad", {{"enabled", false}, {"text", "x"}}}}));
        const QPointer page = open(user());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!page->adEnabled());
        QVERIFY(page->promoPanels().isEmpty());
    }

    void cardsAreUpdatedInPlace()
    {
        const QPointer page = open(user(kNow.addSecs(-59).toString(Qt::ISODate)));
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        // A QPointer turns null when its widget is deleted, so the later checks on these four show
        // that the page kept the widgets themselves and did not build new ones with equal texts.
        const QPointer<QAbstractButton> next = WidgetHelpers::button(page, u"Continue"_s);
        const QPointer<ImportantNoticesPanel> notices = page->findChild<ImportantNoticesPanel*>();
        const QPointer<QLabel> greeting = labelWithText(page, u"Good afternoon"_s);
        const QPointer<QLabel> memberFor = labelWithText(page, u"59s"_s);
        QVERIFY(next && notices && greeting && memberFor);

        // A tick changes the one label that counts time.
        now = now.addSecs(1);
        time->advance(1s);
        QCOMPARE(memberFor->text(), u"1 m"_s);

        // A reload that brings the same content and a new notice touches the notices only.
        w->backend.onJson(
            "GET", u"/v2/important_notices_list.php"_s,
            json::array({json{{"id", 1}, {"title", "Road closed"}, {"severity", "warning"}}}));
        page->refreshAction()->click();
        // Waits for the new text itself, which can appear only once the reload has delivered its
        // notices.
        QTRY_VERIFY(texts(page).contains(u"Road closed"_s));
        QVERIFY(!page->isLoading());
        QVERIFY(next && notices && greeting && memberFor);
        // The notice went into the existing panel; a second panel added beside it would leave
        // `notices` valid and go unnoticed without this count.
        QCOMPARE(page->findChildren<ImportantNoticesPanel*>().size(), 1);

        // New content changes the greeting; the cards that do not show it stay.
        w->backend.onJson("GET", u"/v2/welcome_content.php"_s,
                          json{{"greeting", "Good evening"}, {"time_of_day", "evening"}});
        page->refreshAction()->click();
        QTRY_VERIFY(texts(page).contains(u"Good evening"_s));
        QVERIFY(!texts(page).contains(u"Good afternoon"_s));
        QVERIFY(next && notices && memberFor);
        // The greeting card itself is filled again, not made anew.
        QVERIFY(greeting);
        QCOMPARE(greeting->text(), u"Good evening"_s);
        // Holding the right text is not enough, since a kept label could be hidden while another
        // one shows the greeting.
        QVERIFY(greeting->isVisibleTo(page));
    }

    void continueRunsTheHandler()
    {
        const QPointer page = open(user());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        WidgetHelpers::button(page, u"Continue"_s)->click();
        // The handler is a coroutine, and the click may return before it has run, so the count is
        // polled.
        QTRY_COMPARE(continued, 1);
    }

    void logOutLeavesOnlyTheSignInScreen()
    {
        ZelUser u = user();
        // The session is set up both in the preferences and in AppSession, so that the checks at
        // the end can show logging out clears the two of them.
        NelvoSessionStorage::saveAuthenticatedUser(w->env.prefs(), u"tok"_s, u);
        // The mark is kept per user id and is no part of the session, so it has to survive logging
        // out.
        w->env.prefs().setBool(u"QUARN_WELCOME_GATE_SEEN.12"_s, true);
        AppSession::I().setUser(u);
        AppSession::I().setToken(u"tok"_s);
        // With another screen beneath the page, a depth of 1 at the end means the whole stack was
        // replaced and not just the page.
        w->nav->push(new Screen);
        const QPointer page = open(u);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        page->logoutAction()->click();
        // The cast gives null for any other kind of screen, so this polls until the sign-in screen
        // is on top.
        QTRY_VERIFY(qobject_cast<LoginScreen*>(w->nav->top()));
        QCOMPARE(w->nav->depth(), 1);
        QVERIFY(!AppSession::I().user());
        QVERIFY(!AppSession::I().token());
        QVERIFY(NelvoSessionStorage::readToken(w->env.prefs()).isEmpty());
        QVERIFY(!NelvoSessionStorage::readUserJson(w->env.prefs()));
        QCOMPARE(w->env.prefs().getBool(u"QUARN_WELCOME_GATE_SEEN.12"_s), std::optional(true));
    }
};

QTEST_MAIN(TestWelcomeGate)
#include "test_welcome_gate.moc"
