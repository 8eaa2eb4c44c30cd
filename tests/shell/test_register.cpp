/*
 * Drives the registration page against a scripted backend and checks what it shows, what it sends
 * and which analytics events it queues. Before each test a fresh fixture gets a plain screen with
 * the page pushed on top, so a finished registration has somewhere to return to. Tests fill the
 * fields through one helper, press the button or Return, then read the requests the backend
 * recorded. Sending is asynchronous, so results are polled for; scripted replies have to be in
 * place before the click.
 */
#include "backend/nelvo_analytics.h"
#include "shell/register.h"
#include "support/screen_fixture.h"
#include "ui/progress_button.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace {
// Gives a null string for a value of another type, so a wrong type in a request body shows up as a
// failed comparison instead of an exception from get().
inline QString str(const json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}
} // namespace

class TestRegister : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;
    // The screen under the page. It must be on top again once the success dialog is closed.
    Screen* below = nullptr;
    RegisterPage* page = nullptr;

    void fill(const QString& first, const QString& last, const QString& email,
              const QString& password, const QString& confirm, const QString& pager = {})
    {
        page->firstField()->setText(first);
        page->lastField()->setText(last);
        page->emailField()->setText(email);
        page->pagerField()->setText(pager);
        page->passwordField()->setText(password);
        page->confirmField()->setText(confirm);
    }
    // Reads the login IDs back from the recorded requests, in the order they arrived, so one list
    // shows both how many attempts were made and which numbers were added. A request whose
    // username is not a string makes get() throw.
    QStringList triedNames() const
    {
        QStringList names;
        for (const auto& r : w->backend.requestsTo(u"/v2/register_user.php"_s)) {
            names << QString::fromStdString(r.json()["username"].get<std::string>());
        }
        return names;
    }
    // Searches from the window, not the page, for the dialog's button. Callers poll the result, so
    // a null pointer simply means the dialog has not opened yet.
    QAbstractButton* dialogButton(const QString& text) const
    {
        return WidgetHelpers::button(w->window.get(), text);
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ScreenFixture>();
        w->backend.onJson("POST", u"/v2/nelvo_app_event.php"_s, json{{"ok", true}});
        below = new Screen;
        // Pushed before the page, so that closing the page uncovers it.
        w->nav->push(below);
        page = new RegisterPage(w->services());
        w->nav->push(page);
    }
    void cleanup()
    {
        page = nullptr;
        w.reset();
    }

    // The rows give the rule: the first character of the trimmed first name, raised to upper case,
    // followed by the last name with its case kept and its blanks and punctuation dropped.
    // "jean-luc picard" gives J + picard. An accented initial is left out, not replaced, so "Émile
    // Zola" gives just Zola. If nothing usable is left of the last name the result is empty, as
    // for "Mary" alone.
    void loginIdFromTheNames_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("id");
        QTest::newRow("apostrophe") << u"Mary"_s << u"O'Brien"_s << u"MOBrien"_s;
        QTest::newRow("case kept") << u"jean-luc"_s << u"picard"_s << u"Jpicard"_s;
        QTest::newRow("blanks around") << u"  Ann "_s << u" Lee  "_s << u"ALee"_s;
        QTest::newRow("accented initial") << u"Émile"_s << u"Zola"_s << u"Zola"_s;
        QTest::newRow("other script") << u"Иван"_s << u"Петров"_s << QString();
        QTest::newRow("digit first") << u"7even"_s << u"smith"_s << u"7smith"_s;
        QTest::newRow("only first") << u"Mary"_s << u"  "_s << QString();
    }
    void loginIdFromTheNames()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, id);
        QCOMPARE(RegisterPage::usernameFor(first, last), id);
        // The line follows every keystroke.
        page->firstField()->setText(first);
        page->lastField()->setText(last);
        QCOMPARE(page->username(), id);
        // An empty ID must show the placeholder, not a bare "Login ID: " label.
        QCOMPARE(page->usernameLine(),
                 id.isEmpty() ? u"Username will appear here"_s : u"Login ID: "_s + id);
        // Looks through the labels as well, since the accessor alone would not prove that the line
        // is on the page.
        QVERIFY(WidgetHelpers::labelTexts(page).contains(page->usernameLine()));
    }

    // Where two checks could fail, the row fixes which one is reported: "12345" is both too short
    // and different from "other", and the length message wins. The last row passes the name, email
    // and password checks, so the failure to build an ID is all that remains.
    void inputChecksInOrder_data()
    {
        QTest::addColumn<QStringList>("input"); // first, last, email, password, confirm
        QTest::addColumn<QString>("error");
        QTest::newRow("no last name")
            << QStringList{u"Mary"_s, u""_s, u"m@x"_s, u"secret"_s, u"secret"_s}
            << u"Enter first and last name."_s;
        QTest::newRow("no at sign")
            << QStringList{u"Mary"_s, u"Lee"_s, u"mary.x"_s, u"secret"_s, u"secret"_s}
            << u"Enter a valid email address."_s;
        QTest::newRow("short before mismatch")
            << QStringList{u"Mary"_s, u"Lee"_s, u"m@x"_s, u"12345"_s, u"other"_s}
            << u"Password must be at least 6 characters."_s;
        QTest::newRow("mismatch") << QStringList{u"Mary"_s, u"Lee"_s, u"m@x"_s, u"123456"_s,
                                                 u"123457"_s}
                                  << u"Passwords do not match."_s;
        QTest::newRow("no usable id")
            << QStringList{u"Иван"_s, u"Петров"_s, u"m@x"_s, u"123456"_s, u"123456"_s}
            << u"Unable to generate username. Check your name fields."_s;
    }
    void inputChecksInOrder()
    {
        QFETCH(QStringList, input);
        QFETCH(QString, error);
        fill(input[0], input[1], input[2], input[3], input[4]);
        page->createButton()->click();
        QCOMPARE(page->error(), std::optional(error));
        QVERIFY(!page->isSubmitting());
        // Gives a request sent late the time to arrive; without the wait the empty list could pass
        // too early. The list covers every endpoint, so analytics events are ruled out too.
        QTest::qWait(50);
        QVERIFY(w->backend.requests().isEmpty());
    }

    // Return in the last field creates the account, as the button does.
    void returnInTheLastFieldCreates()
    {
        w->backend.onJson("POST", u"/v2/register_user.php"_s, json{{"success", true}});
        // The confirmation starts empty and is typed key by key, so the passwords match just
        // before Return is pressed.
        fill(u"Mary"_s, u"Lee"_s, u"mary@example.net"_s, u"secret1"_s, QString());
        QTest::keyClicks(page->confirmField(), u"secret1"_s);
        QTest::keyClick(page->confirmField(), Qt::Key_Return);
        QTRY_COMPARE(triedNames(), QStringList{u"MLee"_s});
    }

    void takenIdsAreRetriedWithNumbers()
    {
        // The queued replies are used up before the standing one answers: MLee and MLee1 are
        // refused, MLee2 is accepted. One refusal carries its text in "error" and the other in
        // "message", with different wording, and both must count as a taken ID.
        w->backend.enqueue(
            "POST", u"/v2/register_user.php"_s,
            ScriptedReply::json(json{{"success", false}, {"error", "Username already taken"}}));
        w->backend.enqueue(
            "POST", u"/v2/register_user.php"_s,
            ScriptedReply::json(json{{"success", false}, {"message", "Login exists"}}));
        w->backend.onJson("POST", u"/v2/register_user.php"_s, json{{"success", true}});
        // Five blanks and a digit make six characters, which reaches the minimum length only if
        // blanks are counted. The email has blanks around it that must be trimmed, and the pager
        // is nothing but blanks.
        fill(u"Mary"_s, u"Lee"_s, u" mary@example.net "_s, u"     1"_s, u"     1"_s, u"  "_s);
        page->createButton()->click();
        QTRY_VERIFY(dialogButton(u"OK"_s));
        QCOMPARE(triedNames(), (QStringList{u"MLee"_s, u"MLee1"_s, u"MLee2"_s}));
        const auto body = w->backend.requestsTo(u"/v2/register_user.php"_s).last().json();
        QCOMPARE(str(body["email"]), u"mary@example.net"_s);
        QCOMPARE(str(body["password"]), u"     1"_s); // blanks count and are sent
        QCOMPARE(str(body["realname"]), u"Mary Lee"_s);
        // A blank pager is left out of the body altogether, not sent as an empty string.
        QVERIFY(!body.contains("pageremail"));
        QVERIFY(WidgetHelpers::labelTexts(w->window.get())
                    .contains(u"Your Login ID is:\n\nMLee2\n\nWe sent a verification link to "
                              u"mary@example.net. Open that link before signing in. Check your "
                              u"junk folder if it is not in your inbox."_s));

        // Without a stored token the sign-up events wait in the queue for the next sign-in.
        QVERIFY(w->backend.requestsTo(u"/v2/nelvo_app_event.php"_s).isEmpty());
        const auto queue =
            w->env.prefs().getStringList(NelvoAnalytics::queueKey).value_or(QStringList());
        // Three attempts still give two events, one for the start and one for the outcome: the
        // retries are not logged separately.
        QCOMPARE(queue.size(), 2);
        QVERIFY(queue[0].contains(u"nelvo_signup_started"_s));
        QVERIFY(queue[1].contains(u"\"success\":true"_s));

        dialogButton(u"OK"_s)->click();
        QTRY_COMPARE(w->nav->top(), below);
    }

    void tenTakenIdsShowTheLastRefusal()
    {
        // Reply i answers attempt i, so the number in the message tells which refusal the page
        // kept. The attempts run from MLee through MLee1 to MLee9, ten in all.
        for (int i = 0; i < 10; ++i) {
            w->backend.enqueue(
                "POST", u"/v2/register_user.php"_s,
                ScriptedReply::json(
                    json{{"success", false}, {"error", "Name taken #" + std::to_string(i)}}));
        }
        fill(u"Mary"_s, u"Lee"_s, u"m@x"_s, u"secret"_s, u"secret"_s);
        page->createButton()->click();
        // This wait relies on click() having set the submitting flag before it returns; otherwise
        // it would end at once and the count below would fail.
        QTRY_VERIFY(!page->isSubmitting());
        QCOMPARE(triedNames().size(), 10);
        QCOMPARE(triedNames().last(), u"MLee9"_s);
        QCOMPARE(page->error(), std::optional(u"Name taken #9"_s));
        QCOMPARE(w->nav->top(), page);
    }

    void otherFailuresStopAtOnce()
    {
        // This refusal says nothing about a taken name, so another number could not help and the
        // page must give up after MLee. The reply is a standing one, so a wrong retry would be
        // answered too and show up in triedNames().
        w->backend.onJson("POST", u"/v2/register_user.php"_s,
                          json{{"success", false}, {"error", "Email is blocked"}});
        fill(u"Mary"_s, u"Lee"_s, u"m@x"_s, u"secret"_s, u"secret"_s, u"pager@x"_s);
        page->createButton()->click();
        QTRY_VERIFY(!page->isSubmitting());
        QCOMPARE(triedNames(), QStringList{u"MLee"_s});
        QCOMPARE(
            str(w->backend.requestsTo(u"/v2/register_user.php"_s).first().json()["pageremail"]),
            u"pager@x"_s);
        QCOMPARE(page->error(), std::optional(u"Email is blocked"_s));
        const auto queue =
            w->env.prefs().getStringList(NelvoAnalytics::queueKey).value_or(QStringList());
        // The failure is the newest event in the queue, hence last().
        QVERIFY(queue.last().contains(u"\"error_class\":\"registration_failed\""_s));
    }
};

QTEST_MAIN(TestRegister)
#include "test_register.moc"
