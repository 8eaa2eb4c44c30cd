// The boot gate's first screen after the splash for each way the restore can end, the splash
// itself (its photo, its lines, finishing exactly once), and the start-up that puts the gate
// into the view without waiting for a slow catalogue.
#include "backend/nelvo_session_storage.h"
#include "platform/clock.h"
#include "platform/credential_protector.h"
#include "shell/login.h"
#include "shell/main.h"
#include "shell/page_registry.h"
#include "shell/splash_screen.h"
#include "shell/tab_table.h"
#include "shell/tabs.h"
#include "shell/welcome_gate.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/manual_scheduler.h"
#include "support/screen_fixture.h"
#include "ui/metrics.h"
#include "ui/network_image.h"

#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Pushes a BootGate or a SplashScreen into the fixture's navigator, scripts what the fake backend
// answers, and checks which screen comes up and what the session and the stores hold afterwards.
// The gate leaves the splash when the splash's timer has fired; what follows depends on the
// restore, so tests wait for the restore and then call endSplash, or swap the two to see the
// progress page. The start-up tests go one level higher and run runNelvoApp on a bare widget.
// Where exact times matter a ManualScheduler replaces waiting. The declaration below lets
// BootGate::Shown travel through QTest's data columns.
Q_DECLARE_METATYPE(BootGate::Shown)

namespace {
using ojson = nlohmann::ordered_json;

// The same record serves as the current-user answer and, through ZelUser::fromJson, as the stored
// user. Login and name are fixed, so rows differ just in id and level.
ojson userJson(qint64 id, int level)
{
    return ojson{{"id", id}, {"login", "eve"}, {"userlevel", level}, {"realname", "Eve"}};
}

// Cuts the splash's display time to 1 ms and restarts its timer. The timer fires from the event
// loop, so the new screen is not there on return and callers follow with a QTRY check. A failed
// QVERIFY leaves this helper but not the calling test.
void endSplash(BootGate* gate)
{
    auto* splash = qobject_cast<SplashScreen*>(gate->content());
    QVERIFY(splash);
    splash->timer()->setInterval(std::chrono::milliseconds(1));
    splash->timer()->start();
}
} // namespace

class TestBootGate : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> m_f;

    // Pushes a gate built from the fixture's services. Callers keep the result in a QPointer,
    // since a gate deleted while the event loop runs then reads as null instead of dangling.
    BootGate* openGate()
    {
        auto* gate = new BootGate(m_f->services());
        m_f->nav->push(gate);
        return gate;
    }

