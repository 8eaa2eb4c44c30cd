// The About and Store tabs: version line, change log with its built-in fallback, links.
#include "account/about.h"
#include "account/account_widgets.h"
#include "account/store.h"
#include "account_world.h"
#include "backend/app_config.h"
#include "platform/app_version.h"
#include "platform/clock.h"
#include "ui/snack_bar.h"

#include <QAccessible>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;
using namespace AccountWorld;

// Lets a scripted reply be a column of a test's data table, for addColumn and QFETCH.
Q_DECLARE_METATYPE(ScriptedReply)

class TestAboutStore : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;

    // The page asks for its change log when opened, so a test scripts that reply, and picks the
    // deployment, before calling this.
    AboutPage* openAbout()
    {
        auto* page = new AboutPage(w->services());
        w->nav->push(page);
        return page;
    }
    static QStringList texts(QWidget* root)
    {
        return WidgetHelpers::labelTextsInReadingOrder(root);
    }
    // Reads a row as the text that follows its label: with "Version", "1.2", "Build" shown,
    // "Version" gives "1.2". A missing label, or one with nothing after it, gives an empty string.
    static QString valueAfter(const QStringList& shown, const QString& label)
    {
        const auto at = shown.indexOf(label);
        return at >= 0 && at + 1 < shown.size() ? shown.at(at + 1) : QString();
    }

