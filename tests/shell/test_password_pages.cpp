/*
 * Drives the reset and change password pages through their widgets against a scripted backend,
 * then checks the message shown, the request sent and whether the page stays or closes. Each page
 * is pushed over a plain screen, so a closed page shows as that screen being on top again. Replies
 * have to be scripted before the button is clicked. Errors found in the input are read straight
 * after the click, while anything that depends on a reply is awaited through the event loop.
 */
#include "shell/change_password.h"
#include "shell/reset_password.h"
#include "support/screen_fixture.h"
#include "ui/progress_button.h"

#include <QAccessible>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {
// The scanner key of the test world's deployments.
const QByteArray kScannerKey = "0123456789abcdef0123456789abcdef0123456789abcdef";
// A value that is not a string gives a null QString, so a wrong body fails the comparison instead
// of throwing from get().
inline QString str(const json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}
} // namespace

class TestPasswordPages : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;
    // Set anew by init and compared with the navigator's top screen to tell whether the page above
    // it has closed.
    Screen* below = nullptr;
    QVariant m_result;
    // Kept apart from m_result because an invalid result could mean either a route still open or
    // one that ended without a value.
    bool m_closed = false;

    // Pushes the page and keeps what its route ends with.
    QCoro::Task<void> awaitPush(Screen* page)
    {
        // Cleared before the push, and set only after the result is stored, so a test that sees it
        // true can read m_result at once.
        m_closed = false;
        m_result = co_await w->nav->push(page);
        m_closed = true;
    }

    // Returns a plain pointer, so a test whose page may close while it waits wraps it in a
    // QPointer. What the route ends with is ignored here; awaitPush keeps it.
    template <typename Page> Page* open()
    {
        auto* page = new Page(w->services());
        w->nav->push(page);
        return page;
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ScreenFixture>();
        below = new Screen;
        w->nav->push(below);
    }
    void cleanup() { w.reset(); }

    // ---- reset ----

    void resetNeedsAnIdentifier()
    {
        auto* page = open<ResetPasswordPage>();
        page->identifierField()->setText(u"   "_s);
        page->sendButton()->click();
        QCOMPARE(page->error(), std::optional(u"Enter your username or email."_s));
        // Gives the event loop time to send a request that should not exist, otherwise the empty
        // list would prove little.
        QTest::qWait(50);
        QVERIFY(w->backend.requests().isEmpty());
    }

    void resetShowsTheAnswerThenCloses_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("server message")
            << QByteArray(R"({"success":true,"message":"Mail sent."})") << u"Mail sent."_s;
        QTest::newRow("no message")
            << QByteArray(R"({"success":true})")
            << u"If an account exists, a reset email with a temporary password has been sent."_s;
        // The deployment's scanner key is held by the program before anyone signs in.
        QTest::newRow("server message quoting the scanner key")
            << QByteArray("{\"success\":true,\"message\":\"Mail sent (key ") + kScannerKey +
                   QByteArray(").\"}")
            << u"Mail sent (key [redacted])."_s;
    }
    void resetShowsTheAnswerThenCloses()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, message);
        ScriptedReply r;
        r.body = reply;
        w->backend.on("POST", u"/v2/password_reset_request.php"_s, r);
        // The pointer turns null if the page is deleted, so the check after the wait fails cleanly
        // instead of reading a dead object.
        const QPointer page = open<ResetPasswordPage>();
        page->identifierField()->setText(u"  jdoe  "_s);
        page->sendButton()->click();
        // Read before the event loop runs again, so the busy state has to be set within the click
        // itself.
        QVERIFY(page->isSending());
        QVERIFY(QAccessible::queryAccessibleInterface(page->sendButton())->state().busy);
        QTRY_VERIFY(WidgetHelpers::button(w->window.get(), u"OK"_s));
        QVERIFY(page);
        QCOMPARE(page->success(), std::optional(message));
        // The identifier was typed as "  jdoe  " and must be sent without its blanks.
        QCOMPARE(str(w->backend.last().json()["identifier"]), u"jdoe"_s);
        QVERIFY(WidgetHelpers::labelTexts(w->window.get()).contains(u"Reset Email Sent"_s));
        WidgetHelpers::button(w->window.get(), u"OK"_s)->click();
        // The page closes only after the message has been confirmed, and that may take further
        // turns of the event loop.
        QTRY_COMPARE(w->nav->top(), below);
    }

    void resetFailureStaysWithTheError()
    {
        w->backend.onJson("POST", u"/v2/password_reset_request.php"_s,
                          json{{"success", false}, {"error", "Too many requests"}});
        const QPointer page = open<ResetPasswordPage>();
        page->identifierField()->setText(u"jdoe"_s);
        page->sendButton()->click();
        QTRY_VERIFY(!page->isSending());
        QVERIFY(page);
        QCOMPARE(page->error(), std::optional(u"Too many requests"_s));
        QVERIFY(!page->success());
        QCOMPARE(w->nav->top(), page);
        // The button has to be usable again so that the user can retry from the same page.
        QVERIFY(page->sendButton()->isEnabled());
    }

    void resetLeftWhileSendingChangesNothing()
    {
        ScriptedReply slow = ScriptedReply::json(json{{"success", true}});
        // The page is popped at once, the reply is due after 150 ms and the test waits 400 ms, so
        // the reply falls due while the page is gone. It must neither open the message nor pop the
        // screen below.
        slow.delayMs = 150;
        w->backend.on("POST", u"/v2/password_reset_request.php"_s, slow);
        auto* page = open<ResetPasswordPage>();
        page->identifierField()->setText(u"jdoe"_s);
        page->sendButton()->click();
        w->nav->pop();
        QTest::qWait(400);
        QCOMPARE(w->nav->top(), below);
        QVERIFY(!WidgetHelpers::button(w->window.get(), u"OK"_s));
    }

    // ---- change ----

    void changeChecksInOrder_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("input"); // current, new, confirm
        QTest::addColumn<QString>("error");
        // The three inputs are valid here, so only the missing token can cause the error.
        QTest::newRow("no token")
            << QString() << QStringList{u"a"_s, u"12345678"_s, u"12345678"_s}
            << u"Unauthorized (missing token). Please log out and log back in."_s;
        // The new passwords are also too short and differ, so this row shows that the current
        // password is checked before them.
        QTest::newRow("blank current") << u"t"_s << QStringList{u"   "_s, u"x"_s, u"y"_s}
                                       << u"Current password is required."_s;
        QTest::newRow("blank new")
            << u"t"_s << QStringList{u"old"_s, u"  "_s, u"  "_s} << u"New password is required."_s;
        // The values differ only by the last blank, so the comparison has to use the untrimmed
        // text.
        QTest::newRow("trailing blank differs")
            << u"t"_s << QStringList{u"old"_s, u"12345678"_s, u"12345678 "_s}
            << u"New password and confirmation do not match."_s;
        // Each value has 9 characters but 7 without the outer blanks, so the length is counted on
        // the trimmed text.
        QTest::newRow("seven with blanks")
            << u"t"_s << QStringList{u"old"_s, u" 1234567 "_s, u" 1234567 "_s}
            << u"New password must be at least 8 characters."_s;
    }
    void changeChecksInOrder()
    {
        QFETCH(QString, token);
        QFETCH(QStringList, input);
        QFETCH(QString, error);
        // For an empty token the session is left as init set it up.
        if (!token.isEmpty()) {
            AppSession::I().setToken(token);
        }
        auto* page = open<ChangePasswordPage>();
        page->currentField()->setText(input[0]);
        page->newField()->setText(input[1]);
        page->confirmField()->setText(input[2]);
        page->saveButton()->click();
        QCOMPARE(page->error(), std::optional(error));
        QCOMPARE(page->currentField()->text(), input[0]); // fields keep their contents
        QTest::qWait(50);
        QVERIFY(w->backend.requests().isEmpty());
    }

    void changeSucceedsAndClosesWithTrue()
    {
        AppSession::I().setToken(u" tok "_s);
        w->backend.onJson("POST", u"/v2/account_password_change.php"_s, json{{"success", true}});
        // Built by hand instead of with open(), so that awaitPush can catch the value the route
        // ends with.
        const QPointer page = new ChangePasswordPage(w->services());
        page->currentField()->setText(u"old pw"_s);
        page->newField()->setText(u"12345678"_s);
        page->confirmField()->setText(u"12345678"_s);
        // A QCoro task starts at once and runs on after the returned object is dropped, so the
        // page is already pushed when this call returns.
        awaitPush(page);

        QVERIFY(page);
        page->saveButton()->click();
        QVERIFY(page->isSaving());
        QTRY_COMPARE(page->success(), std::optional(u"Password updated."_s));
        QVERIFY(QAccessible::queryAccessibleInterface(page->saveButton())
                    ->state()
                    .busy); // a second tap during the pause does nothing
        QCOMPARE(page->saveButton()->text(), u"Saving…"_s);
        QTRY_VERIFY(m_closed);
        // The value true tells whoever pushed the page that the password was changed.
        QCOMPARE(m_result, QVariant(true));
        const auto sent = w->backend.requestsTo(u"/v2/account_password_change.php"_s);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(str(sent.first().json()["current_password"]), u"old pw"_s);
        // The token was stored as " tok " and must go into the header trimmed.
        QCOMPARE(sent.first().header("X-Auth-Token"), QByteArray("tok"));
    }

    // Return in the last field of each form runs its button.
    void returnInTheLastFieldSubmits()
    {
        AppSession::I().setToken(u"tok"_s);
        ScriptedReply hang;
        // Replies that do not finish keep both pages busy, so isSending() and isSaving() still
        // hold once the request has been recorded.
        hang.hang = true;
        w->backend.on("POST", u"/v2/password_reset_request.php"_s, hang);
        w->backend.on("POST", u"/v2/account_password_change.php"_s, hang);
        const QPointer reset = open<ResetPasswordPage>();
        QTest::keyClicks(reset->identifierField(), u"jdoe"_s);
        QTest::keyClick(reset->identifierField(), Qt::Key_Return);
        QTRY_COMPARE(w->backend.requestsTo(u"/v2/password_reset_request.php"_s).size(), 1);
        QVERIFY(reset->isSending());
        const QPointer change = open<ChangePasswordPage>();
        QTest::keyClicks(change->currentField(), u"old pw"_s);
        QTest::keyClicks(change->newField(), u"12345678"_s);
        QTest::keyClicks(change->confirmField(), u"12345678"_s);
        QTest::keyClick(change->confirmField(), Qt::Key_Return);
        QTRY_COMPARE(w->backend.requestsTo(u"/v2/account_password_change.php"_s).size(), 1);
        QVERIFY(change->isSaving());
    }

    void changeFailureShowsTheServerText()
    {
        AppSession::I().setToken(u"tok"_s);
        w->backend.onJson("POST", u"/v2/account_password_change.php"_s,
                          json{{"success", false}, {"error", "Current password is wrong"}});
        const QPointer page = open<ChangePasswordPage>();
        // The input passes the page's own checks, so the error can only come from the reply.
        page->currentField()->setText(u"bad"_s);
        page->newField()->setText(u"12345678"_s);
        page->confirmField()->setText(u"12345678"_s);
        page->saveButton()->click();
        QTRY_VERIFY(!page->isSaving());
        QVERIFY(page);
        QCOMPARE(page->error(), std::optional(u"Current password is wrong"_s));
        // The label has to return from "Saving…" once the attempt has failed.
        QCOMPARE(page->saveButton()->text(), u"Save"_s);
        QCOMPARE(w->nav->top(), page);
    }
};

QTEST_MAIN(TestPasswordPages)
#include "test_password_pages.moc"
