// No secret the program holds reaches a screen: the failure texts of the sign-in screen and the
// Approvals tab, and the success texts of the Approvals tab's decisions, with servers that quote
// the session token, the administration token or the scanner key back in every form and letter
// case.
#include "admin/approvals.h"
#include "admin_world.h"
#include "approval_samples.h"
#include "shell/login.h"
#include "support/painted_list_probe.h"
#include "ui/banner.h"
#include "ui/progress_button.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using WidgetHelpers::labelTexts;

namespace {
// Taken from the world itself, so the text searched for on the screen is the token the test signs
// in with.
const QString kSessionToken = AdminWorld::token; // "tok-MOD-31"
const QString kAdminToken = u"adm-7f3k9q2w51"_s;
// The scanner key of the test world's deployments.
const QString kScannerKey = u"0123456789abcdef0123456789abcdef0123456789abcdef"_s;
} // namespace

// Each data row holds a message with placeholders, which withSecrets turns into one that quotes
// the test's values. The server answers with it, the screen shows what it makes of it, and the
// test checks two things: the sentence appears with [redacted] in the right places, and none of
// the three secrets is found in any letter case. The second check covers what the first would
// miss, such as a copy elsewhere on the page.
class TestShownSecrets : public QObject {
    Q_OBJECT

    std::unique_ptr<AdminWorld> w;

    // What the screen shows after the server answered its first request with `message`.
    void showOn(const QString& screen, const QString& message, QString* shown)
    {
        // The text comes back through a pointer because QVERIFY and QTRY_VERIFY return without a
        // value, which only a void function allows.
        if (screen == u"sign-in"_s) {
            w->backend.onJson("POST", u"/v2/login_mobile.php"_s,
                              json{{"success", false}, {"message", message.toStdString()}});
            // Waiting runs the event loop, during which the screen could be deleted. The QPointer
            // then reads as null, and the check before the banner is read catches it.
            const QPointer login = new LoginScreen(w->services());
            w->nav->push(login);
            login->loginField()->setText(u"kim"_s);
            login->passwordField()->setText(u"pw"_s);
            login->signInButton()->click();
            QTRY_VERIFY(login->error().has_value());
            QVERIFY(login);
            *shown = labelTexts(login->banner()).join(u'\n');
            return;
        }
        // The moderator is signed in with both tokens.
        ZelUser moderator = ScreenFixture::user(4, 7);
        moderator.adminToken = kAdminToken;
        w->signIn(moderator, kSessionToken);
        w->backend.onJson("GET", u"/v2/incidents_pending_approval.php"_s,
                          json{{"success", false}, {"error", message.toStdString()}});
        const QPointer page = new ApprovalsPage(w->services());
        w->nav->push(page);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        *shown = labelTexts(page).join(u'\n');
    }

    // Every text the page shows: its labels and what its queue draws.
    static QString drawnOn(ApprovalsPage* page)
    {
        // The queue paints its rows itself, so they are no labels; without the probe a secret
        // drawn there would go unnoticed.
        QStringList texts = labelTexts(page);
        const PaintedListProbe probe(page->listView());
        for (int row = 0; row < probe.count(); ++row) {
            texts += probe.texts(row);
        }
        return texts.join(u'\n');
    }

    static QString withSecrets(QString message)
    {
        // Flips the case of each second character, beginning with the first: tok-MOD-31 becomes
        // ToK-mOd-31. Digits and dashes have no case and stay. The result equals neither the token
        // nor its capitals, so a search for just those two forms would miss it.
        QString mixed = kSessionToken;
        for (qsizetype i = 0; i < mixed.size(); i += 2) {
            mixed[i] = mixed[i].isUpper() ? mixed[i].toLower() : mixed[i].toUpper();
        }
        // The longer placeholders go first. Were ADMIN replaced first, ADMIN-UPPER would turn into
        // the plain token followed by -UPPER. The search is case-sensitive, so words such as
        // admin, adminToken and Session in a message are left as they are.
        return message.replace(u"ADMIN-UPPER"_s, kAdminToken.toUpper())
            .replace(u"SESSION-UPPER"_s, kSessionToken.toUpper())
            .replace(u"SESSION-MIXED"_s, mixed)
            .replace(u"SCANNER-UPPER"_s, kScannerKey.toUpper())
            .replace(u"ADMIN"_s, kAdminToken)
            .replace(u"SESSION"_s, kSessionToken)
            .replace(u"SCANNER"_s, kScannerKey);
    }

private Q_SLOTS:
    // Qt Test calls init for each data row, so every row signs in and scripts its answers in a new
    // world.
    void init() { w = std::make_unique<AdminWorld>(); }
    void cleanup() { w.reset(); }