private Q_SLOTS:
    // Each test, and each data row, starts with its own fixture, backend and navigator, with an
    // empty screen under the page to be opened.
    void init()
    {
        w = std::make_unique<ScreenFixture>();
        w->nav->push(new Screen);
    }
    void cleanup() { w.reset(); }

    void theVersionIsTheProgramsOwn()
    {
        // A reply that never comes keeps the server's notes out of the texts compared here.
        w->backend.on("GET", v2("changelog_list.php"), hanging());
        AboutPage* page = openAbout();
        const QStringList shown = texts(page);
        const AppVersion program = AppVersion::current();
        // Checked first because valueAfter() gives an empty string for a missing row, which would
        // equal an empty version.
        QVERIFY(!program.version.isEmpty());
        QCOMPARE(valueAfter(shown, u"Version"_s), program.version);
        QCOMPARE(valueAfter(shown, u"Build"_s), program.build);
        const NelvoDeployment server = w->services().deployments->current();
        QCOMPARE(valueAfter(shown, u"Client"_s), server.organizationName);
        QCOMPARE(valueAfter(shown, u"Support"_s), server.supportEmail);
        QVERIFY(shown.contains(
            u"© %1 %2"_s.arg(Clock::now().date().year()).arg(server.organizationName)));
    }

    // Three entries arrive after 300 ms, long enough to see the built-in notes first. The first
    // shows by its title, the second by its summary since it has no title, and the third is
    // dropped because it has no date.
    void theBuiltInNotesShowUntilTheServersArrive()
    {
        w->backend.on("GET", v2("changelog_list.php"),
                      delayed(ok(json{{"entries",
                                       {{{"date", "2026-12-01"}, {"title", "Server one"}},
                                        {{"date", "2026-12-02"}, {"summary", "Only a summary"}},
                                        {{"title", "No date"}}}}}),
                              300));
        const QPointer<AboutPage> page = openAbout();
        const QString firstBuiltIn = ChangeLog::builtIn().first().title;
        QVERIFY(texts(page).contains(firstBuiltIn));
        QTRY_VERIFY(page->isChangeLogLoaded());
        QTRY_VERIFY(texts(page).contains(u"Server one"_s));
        const QStringList shown = texts(page);
        // The server's notes replace the built-in ones; they are not added to them.
        QVERIFY(!shown.contains(firstBuiltIn));
        QVERIFY(shown.contains(u"Only a summary"_s));
        QVERIFY(!shown.contains(u"No date"_s));
        QCOMPARE(w->backend.requestsTo(v2("changelog_list.php")).first().rawQuery,
                 QByteArray("limit=25"));
    }

    // Three ways to end up without notes: an error status, a body that is not JSON despite status
    // 200, and valid JSON whose single entry lacks its date.
    void theBuiltInNotesStayWithoutUsableEntries_data()
    {
        QTest::addColumn<ScriptedReply>("reply");
        QTest::newRow("server error") << failing("down");
        QTest::newRow("not JSON") << ScriptedReply::text("<html>", 200);
        QTest::newRow("no usable entry") << ok(json{{"entries", {{{"title", "No date"}}}}});
    }
    void theBuiltInNotesStayWithoutUsableEntries()
    {
        QFETCH(ScriptedReply, reply);
        w->backend.on("GET", v2("changelog_list.php"), reply);
        const QPointer<AboutPage> page = openAbout();
        // Loaded means that the attempt has ended, also when it failed; only then does comparing
        // the log with the built-in one prove anything.
        QTRY_VERIFY(page->isChangeLogLoaded());
        QVERIFY(page);
        QCOMPARE(page->changeLog(), ChangeLog::builtIn());
        QTRY_VERIFY(texts(page).contains(ChangeLog::builtIn().last().note));
        // The failure stays silent, as the built-in notes already fill the place.
        QVERIFY(!SnackBar::current(w->window.get()));
    }

    void shopRowsOnlyOutsideTheDemo_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("production") << false;
        QTest::newRow("demo") << true;
    }
    void shopRowsOnlyOutsideTheDemo()
    {
        QFETCH(bool, demo);
        if (demo) {
            // The deployment is changed before the page is opened, since the page under test is
            // built from the one then in use.
            QVERIFY(w->env.deployments().applySelection(u"nelvo-demo"_s, {u"nelvo-demo"_s}));
        }
        w->backend.on("GET", v2("changelog_list.php"), hanging());
        AboutPage* page = openAbout();
        // Compares presence with the expected presence, so one line covers both rows: a button in
        // production, none in the demo.
        QCOMPARE(WidgetHelpers::button(page, u"Shop QUARN"_s) != nullptr, !demo);
        QAbstractButton* support = WidgetHelpers::button(page, u"Support & Sponsorship"_s);
        QCOMPARE(support != nullptr, !demo);
        if (support) {
            // Read as written, and the '&' is no keyboard shortcut (Alt+Space).
            QCOMPARE(QAccessible::queryAccessibleInterface(support)->text(QAccessible::Name),
                     u"Support & Sponsorship"_s);
            QVERIFY(support->shortcut().isEmpty());
        }
        // These parts do not depend on the deployment and must show in both rows.
        QVERIFY(WidgetHelpers::button(page, u"Privacy Policy"_s));
        QVERIFY(texts(page).contains(u"Who We Are"_s));
    }

    void linksGoThroughTheOpener_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::newRow("opened") << true;
        QTest::newRow("refused") << false;
    }
    void linksGoThroughTheOpener()
    {
        QFETCH(bool, opens);
        // The fake opener gives the same answer to both questions, so the test does not depend on
        // whether the page asks canLaunch() before launching.
        w->links->launchAnswer = opens;
        w->links->canLaunchAnswer = opens;
        w->backend.on("GET", v2("changelog_list.php"), hanging());
        AboutPage* page = openAbout();
        auto* terms = qobject_cast<LinkRow*>(WidgetHelpers::button(page, u"Terms of Use"_s));
        QVERIFY(terms);
        QCOMPARE(terms->subtitle(), w->services().config().termsUrl());
        const QUrl support(w->services().config().supportUrl());
        QVERIFY(support.isValid() && !support.isEmpty());
        WidgetHelpers::click(WidgetHelpers::button(page, u"Support & Sponsorship"_s));
        if (opens) {
            // The whole list is compared: exactly one address was opened, and it is the configured
            // one.
            QCOMPARE(w->links->launched, QList<QUrl>{support});
            QVERIFY(!SnackBar::current(w->window.get()));
        } else {
            // A refused link is reported with its address, so the user can still open it by other
            // means.
            QTRY_VERIFY(SnackBar::current(w->window.get()));
            QCOMPARE(SnackBar::current(w->window.get())->text(),
                     u"Unable to open "_s + support.toString());
        }
    }

    void theStoreOpensInTheBrowser_data()
    {
        QTest::addColumn<bool>("opens");
        QTest::newRow("opened") << true;
        QTest::newRow("refused") << false;
    }
    void theStoreOpensInTheBrowser()
    {
        QFETCH(bool, opens);
        w->links->launchAnswer = opens;
        w->links->canLaunchAnswer = opens;
        auto* page = new StorePage(w->services());
        w->nav->push(page);
        QVERIFY(texts(page).contains(u"Open the store in your browser instead:\n\n"_s +
                                     w->services().config().shopUrl()));
        QVERIFY(page->openButton()->isEnabled());
        if (!opens) {
            // Set before the click that logs it. Qt Test also fails the test if the message does
            // not come, so this line checks the warning as well as hiding it.
            QTest::ignoreMessage(QtWarningMsg, "[store] Unable to open store URL");
        }
        WidgetHelpers::click(page->openButton());
        if (opens) {
            QCOMPARE(w->links->launched, QList<QUrl>{QUrl(w->services().config().shopUrl())});
        }
        // A refusal shows nothing and leaves the page usable.
        QVERIFY(!SnackBar::current(w->window.get()));
        QCOMPARE(w->nav->top(), page);
        QVERIFY(page->openButton()->isEnabled());
    }
};

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestAboutStore)
#include "test_about_store.moc"
