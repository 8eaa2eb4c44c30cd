// The Account tab against the fake backend: profile load and save, identifiers, log-out and
// the change of alert server.
#include "account/account.h"
#include "account/account_widgets.h"
#include "account_world.h"
#include "backend/nelvo_session_storage.h"
#include "platform/preference_store.h"
#include "shell/broken_store.h"
#include "shell/login.h"
#include "shell/server_selection.h"
#include "shell/tab_table.h"
#include "shell/theme_store.h"
#include "support/await.h"
#include "support/key_helpers.h"
#include "support/widget_helpers.h"
#include "ui/panel.h"
#include "ui/pill.h"
#include "ui/progress_button.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QWindow>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace AccountWorld;

// Each test signs in and scripts the backend, then opens the page with open() or openLoaded() and
// watches three places: the widgets, the requests that reached the backend, and the session in
// memory and in the preferences. Pages are mostly held by QPointer, because waiting runs the event
// loop and a page may be deleted meanwhile.
class TestAccountPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;
    Screen* below = nullptr;

    // The default id 40 is what the tests later look for as "USER #40" and as the session's
    // dispatcher id.
    static ZelUser member(int level = 3, qint64 id = 40)
    {
        ZelUser u = ScreenFixture::user(level, id);
        u.realname = u"Ann Example"_s;
        u.email = u"ann@example.net"_s;
        return u;
    }
    // Opening starts the profile load, so the reply must be scripted and the user signed in before
    // this call.
    AccountPage* open(const ZelUser& pageUser)
    {
        auto* page = new AccountPage(pageUser, w->services());
        w->nav->push(page);
        return page;
    }
    // Scripts the profile, opens the page and returns once loading has ended. The caller signs in
    // first: without a token the page sends no request. The page's user is the default member(),
    // whatever user the caller signed in.
    AccountPage*
    openLoaded(const json& profile = json{
                   {"user", {{"realname", "Ann Example"}, {"email", "ann@example.net"}}}})
    {
        w->backend.on("GET", v2("account_profile_get.php"), ok(profile));
        const QPointer<AccountPage> page = open(member());
        // QTRY_VERIFY leaves its function with a plain return, which does not compile in one that
        // returns a value. The lambda takes that return; a timeout is still recorded as a failure,
        // and the page is returned regardless.
        [&] { QTRY_VERIFY(!page->isLoading()); }();
        return page;
    }
    // Looks up by path alone. The tests use it for the profile save, an address they script for
    // POST only.
    QList<RecordedRequest> posts(const char* file) const { return w->backend.requestsTo(v2(file)); }
    static QStringList texts(QWidget* root) { return WidgetHelpers::labelTexts(root); }
    static QList<Pill*> shownPills(QWidget* root)
    {
        QList<Pill*> pills;
        for (Pill* p : root->findChildren<Pill*>()) {
            // Visibility is asked relative to the window, so pills count as shown even while the
            // window itself has not been shown.
            if (p->isVisibleTo(root->window())) {
                pills << p;
            }
        }
        return pills;
    }
    // Keeps the order in which the pills are found, which the test of levels and premium compares
    // as a whole list.
    static QStringList pillTexts(QWidget* root)
    {
        QStringList words;
        for (Pill* p : shownPills(root)) {
            words << p->text();
        }
        return words;
    }
    // Signs in as the running program does: session, stored session, and the older keys.
    void storeSession(const ZelUser& user)
    {
        // Session and stored copy carry the same token, so a test can check that both are dropped
        // or both are kept.
        w->signIn(user, u"tok-1"_s);
        NelvoSessionStorage::saveAuthenticatedUser(w->env.prefs(), u"tok-1"_s, user);
        w->env.prefs().setString(u"QUARN_LOGIN"_s, user.login);
        w->env.prefs().setInt(u"QUARN_USER_ID"_s, user.id);
        // Any number but 0 would do: signing out must bring it to 0, and cancelling must leave the
        // 5.
        w->env.prefs().setInt(TabShellPrefs::chatUnreadCountKey, 5);
    }
    // Waits for the end of a sign-out, then checks the preferences, the session in memory and the
    // file on disk. A failed check returns from this helper only, so the tests call it as their
    // last step.
    void expectSignedOut()
    {
        // The sign-in screen is the only route once every step was stored.
        QTRY_COMPARE(w->nav->depth(), 1);
        QVERIFY(qobject_cast<LoginScreen*>(w->nav->top()));
        auto& prefs = w->env.prefs();
        QCOMPARE(NelvoSessionStorage::readToken(prefs), QString());
        QVERIFY(!NelvoSessionStorage::readUserJson(prefs).has_value());
        QVERIFY(!prefs.contains(u"QUARN_LOGIN"_s));
        QVERIFY(!prefs.contains(u"QUARN_USER_ID"_s));
        QCOMPARE(TabShellPrefs::readUnreadCount(&prefs), 0);
        // 0 is the id of a session without a user; before signing out it was 40.
        QCOMPARE(w->world.session->dispatcherId(), 0);
        QVERIFY(!w->world.session->token().has_value());
        // What a restart reads: a store loaded afresh from the same file.
        PreferenceStore reopened(prefs.filePath());
        // Reading through a second store shows that the removal reached the file and not just the
        // first store's memory.
        QCOMPARE(NelvoSessionStorage::readToken(reopened), QString());
        QVERIFY(!reopened.contains(u"QUARN_LOGIN"_s));
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ScreenFixture>();
        below = new Screen;
        w->nav->push(below);
    }
    // The fixture goes first, so no page is left to follow the theme change. The theme is shared
    // by the whole program, and a test that switched it would otherwise colour the tests after it.
    void cleanup()
    {
        w.reset();
        Theme::apply(Theme::build(AppThemeOptionX::colors(AppThemeOption::fireNight)));
    }

    void anOpenPageFollowsAThemeChange()
    {
        // What the page draws at three places: the backdrop beside the cards, the fill of the
        // profile card, and its save button (in the accent).
        struct Drawn {
            QColor backdrop, card, save;
        };
        // Reads colours out of a picture of the page, so it checks what is painted and not what a
        // style claims. The card is found by climbing from the save button to the nearest Panel
        // around it.
        const auto drawn = [](AccountPage* page) {
            const QImage image = page->grab().toImage();
            QPointer<QWidget> card = page->saveButton();
            while (card && !qobject_cast<const Panel*>(card)) {
                card = card->parentWidget();
            }
            const QRect cardRect(card->mapTo(page, QPoint(0, 0)), card->size());
            const QRect saveRect(page->saveButton()->mapTo(page, QPoint(0, 0)),
                                 page->saveButton()->size());
            // Beside the card's heading, where the card shows only its fill.
            const int headingY = static_cast<const Panel*>(card.data())
                                     ->titleLabel()
                                     ->mapTo(card, QPoint(0, 0))
                                     .y() +
                                 static_cast<const Panel*>(card.data())->titleLabel()->height() / 2;
            // The points avoid text and borders. With a card 400 wide whose left edge is at 40,
            // the backdrop is read at x 20, halfway between page edge and card, and the fill 20 in
            // from the card's right edge at the height of its heading. The button is read a
            // twentieth of its width in from the left, clear of its centred label.
            return Drawn{
                image.pixelColor(cardRect.left() / 2, cardRect.center().y()),
                image.pixelColor(cardRect.right() - cardRect.width() / 20,
                                 cardRect.top() + headingY),
                image.pixelColor(saveRect.left() + saveRect.width() / 20, saveRect.center().y())};
        };
        ThemeStore themes(&w->env.prefs());
        // Must be connected before setSelected() below, or the new choice would stay in the store
        // and never reach the page.
        connect(&themes, &ThemeStore::changed, this,
                [&themes]() { Theme::apply(themes.themeData()); });
        awaitTask(themes.load());
        w->signIn(member(), u"tok-1"_s);
        const QPointer<AccountPage> page = openLoaded();
        const Drawn before = drawn(page);
        // Fixes the starting colours. Without this, a page already drawn in the new theme would
        // pass the checks after the switch.
        QCOMPARE(before.backdrop, QColor(0xFF000000));
        QCOMPARE(before.save, QColor(0xFFFF9800));

        awaitTask(themes.setSelected(AppThemeOption::emberDay));
        const ThemeColors ember = AppThemeOptionX::colors(AppThemeOption::emberDay);
        // The repaint may come after setSelected() has ended, so the page is drawn again until the
        // backdrop matches. The other two colours are read after that.
        QTRY_COMPARE(drawn(page).backdrop, ember.backgroundTop);
        const Drawn after = drawn(page);
        QCOMPARE(after.save, ember.accent);
        // Cards keep the fill every theme shares.
        QCOMPARE(after.card, Theme::cardFill());
        // And the open page is drawn as a page opened under the new theme.
        const Drawn reopened = drawn(openLoaded());
        // A page built after the switch is the measure for the one that was open during it; a
        // colour kept from construction would show as a difference.
        QCOMPARE(reopened.backdrop, after.backdrop);
        QCOMPARE(reopened.card, after.card);
        QCOMPARE(reopened.save, after.save);
    }

    // A name wider than the window ends in "…" inside its card, and the whole name shows on
    // hover.
    void aLongNameShowsThatItIsCut_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("the smallest window") << 420;
        QTest::newRow("a wide window") << 1440;
    }
    void aLongNameShowsThatItIsCut()
    {
        QFETCH(int, width);
        // "Annabel " is 8 characters long, so this makes 5000, wider than either window. The last
        // one is a space, which is why the tooltip is compared with the trimmed name.
        const QString name = u"Annabel "_s.repeated(625);
        w->window->resize(width, 900);
        // The navigator does not follow the window by itself here, so it gets the new size before
        // the page is opened in it.
        w->nav->resize(w->window->size());
        ZelUser user = member();
        user.realname = name;
        w->signIn(user, u"tok-1"_s);
        w->backend.on("GET", v2("account_profile_get.php"),
                      ok(json{{"user", {{"realname", name.toStdString()}}}}));
        const QPointer<AccountPage> page = open(user);
        QTRY_VERIFY(!page->isLoading());
        QPointer<QLabel> shown = nullptr;
        QVERIFY(page);
        // The label is found by its beginning, since its text may already be cut and no longer
        // equal the name.
        for (QLabel* label : page->findChildren<QLabel*>()) {
            if (label->isVisibleTo(w->window.get()) && label->text().startsWith(u"Annabel "_s)) {
                shown = label;
            }
        }
        QVERIFY(shown);
        // The cut depends on the final width, which is known only after layout, hence the waiting
        // check.
        QTRY_VERIFY(shown->text().endsWith(u"…"_s));
        QVERIFY(shown->text().size() < name.size());
        const QRect drawn(shown->mapTo(w->window.get(), QPoint(0, 0)), shown->size());
        QVERIFY(w->window->rect().contains(drawn));
        // The shortened text must fit the label by its own font; ending in "…" alone would not
        // prove that nothing is clipped.
        QVERIFY(shown->fontMetrics().horizontalAdvance(shown->text()) <= shown->width());
        QCOMPARE(WidgetHelpers::showToolTip(shown).text, name.trimmed());
    }

    // This reply uses other keys than the default one: "profile" for "user", "real_name" for
    // "realname" and "cell_phone" for "pageremail". The form must fill from these as well.
    void theProfileLoadsIntoTheForm()
    {
        w->signIn(member(), u"tok-1"_s);
        AccountPage* page = openLoaded(json{{"profile",
                                             {{"real_name", "Ann Field"},
                                              {"email", "a@x"},
                                              {"cell_phone", "5551234567@sms.example"}}}});
        QCOMPARE(page->realNameField()->text(), u"Ann Field"_s);
        QCOMPARE(page->emailField()->text(), u"a@x"_s);
        QCOMPARE(page->smsField()->text(), u"5551234567@sms.example"_s);
        QVERIFY(page->saveButton()->isEnabled());
        QVERIFY(page->saveButton()->isVisibleTo(w->window.get()));
        // One page, one load: opening must not ask for the profile twice.
        QCOMPARE(w->backend.requestsTo(v2("account_profile_get.php")).size(), 1);
    }

    // The page opens at its top, however long its profile takes to come: once it is in, the
    // profile's fields and Save Profile are in view and the keyboard is on the first field, not
    // on a row further down that was the first control while the profile loaded.
    void thePageOpensAtItsTop_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::newRow("profile at once") << false;
        QTest::newRow("profile held a while") << true;
    }
    void thePageOpensAtItsTop()
    {
        QFETCH(bool, slow);
        // The window has to be shown and active, as Qt reports no focus widget for an inactive
        // program.
        w->window->show();
        QVERIFY(KeyHelpers::activate(w->window.get()));
        w->signIn(member(), u"tok-1"_s);
        ScriptedReply profile = ScriptedReply::json(
            json{{"success", true}, {"user", {{"realname", "Ann Example"}, {"email", "a@x"}}}});
        if (slow) {
            // The reply waits until the test lets it go, so the length of the load does not depend
            // on a timer.
            profile.heldBy = w->backend.heldReplies();
        }
        w->backend.on("GET", v2("account_profile_get.php"), profile);
        const QPointer<AccountPage> page = open(member());
        if (slow) {
            // Waits until the request is at the backend, as otherwise there would be no reply to
            // let go. Settling then gives the focus time to land on some other control, the case
            // this row is about.
            QTRY_COMPARE(w->backend.requestsTo(v2("account_profile_get.php")).size(), 1);
            WidgetHelpers::settle();
            QCOMPARE(w->backend.answerHeld(), 1);
        }
        QTRY_VERIFY(!page->isLoading());
        QTRY_COMPARE(QApplication::focusWidget(), page->realNameField());
        // A focus change can scroll the page, so positions are measured only after pending events
        // have run.
        WidgetHelpers::settle();
        for (QWidget* shown : {static_cast<QWidget*>(page->realNameField()),
                               static_cast<QWidget*>(page->saveButton())}) {
            const QRect inWindow(shown->mapTo(w->window.get(), QPoint(0, 0)), shown->size());
            // Both conditions are needed: an empty visible region means the scroll area clips the
            // widget away, and the rectangle check catches a widget that is only partly inside the
            // window.
            QVERIFY2(!shown->visibleRegion().isEmpty() && w->window->rect().contains(inWindow),
                     qPrintable(u"%1 drawn at %2,%3, out of view"_s.arg(shown->accessibleName())
                                    .arg(inWindow.x())
                                    .arg(inWindow.y())));
        }
    }

    // A double click on Save Profile is one press: a save answered between its two clicks is
    // not sent a second time. A later click saves again.
    void aDoubleClickSavesOnce()
    {
        storeSession(member());
        const QPointer<AccountPage> page = openLoaded();
        w->backend.on("POST", v2("account_profile_set.php"),
                      ok(json{{"user", {{"email", "server@x"}}}}));
        page->realNameField()->setText(u"Ann New"_s);
        const QPointer<QAbstractButton> save = page->saveButton();
        // The clicks below go to a point in the window, so the button must first be scrolled to
        // where that point can hit it.
        if (auto* scroll = page->findChild<QScrollArea*>()) {
            scroll->ensureWidgetVisible(save);
        }
        WidgetHelpers::settle();
        // Clicking through the native window lets Qt itself decide what is a double click, as with
        // a real mouse. Events sent straight to the button would skip that step.
        QWindow* window = w->window->windowHandle();
        QVERIFY(save);
        const QPoint at = save->mapTo(w->window.get(), save->rect().center());
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        // The first save must have ended before the second click; while it is out, a second press
        // would be dropped for a different reason.
        QTRY_COMPARE(page->message(), std::optional(u"Saved."_s));
        WidgetHelpers::settle();
        // The second click as a person makes it, within the double-click interval.
        QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval - 100;
        // Qt Test moves its mouse clock on by the double-click interval after each release, so
        // that clicks do not pair. With all but 100 ms of that taken back, Qt sees this click as
        // the second half of a double click.
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        WidgetHelpers::settle();
        QCOMPARE(posts("account_profile_set.php").size(), 1);
        // The clock is left alone this time, so this is a new single click and must save again,
        // making two requests.
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QTRY_COMPARE(posts("account_profile_set.php").size(), 2);
    }

    void aSaveIsSentOnceAndKeptInTheSession()
    {
        storeSession(member());
        const QPointer<AccountPage> page = openLoaded();
        // The 200 ms keep the save under way while the second click and the direct call to
        // saveProfile() arrive.
        w->backend.on("POST", v2("account_profile_set.php"),
                      delayed(ok(json{{"user", {{"email", "server@x"}}}}), 200));
        // The spaces around the name must be gone in the request, the session and the stored user.
        page->realNameField()->setText(u"  Ann New "_s);
        page->smsField()->setText(QString());
        page->saveButton()->click();
        page->saveButton()->click();
        // The third attempt skips the button, so the page itself, and not just a disabled button,
        // has to hold it back.
        awaitTask(page->saveProfile());
        QTRY_COMPARE(page->message(), std::optional(u"Saved."_s));
        QVERIFY(texts(page).contains(u"Saved."_s));
        // Read as a notification, which a screen reader speaks as it shows.
        const auto shown = page->findChildren<QWidget*>();
        QVERIFY(std::any_of(shown.cbegin(), shown.cend(), [page](QWidget* widget) {
            QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget);
            return widget->isVisibleTo(page) && read->role() == QAccessible::Notification &&
                   read->text(QAccessible::Name) == u"Saved."_s;
        }));
        // Two clicks and one direct call, one request.
        QCOMPARE(posts("account_profile_set.php").size(), 1);
        // The e-mail was not edited and goes out as loaded. The emptied text-message address is
        // sent as an empty string and not left out, so the server can clear it.
        QCOMPARE_JSON(
            posts("account_profile_set.php").first().json(),
            json({{"realname", "Ann New"}, {"email", "ann@example.net"}, {"pageremail", ""}}));
        // The server's e-mail wins; the session and the stored user follow.
        QCOMPARE(w->world.session->user()->email, std::optional(u"server@x"_s));
        // The reply carries only an e-mail, so the name kept is the one that was sent.
        QCOMPARE(w->world.session->user()->realname, std::optional(u"Ann New"_s));
        const auto stored = NelvoSessionStorage::readUserJson(w->env.prefs());
        QVERIFY(stored && stored->contains(u"server@x"_s));
        QTRY_VERIFY(texts(page).contains(u"server@x"_s));
    }

    // Saving a form that was never filled would overwrite the server's profile with whatever the
    // fields hold, so neither a failed nor a pending load may lead to a save.
    void noProfileSaveOverAFormThatDidNotLoad_data()
    {
        QTest::addColumn<bool>("hang");
        QTest::newRow("failed") << false;
        QTest::newRow("pending") << true;
    }
    void noProfileSaveOverAFormThatDidNotLoad()
    {
        QFETCH(bool, hang);
        w->signIn(member(), u"tok-1"_s);
        w->backend.on("GET", v2("account_profile_get.php"),
                      hang ? hanging() : failing("Profile store offline"));
        w->backend.on("POST", v2("account_profile_set.php"), ok());
        const QPointer<AccountPage> page = open(member());
        // Only the failed load has a message to wait for; the hanging one never ends.
        if (!hang) {
            QTRY_VERIFY(texts(page).contains(u"Profile store offline"_s));
            QVERIFY(!page->saveButton()->isEnabled());
        }
        // Called directly, past the button, to check the guard inside saveProfile().
        awaitTask(page->saveProfile());
        // Nothing signals that a request was not sent, so a wrong one gets 100 ms to arrive.
        QTest::qWait(100);
        QVERIFY(posts("account_profile_set.php").isEmpty());
        QCOMPARE(w->world.session->user()->realname, std::optional(u"Ann Example"_s));
    }

    // A failed profile load blocks the save but offers to load again; once that succeeds the
    // form saves, and a field typed into meanwhile keeps what was typed.
    void aFailedProfileLoadCanBeRetried_data()
    {
        QTest::addColumn<bool>("secondFails");
        QTest::newRow("retry succeeds") << false;
        QTest::newRow("retry fails again") << true;
    }
    void aFailedProfileLoadCanBeRetried()
    {
        QFETCH(bool, secondFails);
        w->signIn(member(), u"tok-1"_s);
        w->backend.on("GET", v2("account_profile_get.php"), failing("Profile store offline"));
        w->backend.on("POST", v2("account_profile_set.php"), ok());
        const QPointer<AccountPage> page = open(member());
        QTRY_VERIFY(texts(page).contains(u"Profile store offline"_s));
        QVERIFY(!page->saveButton()->isEnabled());
        const QPointer<QAbstractButton> retry =
            WidgetHelpers::button(page, u"Retry Loading Profile"_s);
        QVERIFY(retry);
        QVERIFY(retry->isVisibleTo(w->window.get()));
        // Typed key by key and not set by setText(), so that the field counts as edited by the
        // user. The first load has already failed and the second has not begun.
        QTest::keyClicks(page->smsField(), u"5550001111@sms.example"_s);

        // Replaces the failing reply of the same address, so that only the retry sees it.
        w->backend.on("GET", v2("account_profile_get.php"),
                      secondFails ? failing("Still offline")
                                  : ok(json{{"user",
                                             {{"realname", "Ann Server"},
                                              {"email", "srv@x"},
                                              {"pageremail", "old@sms.example"}}}}));
        WidgetHelpers::click(retry);
        // The count comes first: isLoading() may still be false from the first load, and waiting
        // on it alone could pass before the retry has begun.
        QTRY_COMPARE(w->backend.requestsTo(v2("account_profile_get.php")).size(), 2);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(page->smsField()->text(), u"5550001111@sms.example"_s);
        if (secondFails) {
            QTRY_VERIFY(texts(page).contains(u"Still offline"_s));
            QVERIFY(!page->saveButton()->isEnabled());
            // After another failure the button stays, so the load can be tried as often as needed.
            QVERIFY(retry->isVisibleTo(w->window.get()));
            return;
        }
        QVERIFY(!texts(page).contains(u"Profile store offline"_s));
        QCOMPARE(page->realNameField()->text(), u"Ann Server"_s);
        QVERIFY(!retry->isVisibleTo(w->window.get()));
        QVERIFY(page->saveButton()->isEnabled());
        WidgetHelpers::click(page->saveButton());
        QTRY_COMPARE(posts("account_profile_set.php").size(), 1);
        // The request mixes both sources: name and e-mail as the retry loaded them, and the
        // address typed before it.
        QCOMPARE_JSON(posts("account_profile_set.php").first().json(),
                      json({{"realname", "Ann Server"},
                            {"email", "srv@x"},
                            {"pageremail", "5550001111@sms.example"}}));
    }

    void withoutATokenNothingIsSent()
    {
        // No signIn() here: the page has a user but the session has no token, so the load must
        // stop before the backend is asked.
        const QPointer<AccountPage> page = open(member());
        QTRY_VERIFY(texts(page).contains(
            u"Unauthorized (missing token). Please log out and log back in."_s));
        // Looks at every address, so no other part of the page may send a request without a token
        // either.
        QVERIFY(w->backend.requests().isEmpty());
        QVERIFY(!page->logoutButton()->isEnabled());
        QVERIFY(texts(page).contains(u"You are already logged out."_s));
        QVERIFY(pillTexts(page).contains(u"SIGNED OUT"_s));
    }

    // Level and premium act separately: level 4 alone adds ADMIN, premium alone adds PREMIUM
    // DISPATCHER, and level 5 with premium adds both in that order. In these rows the line about
    // averages goes with premium and not with the level.
    void pillsFollowLevelAndPremium_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("premium");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("averages");
        QTest::newRow("admin") << 4 << false << QStringList{u"ADMIN"_s} << false;
        QTest::newRow("super admin premium")
            << 5 << true << QStringList{u"ADMIN"_s, u"PREMIUM DISPATCHER"_s} << true;
        QTest::newRow("premium dispatcher")
            << 3 << true << QStringList{u"PREMIUM DISPATCHER"_s} << true;
        QTest::newRow("subscriber") << 1 << false << QStringList{} << false;
    }
    void pillsFollowLevelAndPremium()
    {
        QFETCH(int, level);
        QFETCH(bool, premium);
        QFETCH(QStringList, extra);
        QFETCH(bool, averages);
        ZelUser u = member(level);
        u.premiumDispatcher = premium;
        w->signIn(u, u"tok-1"_s);
        w->backend.on("GET", v2("account_profile_get.php"), ok());
        const QPointer<AccountPage> page = open(u);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        // Compares the whole list, so a pill too many or in the wrong place fails as well as a
        // missing one.
        QCOMPARE(pillTexts(page), QStringList({u"SIGNED IN"_s, u"USER #40"_s}) + extra);
        QCOMPARE(texts(page).contains(u"Averages 10 dispatches per week."_s), averages);
        QVERIFY(texts(page).contains(AccountIdentity::levelTitle(level) + u" • Level "_s +
                                     QString::number(level)));
    }

    void identifiersFallBackToTheStoredSession()
    {
        // No session user: the page's user with id 0, and an older stored id and login.
        ZelUser u;
        u.userlevel = 7;
        // Only the id is stored here, so the id is found as 42 while the login, with no source
        // left, shows as "(unknown)".
        w->env.prefs().setInt(u"QUARN_USER_ID"_s, 42);
        const QPointer<AccountPage> page = open(u);
        QTRY_VERIFY(pillTexts(page).contains(u"USER #42"_s));
        // Each copyable row shows its label above its value (then the copy glyph).
        QTRY_COMPARE(WidgetHelpers::labelTexts(WidgetHelpers::button(page, u"User ID"_s)).mid(0, 2),
                     (QStringList{u"User ID"_s, u"42"_s}));
        // mid(0, 2) keeps label and value and leaves out the copy glyph behind them.
        QTRY_COMPARE(
            WidgetHelpers::labelTexts(WidgetHelpers::button(page, u"Login ID"_s)).mid(0, 2),
            (QStringList{u"Login ID"_s, u"(unknown)"_s}));
        const QStringList shown = texts(page);
        QVERIFY(shown.contains(u"Account"_s));
        // Level 7 has no title of its own in this check and shows as "Dispatcher", with the number
        // still given as it is.
        QVERIFY(shown.contains(u"Dispatcher • Level 7"_s));
    }

    void copyingShowsTheBannerFor1200ms()
    {
        // Created before the page, so the note's timer runs on this clock, which moves only when
        // the test advances it.
        ManualScheduler time;
        w->signIn(member(), u"tok-1"_s);
        const QPointer<AccountPage> page = openLoaded();
        // The note shown over the window now, if any.
        const auto shown = [page]() -> QString {
            for (Toast* toast : page->window()->findChildren<Toast*>()) {
                if (toast->isVisible()) {
                    return toast->text();
                }
            }
            return {};
        };
        WidgetHelpers::click(WidgetHelpers::button(page, u"Login ID"_s));
        QCOMPARE(QGuiApplication::clipboard()->text(), u"user3"_s);
        QTRY_COMPARE(shown(), u"Copied: user3"_s);
        // 1000 of the first note's 1200 ms have passed, so it is still up when the second copy is
        // made.
        time.advance(1000ms);
        // A second copy takes the first one's place, for its own 1.2 s.
        WidgetHelpers::click(WidgetHelpers::button(page, u"User ID"_s));
        QTRY_COMPARE(shown(), u"Copied: 40"_s);
        // By now 2000 ms have passed since the first copy but 1000 since the second. Had the first
        // note's timer kept running, it would have closed the second note 200 ms after it
        // appeared.
        time.advance(1000ms);
        QCOMPARE(shown(), u"Copied: 40"_s);
        // Completes the second note's own 1200 ms, so now it must go.
        time.advance(200ms);
        QTRY_COMPARE(shown(), QString());
    }

    void logOutEndsTheSessionEverywhere()
    {
        storeSession(member());
        AccountPage* page = openLoaded();
        page->logoutButton()->click();
        Dialog* dialog = nullptr;
        // The question opens later than the click, so the dialog is fetched anew at each try and
        // kept once found. The extra parentheses mark the assignment as intended.
        QTRY_VERIFY((dialog = openDialog(w->window.get())));
        QVERIFY(texts(dialog).contains(u"Log out?"_s));
        WidgetHelpers::button(dialog, u"Log Out"_s)->click();
        expectSignedOut();
    }

    // Log Out pressed while the profile's save is out: the question names the save, and once the
    // save has ended it says what logging out drops now, which is only the session.
    void theLogOutQuestionReadsASaveThatEndsAgain()
    {
        storeSession(member());
        const QPointer<AccountPage> page = openLoaded();
        // The save's reply waits behind this gate until release(), which puts its end exactly
        // between the two readings of the question.
        auto gate = std::make_shared<ReplyGate>();
        ScriptedReply saved = ok(json{{"user", {{"email", "server@x"}}}});
        saved.heldBy = gate;
        w->backend.on("POST", v2("account_profile_set.php"), saved);
        page->realNameField()->setText(u"Ann New"_s);
        page->saveButton()->click();
        // Log Out is pressed only when the save has reached the backend, so that it is truly under
        // way.
        QTRY_COMPARE(posts("account_profile_set.php").size(), 1);
        QVERIFY(page);
        page->logoutButton()->click();
        QPointer<Dialog> dialog;
        QTRY_VERIFY((dialog = openDialog(w->window.get())));
        // Reads the dialog afresh at each call, as its text changes while it is open. A closed
        // dialog gives an empty text.
        const auto said = [&dialog] { return dialog ? texts(dialog).join(u'\n') : QString(); };
        QVERIFY2(said().contains(u"is still under way"_s), qPrintable(said()));
        gate->release();
        QTRY_VERIFY(page && page->message() == std::optional(u"Saved."_s));
        // The check for the dialog matters: an empty text contains none of these words, so a
        // dialog that had closed would pass otherwise.
        QTRY_VERIFY2(dialog && !said().contains(u"under way"_s) && !said().contains(u"not saved"_s),
                     qPrintable(said()));
        QVERIFY2(!said().contains(u"loses it"_s), qPrintable(said()));
        QVERIFY(said().contains(u"You will need to log in again"_s));
        WidgetHelpers::button(dialog, u"Cancel"_s)->click();
        QTRY_VERIFY(!openDialog(w->window.get()));
        // Cancelling leaves the user signed in, and the finished save is not sent again.
        QCOMPARE(w->world.session->dispatcherId(), 40);
        QCOMPARE(posts("account_profile_set.php").size(), 1);
    }

    void aLogOutThatCannotBeStoredKeepsTheUserSignedIn()
    {
        // A session left on disk would come back at the next start: no pretending.
        BrokenStore broken;
        const ZelUser u = member();
        w->signIn(u, u"tok-1"_s);
        // The session is stored while writing still works; only then are writes broken, so that
        // removing it is the step that fails.
        NelvoSessionStorage::saveAuthenticatedUser(*broken.store, u"tok-1"_s, u);
        broken.breakWrites();
        AppServices services = w->services();
        // Only this page gets the broken store; the rest of the fixture keeps its own preferences.
        services.prefs = broken.store.get();
        w->backend.on("GET", v2("account_profile_get.php"), ok());
        const QPointer page = new AccountPage(u, services);
        w->nav->push(page);
        page->logoutButton()->click();
        Dialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(w->window.get())));
        WidgetHelpers::button(dialog, u"Log Out"_s)->click();
        // The failure is shown to the user, and both the session and the page stay as they were.
        QTRY_VERIFY(SnackBar::current(w->window.get()));
        QCOMPARE(w->world.session->dispatcherId(), 40);
        QVERIFY(page);
        QCOMPARE(w->nav->top(), page);
    }

    void cancellingLogOutKeepsEverything()
    {
        storeSession(member());
        const QPointer<AccountPage> page = openLoaded();
        page->logoutButton()->click();
        Dialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(w->window.get())));
        WidgetHelpers::button(dialog, u"Cancel"_s)->click();
        QTRY_VERIFY(!openDialog(w->window.get()));
        // The stored token, the unread count and the session are three separate things that a
        // log-out clears, so each is checked.
        QCOMPARE(NelvoSessionStorage::readToken(w->env.prefs()), u"tok-1"_s);
        QCOMPARE(TabShellPrefs::readUnreadCount(&w->env.prefs()), 5);
        QCOMPARE(w->world.session->dispatcherId(), 40);
        QVERIFY(page);
        QCOMPARE(w->nav->top(), page);
    }

    void aChangedAlertServerSignsOutWithoutAsking_data()
    {
        QTest::addColumn<bool>("change");
        QTest::newRow("same server") << false;
        QTest::newRow("another server") << true;
    }
    // Saving the same choice must just return to the page. Choosing another primary server ends
    // the session without a question, since a session belongs to the server that issued it.
    void aChangedAlertServerSignsOutWithoutAsking()
    {
        QFETCH(bool, change);
        storeSession(member());
        const QPointer<AccountPage> page = openLoaded();
        WidgetHelpers::click(WidgetHelpers::button(page, u"Alert Servers"_s));
        QPointer<ServerSelectionPage> servers = nullptr;
        QTRY_VERIFY((servers = qobject_cast<ServerSelectionPage*>(w->nav->top())));
        // Opened from the account page this is a change of servers, not the first setup of a new
        // installation.
        QVERIFY(!servers->initialSetup());
        (void)QTest::qWaitFor([this] { return !w->world.deployments->isRefreshing(); });
        if (change) {
            // The server is first added to the selection and then made the primary one.
            servers->toggle(u"nelvo-demo"_s);
            servers->choosePrimary(u"nelvo-demo"_s);
        }
        servers->saveButton()->click();
        if (change) {
            QTRY_VERIFY(qobject_cast<LoginScreen*>(w->nav->top()));
            // The sign-in screen must be reached without the log-out question, which openDialog()
            // would find.
            QVERIFY(!openDialog(w->window.get()));
            expectSignedOut();
        } else {
            QTRY_COMPARE(w->nav->top(), page);
            // A sign-out started by mistake would come a little later, so it gets 50 ms to show.
            QTest::qWait(50);
            QCOMPARE(w->world.session->dispatcherId(), 40);
            QCOMPARE(NelvoSessionStorage::readToken(w->env.prefs()), u"tok-1"_s);
        }
    }
};

QTEST_MAIN(TestAccountPage)
#include "test_account_page.moc"