    void failureTextsCarryNoSecret_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("message"); // ADMIN, SESSION and SCANNER stand for the secrets
        QTest::addColumn<QString>("shown");
        const QString approvals = u"approvals"_s;
        const QString signIn = u"sign-in"_s;
        QTest::newRow("approvals: admin token in prose")
            << approvals << u"Token ADMIN is not allowed here."_s
            << u"Token [redacted] is not allowed here."_s;
        // The name of the header stays readable; only its value is replaced.
        QTest::newRow("approvals: admin token as a header")
            << approvals << u"Rejected X-Admin-Token: ADMIN (expired)"_s
            << u"Rejected X-Admin-Token: [redacted] (expired)"_s;
        QTest::newRow("approvals: admin token as an assignment")
            << approvals << u"config adminToken = ADMIN failed"_s
            << u"config adminToken = [redacted] failed"_s;
        QTest::newRow("approvals: admin token in capitals")
            << approvals << u"Unknown admin key ADMIN-UPPER."_s
            << u"Unknown admin key [redacted]."_s;
        // Two secrets in one sentence: replacing must not stop at the first.
        QTest::newRow("approvals: both tokens")
            << approvals << u"Session SESSION belongs to ADMIN"_s
            << u"Session [redacted] belongs to [redacted]"_s;
        QTest::newRow("approvals: session token in capitals")
            << approvals << u"Session SESSION-UPPER expired"_s << u"Session [redacted] expired"_s;
        QTest::newRow("approvals: session token in mixed case")
            << approvals << u"Session SESSION-MIXED expired"_s << u"Session [redacted] expired"_s;
        QTest::newRow("approvals: scanner key in prose")
            << approvals << u"Scanner SCANNER refused"_s << u"Scanner [redacted] refused"_s;
        QTest::newRow("sign-in: scanner key in prose")
            << signIn << u"The scanner key SCANNER is disabled."_s
            << u"The scanner key [redacted] is disabled."_s;
        QTest::newRow("sign-in: scanner key in capitals")
            << signIn << u"Key SCANNER-UPPER refused."_s << u"Key [redacted] refused."_s;
        // The counterpart to the other rows: a message without a secret, even one naming the login
        // just typed, has to arrive unchanged.
        QTest::newRow("sign-in: nothing secret stays as sent")
            << signIn << u"Wrong password for kim."_s << u"Wrong password for kim."_s;
    }
    void failureTextsCarryNoSecret()
    {
        QFETCH(QString, screen);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QString text;
        showOn(screen, withSecrets(message), &text);
        // A failed check inside showOn returns only from showOn. Without this, the test would go
        // on with an empty text and report a second, misleading failure.
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY2(text.contains(shown), qPrintable(text));
        // All three are searched for in each row, whichever of them the message quoted.
        for (const QString& secret : {kSessionToken, kAdminToken, kScannerKey}) {
            QVERIFY2(!text.contains(secret, Qt::CaseInsensitive), qPrintable(text));
        }
    }

    // A decision the server confirms with a "message" quoting the request back: the page shows
    // the message, as the failure's, without the secrets.
    void successTextsCarryNoSecret_data()
    {
        // row is the key of a queue entry, button the caption clicked on it, and path the place
        // the decision is posted to.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message"); // ADMIN, SESSION and SCANNER as above
        QTest::addColumn<QString>("shown");
        const QString photos = u"/v2/photo_approval_action.php"_s;
        const QString audio = u"/v2/incident_audio_approval_action.php"_s;
        QTest::newRow("photo approved: every secret")
            << u"photo:21"_s << u"Approve"_s << photos
            << u"Approved for SESSION (admin ADMIN, scanner SCANNER)"_s
            << u"Approved for [redacted] (admin [redacted], scanner [redacted])"_s;
        QTest::newRow("photo approved: the request quoted")
            << u"photo:21"_s << u"Approve"_s << photos
            << u"Done: token=SESSION&admin_token=ADMIN-UPPER"_s
            << u"Done: token=[redacted]&admin_token=[redacted]"_s;
        QTest::newRow("audio approved: tokens in other cases")
            << u"audio:31"_s << u"Approve Clip"_s << audio
            << u"Clip kept for SESSION-MIXED / SCANNER-UPPER"_s
            << u"Clip kept for [redacted] / [redacted]"_s;
        QTest::newRow("audio approved: nothing secret stays as sent")
            << u"audio:31"_s << u"Approve Clip"_s << audio << u"Clip 302 kept."_s
            << u"Clip 302 kept."_s;
    }
    void successTextsCarryNoSecret()
    {
        QFETCH(QString, row);
        QFETCH(QString, button);
        QFETCH(QString, path);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        ZelUser moderator = ScreenFixture::user(4, 7);
        moderator.adminToken = kAdminToken;
        w->signIn(moderator, kSessionToken);
        w->backend.onJson("GET", u"/v2/incidents_pending_approval.php"_s,
                          ApprovalSamples::incidents());
        w->backend.onJson("GET", u"/v2/photo_approvals_list.php"_s, ApprovalSamples::photos());
        w->backend.onJson("GET", u"/v2/incident_audio_approvals_list.php"_s,
                          ApprovalSamples::audioApprovals());
        w->backend.onJson("POST", path,
                          json{{"success", true}, {"message", withSecrets(message).toStdString()}});
        const QPointer page = new ApprovalsPage(w->services());
        w->nav->push(page);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        const PaintedListProbe probe(page->listView());
        QVERIFY(probe.click(row, button));
        // A negative index means the entry has left the queue, the sign that the page took the
        // answer as a success.
        QTRY_VERIFY(probe.rowOf(row) < 0);
        QCOMPARE(w->backend.requestsTo(path).size(), 1);
        // The message may appear after the entry has gone, so it is awaited; the text is drawn
        // again at each attempt.
        QTRY_VERIFY2(drawnOn(page).contains(shown), qPrintable(drawnOn(page)));
        // Read once and kept, so the three searches look at the same text. It includes the entries
        // still in the queue.
        const QString text = drawnOn(page);
        for (const QString& secret : {kSessionToken, kAdminToken, kScannerKey}) {
            QVERIFY2(!text.contains(secret, Qt::CaseInsensitive), qPrintable(text));
        }
    }
};

QTEST_MAIN(TestShownSecrets)
#include "test_shown_secrets.moc"