private Q_SLOTS:
    void init() { m_f = std::make_unique<ScreenFixture>(); }
    // The fixture goes first, with its screens still under the clock the test set; the empty
    // source then removes that clock, so a fixed time does not reach the next test.
    void cleanup()
    {
        m_f.reset();
        Clock::setSource({});
    }

    // The stored column is a set of words that the test looks for one by one. "token+user+seen"
    // saves a session and sets the welcome flag; "user" has no branch of its own, because saving
    // the token writes the user record along with it.
    void firstScreen_data()
    {
        QTest::addColumn<QString>("stored"); // what the preference store holds
        QTest::addColumn<int>("authStatus"); // the current-user check's answer; 0: offline
        QTest::addColumn<BootGate::Shown>("shown");
        QTest::addColumn<bool>("sessionKept");
        QTest::newRow("no session") << "" << 200 << BootGate::Shown::SignIn << false;
        QTest::newRow("valid token, gate passed")
            << "token+user+seen" << 200 << BootGate::Shown::TabShell << true;
        QTest::newRow("valid token, gate not passed")
            << "token+user" << 200 << BootGate::Shown::WelcomeGate << true;
        QTest::newRow("401") << "token+user+seen" << 401 << BootGate::Shown::SignIn << false;
        QTest::newRow("offline with a cached user")
            << "token+user+seen" << 0 << BootGate::Shown::TabShell << true;
        QTest::newRow("legacy stored id")
            << "legacy+seen" << 200 << BootGate::Shown::TabShell << true;
    }
    // Prepares the stores, scripts the check, then takes the gate through both conditions in turn:
    // the restore ends first and must leave the splash up, and the splash's end then brings the
    // expected screen.
    void firstScreen()
    {
        QFETCH(QString, stored);
        QFETCH(int, authStatus);
        QFETCH(BootGate::Shown, shown);
        QFETCH(bool, sessionKept);
        auto& prefs = m_f->env.prefs();
        const auto user = ZelUser::fromJson(userJson(12, 3));
        if (stored.contains(QStringLiteral("token"))) {
            NelvoSessionStorage::saveAuthenticatedUser(prefs, QStringLiteral("tok-1"), user);
        }
        // Leaves an id and a level but no token and no user record, so the session has to be built
        // from these two numbers.
        if (stored.contains(QStringLiteral("legacy"))) {
            prefs.setInt(NelvoSessionStorage::scoped(QStringLiteral("QUARN_USER_ID")), 12);
            prefs.setInt(NelvoSessionStorage::scoped(QStringLiteral("QUARN_USERLEVEL")), 3);
        }
        if (stored.contains(QStringLiteral("seen"))) {
            prefs.setBool(BootGateLogic::welcomeGateSeenKeyForUser(12), true);
        }
        // Offline is played by a 503 with an empty body: the check fails without a verdict on the
        // token, so the cached user stays signed in.
        if (authStatus == 0) {
            m_f->backend.on("GET", QStringLiteral("/v2/auth_me.php"), ScriptedReply::text("", 503));
        } else if (authStatus == 401) {
            m_f->backend.onJson("GET", QStringLiteral("/v2/auth_me.php"),
                                ojson{{"success", false}, {"error", "expired"}}, 401);
        } else {
            m_f->backend.onJson("GET", QStringLiteral("/v2/auth_me.php"),
                                ojson{{"success", true}, {"user", userJson(12, 3)}});
        }

        const QPointer<BootGate> gate = openGate();
        QCOMPARE(gate->shown(), BootGate::Shown::Splash);
        QTRY_VERIFY(!gate->logic().isLoading());
        // The restore alone does not end the splash.
        QCOMPARE(gate->shown(), BootGate::Shown::Splash);
        // The restore has already ended here, so the gate can go straight to its final screen
        // without the progress page between.
        endSplash(gate);
        QTRY_COMPARE(gate->shown(), shown);
        QCOMPARE(AppSession::I().user().has_value(), sessionKept);
        // A refused token must be wiped from the store as well, or the next start would send it
        // again.
        if (authStatus == 401) {
            QVERIFY(NelvoSessionStorage::readToken(m_f->env.prefs()).isEmpty());
            QCOMPARE(NelvoSessionStorage::readUserJson(m_f->env.prefs()), std::nullopt);
        }
        if (shown == BootGate::Shown::SignIn) {
            QVERIFY(qobject_cast<LoginScreen*>(gate->content()));
        }
        // The shell must carry the restored user, id 12, and not just be on show.
        if (shown == BootGate::Shown::TabShell) {
            QCOMPARE(qobject_cast<TabsRoot*>(gate->content())->user().id, 12);
        }
    }

    // Shows that the shell builds its pages from the registry given to the gate. The title "Handed
    // Feed" exists in this test's registry alone, so finding it on the page proves which registry
    // was asked.
    void theGateHandsItsServicesOn()
    {
        // The running program's services share one page registry, built once.
        QCOMPARE(AppServices::fromRunningApp().pages, AppServices::fromRunningApp().pages);

        auto& prefs = m_f->env.prefs();
        const auto user = ZelUser::fromJson(userJson(12, 3));
        NelvoSessionStorage::saveAuthenticatedUser(prefs, QStringLiteral("tok-1"), user);
        prefs.setBool(BootGateLogic::welcomeGateSeenKeyForUser(12), true);
        m_f->backend.onJson("GET", QStringLiteral("/v2/auth_me.php"),
                            ojson{{"success", true}, {"user", userJson(12, 3)}});
        // The registry has to be replaced before the gate is constructed, because the gate
        // receives its services there.
        AppServices services = m_f->services();
        auto registry = std::make_shared<PageRegistry>();
        registry->add(TabKeys::recent, [](const PageContext&) {
            auto* page = new Screen;
            page->setTitle(QStringLiteral("Handed Feed"));
            return page;
        });
        services.pages = registry;
        const QPointer gate = new BootGate(services);
        m_f->nav->push(gate);
        QTRY_VERIFY(!gate->logic().isLoading());
        QVERIFY(gate);
        endSplash(gate);
        QTRY_COMPARE(gate->shown(), BootGate::Shown::TabShell);
        auto* shell = qobject_cast<TabsRoot*>(gate->content());
        QVERIFY(shell);
        Screen* page = shell->buildPage(TabKeys::recent);
        QVERIFY(page);
        QCOMPARE(page->title(), QStringLiteral("Handed Feed"));
        // This page was asked for directly and not pushed into the navigator, so the test frees
        // it.
        delete page;
    }

    // Reverses the usual order: the splash ends after about 1 ms while the check takes 4 seconds,
    // and the gate must fill the gap with the progress page.
    void slowRestoreShowsTheProgressPageAfterTheSplash()
    {
        NelvoSessionStorage::saveAuthenticatedUser(m_f->env.prefs(), QStringLiteral("tok-1"),
                                                   ZelUser::fromJson(userJson(12, 3)));
        auto slow = ScriptedReply::json(ojson{{"success", true}, {"user", userJson(12, 3)}});
        // Long enough for the Loading state to be seen before the answer arrives; the last wait
        // allows 30 seconds for it.
        slow.delayMs = 4000;
        m_f->backend.on("GET", QStringLiteral("/v2/auth_me.php"), slow);
        const QPointer<BootGate> gate = openGate();
        endSplash(gate);
        QTRY_COMPARE(gate->shown(), BootGate::Shown::Loading);
        // The restore writes the confirmed session into this world's stores: it ends before
        // the world does.
        QTRY_VERIFY_WITH_TIMEOUT(!gate->logic().isLoading(), 30000);
    }

    // The session is valid but the per-user welcome flag is absent, so the gate stops at the
    // welcome page first.
    void continuingTheWelcomeGateShowsTheShellAndRemembersIt()
    {
        NelvoSessionStorage::saveAuthenticatedUser(m_f->env.prefs(), QStringLiteral("tok-1"),
                                                   ZelUser::fromJson(userJson(12, 3)));
        m_f->backend.onJson("GET", QStringLiteral("/v2/auth_me.php"),
                            ojson{{"success", true}, {"user", userJson(12, 3)}});
        const QPointer<BootGate> gate = openGate();
        QTRY_VERIFY(!gate->logic().isLoading());
        QVERIFY(gate);
        endSplash(gate);
        QTRY_COMPARE(gate->shown(), BootGate::Shown::WelcomeGate);
        // Once the awaited task has ended, both the shell and the stored flag must be in place,
        // which is why plain QCOMPAREs follow and not QTRY ones.
        awaitTask(gate->handleWelcomeGateCompleted());
        QCOMPARE(gate->shown(), BootGate::Shown::TabShell);
        QCOMPARE(m_f->env.prefs().getBool(BootGateLogic::welcomeGateSeenKeyForUser(12)),
                 std::optional(true));
    }

    // Compares the screen by address: a redraw that built a second sign-in page would lose what
    // the user had typed, though shown() would still say SignIn.
    void aDeploymentChangeKeepsTheShownScreen()
    {
        const QPointer<BootGate> gate = openGate();
        QTRY_VERIFY(!gate->logic().isLoading());
        QVERIFY(gate);
        endSplash(gate);
        QTRY_COMPARE(gate->shown(), BootGate::Shown::SignIn);
        Screen* login = gate->content();
        gate->redraw();
        QCOMPARE(gate->content(), login);
    }

    // The callback moves the start-up on, so a second call would do that twice. The credit line is
    // three blanks here, to show that blank text counts as none.
    void splashFinishesOnce()
    {
        // The splash is not handed this scheduler, yet advancing it drives the splash's 30 ms
        // timer: 29 ms leave the count at 0 and one more makes it 1.
        ManualScheduler time;
        int finished = 0;
        const QPointer splash = new SplashScreen(
            std::chrono::milliseconds(30), [&finished]() { ++finished; },
            QStringLiteral("assets/app_icon.png"), QStringLiteral("Owner"), QStringLiteral("   "),
            Qt::black, m_f->services().config());
        m_f->nav->push(splash);
        time.advance(std::chrono::milliseconds(29));
        QCOMPARE(finished, 0);
        time.advance(std::chrono::milliseconds(1));
        QCOMPARE(finished, 1);
        // Shown again, or its timer fired again: still once.
        splash->hide();
        splash->show();
        splash->timer()->start();
        // Twice the splash's own 30 ms, so a timer that had really been started again would have
        // fired by now.
        time.advance(std::chrono::milliseconds(60));
        QCOMPARE(finished, 1);
        // A blank credit line is not shown; the footer always is.
        QVERIFY(splash->ownerLabel()->isVisible());
        QVERIFY(!splash->creditLabel()->isVisible());
        QVERIFY(splash->footerLabel()->text().startsWith(QStringLiteral("© ")));
    }

    // The icon read ahead on a worker thread is drawn as the splash would draw a fresh read of
    // it: the same pixels, fitted into the same box.
    void prefetchedIconIsDrawnAsAFreshRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("icon.png"));
        // A 4:3 picture, so fitting it to a width of 260 must give a height of 260 * 384 / 512 =
        // 195.
        QImage source(512, 384, QImage::Format_ARGB32);
        source.fill(Qt::transparent);
        {
            QPainter p(&source);
            // Two halves of different colour: a mirrored, shifted or cropped drawing changes
            // pixels, which a single colour could hide.
            p.fillRect(0, 0, 256, 384, Qt::red);
            p.fillRect(256, 0, 256, 384, Qt::blue);
        }
        QVERIFY(source.save(path));
        // Shows a splash, grabs its icon label and pops the splash, so the next call starts from
        // the same state. A null image means the icon did not appear in time; the QVERIFY further
        // down catches that, since two null images would compare equal.
        auto drawnIcon = [this, &path]() -> QImage {
            auto* splash = new SplashScreen(std::chrono::seconds(4), {}, path, QString(), QString(),
                                            Qt::black, m_f->services().config());
            m_f->nav->push(splash);
            const QPointer<QLabel> icon = splash->iconLabel();
            if (!QTest::qWaitFor([icon] { return icon->isVisible() && icon->width() > 0; })) {
                return QImage();
            }
            // Both grabs are brought to one pixel format, because QImage's comparison also looks
            // at the format.
            QImage drawn = icon->grab().toImage().convertToFormat(QImage::Format_ARGB32);
            m_f->nav->pop();
            return drawn;
        };
        // The box of the painted (red or blue) pixels, in logical pixels.
        auto paintedBox = [](const QImage& image) {
            // Starts empty and grows by each painted pixel. The splash background is black, so a
            // red or blue value above 60 marks the icon, while very faint pixels at a smoothed
            // edge are left out.
            QRect box;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.red() > 60 || c.blue() > 60) {
                        box |= QRect(x, y, 1, 1);
                    }
                }
            }
            // A grab is in device pixels: at a ratio of 2 a box 520 pixels wide comes back as 260
            // logical ones.
            const qreal dpr = image.devicePixelRatio();
            return QRect(qRound(box.x() / dpr), qRound(box.y() / dpr), qRound(box.width() / dpr),
                         qRound(box.height() / dpr));
        };

        // Has to come before the first splash, which then uses the picture read ahead.
        SplashScreen::prefetchIcon(path);
        const QImage prefetched = drawnIcon();
        // The read-ahead is taken once; the next splash reads the file itself.
        const QImage fresh = drawnIcon();
        QVERIFY(!prefetched.isNull());
        QCOMPARE(prefetched, fresh);
        const QRect box = paintedBox(fresh);
        // The width fills the box exactly; the height may be one pixel off 195 through smoothing
        // and rounding.
        QCOMPARE(box.width(), 260);
        QVERIFY2(qAbs(box.height() - 195) <= 1, qPrintable(QString::number(box.height())));
    }

    // A splash taken away early must not push the start-up on from behind another screen. It is
    // popped at 0 ms, and 100 ms then pass, well beyond its 40.
    void splashRemovedBeforeItsTimeDoesNotFinish()
    {
        ManualScheduler time;
        int finished = 0;
        // A screen underneath, so that the pop has one to return to.
        m_f->nav->push(new Screen);
        auto* splash = new SplashScreen(
            std::chrono::milliseconds(40), [&finished]() { ++finished; }, QString(), QString(),
            QString(), Qt::black, m_f->services().config());
        m_f->nav->push(splash);
        m_f->nav->pop();
        time.advance(std::chrono::milliseconds(100));
        QCOMPARE(finished, 0);
    }

    // The photo is chosen by the current time in milliseconds modulo the number of addresses: 3002
    // % 3 = 2 gives the third, 3000 % 3 = 0 the first. The third is a plain http address, so that
    // scheme is accepted too.
    void splashPhotoChoice_data()
    {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<qint64>("nowMs");
        QTest::addColumn<QString>("chosen"); // empty: no photo
        const QString a = QStringLiteral("https://img.example.net/a.jpg");
        const QString b = QStringLiteral("https://img.example.net/b.jpg");
        const QString c = QStringLiteral("http://img.example.net/c.jpg");
        QTest::newRow("remainder 2 of 3 picks the third")
            << QStringList{a, b, c} << qint64(3 * 1000 + 2) << c;
        QTest::newRow("remainder 0 picks the first")
            << QStringList{a, b, c} << qint64(3 * 1000) << a;
        // With one entry 7 % 1 = 0 picks it, so its scheme alone can be the reason that no photo
        // is chosen.
        QTest::newRow("a local file is not loaded")
            << QStringList{QStringLiteral("file:///etc/passwd")} << qint64(7) << QString();
        QTest::newRow("another scheme is not loaded")
            << QStringList{QStringLiteral("javascript:alert(1)")} << qint64(7) << QString();
        QTest::newRow("no photos") << QStringList() << qint64(7) << QString();
    }
    void splashPhotoChoice()
    {
        QFETCH(QStringList, urls);
        QFETCH(qint64, nowMs);
        QFETCH(QString, chosen);
        // Set before the splash exists, so the choice cannot be made by the real time.
        Clock::setSource([nowMs]() { return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC); });
        ojson list = ojson::array();
        for (const auto& u : urls) {
            list.push_back(u.toStdString());
        }
        m_f->backend.onJson("GET", QStringLiteral("/v2/welcome_content.php"),
                            ojson{{"success", true}, {"splash_photo_urls", list}});
        const QPointer splash = new SplashScreen(std::chrono::seconds(4), {}, QString(), QString(),
                                                 QString(), Qt::black, m_f->services().config());
        m_f->nav->push(splash);
        QTRY_COMPARE(m_f->backend.requestsTo(QStringLiteral("/v2/welcome_content.php")).size(), 1);
        // Gives the reply time to be handled. An empty photoUrl is also the state before the
        // reply, so without the wait the rows that expect no photo would pass too early.
        QTest::qWait(50);
        QVERIFY(splash);
        // A missing address reads as an empty string here, which is how the rows write "no photo".
        QCOMPARE(splash->photoUrl().value_or(QString()), chosen);
    }

    // The start-up waits a moment for the catalogue refresh, then shows the splash and applies
    // the catalogue whenever it arrives.
    void startUpDoesNotWaitForASlowCatalogue_data()
    {
        // A row's delay decides who ends the start-up's wait: a reply at 0 ms does it itself,
        // while for 3000 and -1 the time limit does.
        QTest::addColumn<int>("replyDelayMs"); // -1: never answers
        QTest::addColumn<bool>("waitsForIt");
        QTest::newRow("answers at once") << 0 << true;
        QTest::newRow("answers after the wait") << 3000 << false;
        QTest::newRow("never answers") << -1 << false;
    }
    void startUpDoesNotWaitForASlowCatalogue()
    {
        QFETCH(int, replyDelayMs);
        QFETCH(bool, waitsForIt);
        ManualScheduler time;
        auto& store = m_f->env.deployments();
        // Short enough for the refresh of a source that never answers to end within the test.
        const std::chrono::milliseconds sourceTimeout(5000);
        store.setSourceTimeout(sourceTimeout);
        auto late = ScriptedReply::json(
            ojson{{"deployments",
                   ojson::array({ojson{{"id", "quarnalerts"},
                                       {"organizationName", "Late Catalogue LLC"},
                                       {"autoSelectByDefault", true},
                                       {"apiBaseURLString", m_f->env.apiBase().toStdString()}}})}});
        // The row with -1 becomes a delay of 0 plus the hang flag, so a negative delay does not
        // reach the backend.
        late.delayMs = qMax(0, replyDelayMs);
        late.hang = replyDelayMs < 0;
        m_f->backend.on("GET", QStringLiteral("/v2/deployment_servers.php"), late);

        auto view = std::make_unique<QWidget>();
        view->resize(800, 600);
        AppServices world = m_f->services();
        // The start-up's wait runs on manual time and passes when the test says so. The scripted
        // reply does not depend on it: the late one is later awaited without advancing this clock.
        world.scheduler = &time;
        // Kept unawaited so that the test can look at the view while the start-up is still
        // waiting.
        auto startUp = runNelvoApp(QPointer<QWidget>(view.get()), world);
        auto shownSplash = [&view]() -> SplashScreen* { return view->findChild<SplashScreen*>(); };
        if (waitsForIt) {
            QTRY_VERIFY(shownSplash());
            // No manual time has passed, so the refresh itself ended the wait and not the limit.
            QCOMPARE(time.elapsed(), std::chrono::milliseconds(0));
            // The first screen already names the holder from the fresh catalogue.
            QCOMPARE(shownSplash()->footerLabel()->text(),
                     QStringLiteral("© 2026 Late Catalogue LLC"));
        } else {
            // The request must be out before time moves, or the advance could happen before the
            // start-up has begun to wait.
            QTRY_COMPARE(
                m_f->backend.requestsTo(QStringLiteral("/v2/deployment_servers.php")).size(), 1);
            // One millisecond short of the limit the splash must still be missing; the 50 ms of
            // real time let queued work run, so its absence means something.
            time.advance(catalogueWaitBeforeFirstFrame - std::chrono::milliseconds(1));
            QTest::qWait(50);
            QVERIFY(!shownSplash());
            time.advance(std::chrono::milliseconds(1));
            QTRY_VERIFY(shownSplash());
            // The splash is up while the refresh goes on, and its footer names the holder known
            // before the catalogue arrived.
            QVERIFY(store.isRefreshing());
            QCOMPARE(shownSplash()->footerLabel()->text(),
                     QStringLiteral("© 2026 Example Alerting LLC"));
        }
        awaitTask(std::move(startUp));
        if (replyDelayMs > 0) {
            // Applied when it arrives, as a change of deployment: the splash follows.
            QTRY_COMPARE_WITH_TIMEOUT(shownSplash()->footerLabel()->text(),
                                      QStringLiteral("© 2026 Late Catalogue LLC"), 10000);
        }
        // The store outlives no refresh of its own.
        time.advance(sourceTimeout);
        // For the source that gives no answer, the 5000 ms just advanced are what ends the
        // refresh. Waiting for that here keeps the refresh from reaching beyond the fixture's
        // store.
        QTRY_VERIFY_WITH_TIMEOUT(!store.isRefreshing(), 10000);
        view.reset();
        // Deferred deletions are otherwise left to the event loop; sending them now removes those
        // objects while the services they were built from still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opening stored secrets fetches the credential key (a keyring attempt where a keyring
    // runs): the start-up builds its first screen without it, and the stored session and the
    // scanner key are opened after that screen's first frame.
    void startUpFetchesNoCredentialKeyBeforeTheFirstScreen()
    {
        auto& store = m_f->env.deployments();
        const QString scannerKey =
            QStringLiteral("feedfacefeedfacefeedfacefeedfacefeedfacefeedface");
        const ojson catalogue{
            {"deployments",
             ojson::array({ojson{{"id", "quarnalerts"},
                                 {"organizationName", "Stored Catalogue LLC"},
                                 {"autoSelectByDefault", true},
                                 {"apiBaseURLString", m_f->env.apiBase().toStdString()},
                                 {"scannerAPIKey", scannerKey.toStdString()}}})}};
        // The same catalogue answers the preparing refresh and the one made by the start-up, so
        // the scanner key stays the same across both.
        m_f->backend.onJson("GET", QStringLiteral("/v2/deployment_servers.php"), catalogue);
        // What an earlier run stored: the catalogue with its sealed key and a session.
        awaitTask(store.refreshCatalog());
        // User 7 has a token, a record and the welcome flag, as after an earlier complete sign-in.
        ZelUser eve = ZelUser::fromJson(userJson(7, 3));
        NelvoSessionStorage::saveAuthenticatedUser(m_f->env.prefs(), QStringLiteral("tok-7"), eve);
        m_f->env.prefs().setBool(BootGateLogic::welcomeGateSeenKeyForUser(7), true);
        m_f->backend.onJson("GET", QStringLiteral("/v2/auth_me.php"),
                            ojson{{"success", true}, {"user", userJson(7, 3)}});
        // This run starts with the key file on disk and nothing in memory.
        CredentialProtector::setKeyFileForTest(
            QDir(m_f->env.dir()).filePath(QStringLiteral("credential.key")));
        auto view = std::make_unique<QWidget>();
        view->resize(800, 600);
        // The view is shown, unlike in the test above: the secrets are opened after the first
        // frame, and a hidden widget paints none.
        view->show();
        int keyLoads = 0;
        int beforeTheFirstScreen = 0;
        QWidget* watched = view.get();
        // Counts key loads, and separately those made while the view holds no BootGate yet. It
        // captures locals by reference and the view by raw pointer, so it has to be removed before
        // they go.
        CredentialProtector::setKeyLoadHookForTest([&keyLoads, &beforeTheFirstScreen, watched] {
            ++keyLoads;
            if (!watched->findChild<BootGate*>()) {
                ++beforeTheFirstScreen;
            }
        });

        auto startUp = runNelvoApp(QPointer<QWidget>(view.get()), m_f->services());
        awaitTask(std::move(startUp));
        const QPointer<BootGate> gate = view->findChild<BootGate*>();
        QVERIFY(gate);
        QCOMPARE(beforeTheFirstScreen, 0);
        // The session is restored from the stored, sealed token once the gate is drawn.
        QTRY_VERIFY(!gate->logic().isLoading());
        QVERIFY(gate);
        QCOMPARE(gate->logic().outcome(), BootGateLogic::Outcome::Confirmed);
        QCOMPARE(m_f->backend.requestsTo(QStringLiteral("/v2/auth_me.php")).size(), 1);
        QCOMPARE(store.openCurrentScannerKey(), scannerKey);
        // Opening the token and opening the scanner key share a single load of the key.
        QCOMPARE(keyLoads, 1);
        QCOMPARE(beforeTheFirstScreen, 0);
        // Must come before the view is reset, because the hook looks into the view.
        CredentialProtector::setKeyLoadHookForTest({});
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The footer straddles the photo's lower edge; over a bright photo its text stays on a
    // dark box of its own.
    void splashFooterIsReadableOverABrightPhoto()
    {
        // Pure white is the hardest background for light text: without a box of its own the footer
        // would stand on grey 255.
        QImage white(400, 300, QImage::Format_RGB32);
        white.fill(Qt::white);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        white.save(&buffer, "PNG");
        ScriptedReply photo;
        photo.headers = {{"Content-Type", "image/png"}};
        photo.body = png;
        m_f->backend.on("GET", QStringLiteral("/photos/white.png"), photo);
        // The photo comes from the fake backend, whose address the welcome content then names, so
        // the whole path from list to picture is used.
        const QString address = m_f->backend.origin() + QStringLiteral("/photos/white.png");
        m_f->backend.onJson(
            "GET", QStringLiteral("/v2/welcome_content.php"),
            ojson{{"success", true}, {"splash_photo_urls", ojson::array({address.toStdString()})}});
        const QPointer splash =
            new SplashScreen(std::chrono::seconds(4), {}, QString(), QStringLiteral("Owner"),
                             QString(), Qt::black, m_f->services().config());
        m_f->nav->push(splash);
        QTRY_VERIFY(NetworkImage::isCached(QUrl(address)));
        // Cached means loaded, not yet painted; the wait lets the splash draw the photo before the
        // grab.
        QTest::qWait(50);

        QVERIFY(splash);
        const QImage shot = splash->grab().toImage();
        QLabel* footer = splash->footerLabel();
        // The label's place in the splash's coordinates, which are the ones the grab is read in.
        const QRect box(footer->mapTo(splash, QPoint(0, 0)), footer->size());
        // Inside the box, left of the text.
        const QPoint beside(box.left() + Metrics::em(footer, 0.4), box.center().y());
        // Grey below 80 of 255 shows the dark box; the white photo coming through would be far
        // above.
        QVERIFY2(qGray(shot.pixel(beside)) < 80,
                 qPrintable(QStringLiteral("backdrop grey %1").arg(qGray(shot.pixel(beside)))));
        // Walks the label's middle row for its brightest pixel, which has to be text. The check
        // beside the text is needed as well, since a see-through box over a white photo would pass
        // this one alone.
        int brightest = 0;
        for (int x = box.left(); x <= box.right(); ++x) {
            brightest = qMax(brightest, qGray(shot.pixel(x, box.center().y())));
        }
        QVERIFY2(brightest > 200, qPrintable(QStringLiteral("text grey %1").arg(brightest)));
    }

    // The demo must not reach for the network. The selection is made first, because the splash is
    // given the configuration in force when it is built.
    void demoDeploymentAsksForNoPhoto()
    {
        const QString demo = NelvoDeploymentStore::demoId;
        QVERIFY(m_f->env.deployments().applySelection(demo, {demo}));
        m_f->nav->push(new SplashScreen(std::chrono::seconds(4), {}, QString(), QString(),
                                        QString(), Qt::black, m_f->services().config()));
        // Time for a request to show up if one were made; checked at once, the list would be empty
        // in either case.
        QTest::qWait(100);
        QVERIFY(m_f->backend.requests().isEmpty());
    }
};

// Makes a full QApplication, which the widgets here need.
QTEST_MAIN(TestBootGate)
#include "test_boot_gate.moc"
