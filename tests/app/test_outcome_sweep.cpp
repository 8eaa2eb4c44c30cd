// What the screen says is true now. Every button of the program that sends is pressed against a
// server that fails, then pressed again once the server answers: the failure must be told once
// (not in a floating message and again in the page), wholly in view, and kept until the user
// dismisses it or the action is tried again; once the retry succeeds, nothing in the window may
// still say it failed, and no outcome is spoken twice. A slow server (each answer held until the
// test lets it go) fails twice before it succeeds: the second failure takes the first's place.
// Beside the sweep: an outcome a screen must have acted on stays with that screen, and one told
// over the window after its screen was left goes once a screen of that place tells it again.
#include "screen_tour.h"
#include "sending_buttons.h"
#include "shell/tabs.h"
#include "support/accessibility_recording.h"
#include "support/fake_backend.h"
#include "support/key_helpers.h"
#include "sweep_actions.h"
#include "ui/banner.h"
#include "ui/modal_overlay.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {

// The server a row presses against: one that answers, one that refuses first, and one slow to
// give a web page in place of its answer.
enum class Server { Answers, Refuses, SlowWebPage };

// The labels shown in the window now that say `words`, one per place that tells them: a label
// of a floating message, of a banner, of the page or of a dialog, in view or scrolled away.
QList<QLabel*> placesTelling(QWidget* window, const QString& words)
{
    QList<QLabel*> out;
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(words)) {
            out.append(label);
        }
    }
    return out;
}

// Where a label is drawn and why that is not wholly in view, or empty when it is.
QString notInView(QWidget* window, QLabel* label)
{
    const QRect inWindow(label->mapTo(window, QPoint(0, 0)), label->size());
    if (window->rect().contains(inWindow) &&
        label->visibleRegion().boundingRect() == label->rect()) {
        return {};
    }
    return u"drawn at %1,%2 %3x%4 in a window of %5x%6, %7 px of its %8 in view"_s.arg(inWindow.x())
        .arg(inWindow.y())
        .arg(inWindow.width())
        .arg(inWindow.height())
        .arg(window->width())
        .arg(window->height())
        .arg(label->visibleRegion().boundingRect().height())
        .arg(label->height());
}

// Why a told failure would not last until the user has read it, or empty when it lasts: a
// message that floats over the window goes by itself unless it has a Dismiss button.
QString goesByItself(QLabel* label)
{
    for (QWidget* at = label; at; at = at->parentWidget()) {
        if (auto* bar = qobject_cast<SnackBar*>(at)) {
            return bar->dismissButton() && bar->dismissButton()->isVisible()
                       ? QString()
                       : u"a snack bar with no Dismiss, gone by itself"_s;
        }
        if (qobject_cast<Toast*>(at)) {
            return u"a toast, gone by itself"_s;
        }
    }
    return {};
}

QString describe(QWidget* window, const QList<QLabel*>& places)
{
    QStringList out;
    for (QLabel* label : places) {
        QString kind = u"the page"_s;
        for (QWidget* at = label; at; at = at->parentWidget()) {
            if (qobject_cast<SnackBar*>(at)) {
                kind = u"a snack bar"_s;
                break;
            }
            if (qobject_cast<Banner*>(at)) {
                kind = u"a banner"_s;
                break;
            }
            if (qobject_cast<ModalOverlay*>(at)) {
                kind = u"a dialog"_s;
                break;
            }
        }
        const QPoint at = label->mapTo(window, QPoint(0, 0));
        out.append(
            u"%1 at %2,%3: \"%4\""_s.arg(kind).arg(at.x()).arg(at.y()).arg(label->text().left(90)));
    }
    return out.join(u"; "_s);
}

// The window once nothing in it has moved or changed its words for a while: an answer's
// message, and the list read again after it, are drawn on later turns.
void settle(QWidget* window)
{
    (void)QTest::qWaitFor(noRequestRunning, 10000);
    const auto read = [window] {
        QStringList drawn;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->isVisible()) {
                drawn.append(label->text());
            }
        }
        return drawn;
    };
    QStringList last = read();
    QElapsedTimer unchanged;
    unchanged.start();
    (void)QTest::qWaitFor(
        [&] {
            const QStringList now = read();
            if (now != last) {
                last = now;
                unchanged.restart();
            }
            return unchanged.elapsed() >= 150 && noRequestRunning();
        },
        10000);
}

// What a screen reader was told, in order: the words of each message shown or renamed while
// showing; a message shown and renamed at once is one telling.
QStringList toldAloud(const QList<Heard>& heard)
{
    QStringList told;
    for (const Heard& h : heard) {
        if ((h.type == QAccessible::ObjectShow || h.type == QAccessible::NameChanged) &&
            h.role == QAccessible::Notification && !h.invisible && !h.name.trimmed().isEmpty()) {
            if (told.isEmpty() || told.last() != h.name) {
                told.append(h.name);
            }
        }
    }
    return told;
}

// The words of every message shown in the window now (banners, snack bars, toasts).
QStringList shownMessages(QWidget* window)
{
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const auto* label =
            qobject_cast<QLabel*>(w->property("nelvoAnnouncedText").value<QObject*>());
        if (label && w->isVisible() && !label->text().trimmed().isEmpty()) {
            out.append(qobject_cast<Banner*>(w) ? static_cast<Banner*>(w)->text() : label->text());
        }
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Server)
Q_IMPORT_PLUGIN(RecordingBridgePlugin)

class OutcomeSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QAccessible::setActive(true); }

    void aFailureIsToldOnceAndGoesWithTheSuccess_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<Server>("server");
        const QList<SendingRow> rows = everySendingButton();
        for (int i = 0; i < rows.size(); ++i) {
            const QString row = rowName(rows[i]);
            QTest::newRow(qPrintable(row + u", answered"_s)) << i << Server::Answers;
            QTest::newRow(qPrintable(row + u", refused then answered"_s)) << i << Server::Refuses;
            QTest::newRow(qPrintable(row + u", slow server failing twice then answering"_s))
                << i << Server::SlowWebPage;
        }
    }
    void aFailureIsToldOnceAndGoesWithTheSuccess()
    {
        QFETCH(int, index);
        QFETCH(Server, server);
        const SendingRow c = everySendingButton().at(index);
        const SendingButton& a = c.button;
        QVERIFY2(c.stop.opener, "a screen of the list is gone from the tour");
        const bool slow = server == Server::SlowWebPage;
        const QString words = !a.keptLocally.isEmpty() ? a.keptLocally
                              : slow ? u"The server answered 503 (Service Unavailable)."_s
                                     : u"Database unavailable"_s;

        SweepWorld w(c.stop.level);
        // A slow server is a web page in place of the refusal, each held until the test lets it
        // go.
        const auto answer = [&](bool fails) {
            serveAnswer(w, a,
                        !fails ? ServerAnswer::Success
                        : slow ? ServerAnswer::ErrorPage
                               : ServerAnswer::Refusal,
                        slow);
        };
        const auto sent = [&] { return int(requestsSent(w, a)); };
        answer(server != Server::Answers);
        w.window->resize(1000, 800);
        w.nav->resize(w.window->size());
        const QPointer<QWidget> window = w.window.get();
        const QString unready = openReadyToSend(w, c);
        QVERIFY2(unready.isEmpty(), qPrintable(unready));
        QVERIFY(window);
        settle(window);

        const auto pressAndAnswer = [&](int count) {
            // Work kept on the device closes what it was sent from: it is opened again.
            if (!a.keptLocally.isEmpty() && a.prepare && count > 1 && !a.prepare(w)) {
                return u"what the button is on could not be opened again"_s;
            }
            QPointer<QAbstractButton> button = focusButton(window, a.name);
            if (!button) {
                return u"no enabled button named "_s + a.name;
            }
            QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
            if (a.answerQuestion && !a.answerQuestion(w)) {
                return u"the question the press asked could not be answered"_s;
            }
            if (!QTest::qWaitFor([&] { return sent() == count; }, 15000)) {
                return u"%1 requests sent, not %2"_s.arg(sent()).arg(count);
            }
            if (slow && letHeldAnswerGo(w, a) == 0) {
                return u"the slow answer was never asked for"_s;
            }
            return QString();
        };
        // The press the server answers: its outcome acknowledged where it asks to be, and the
        // window settled.
        const auto pressToSucceed = [&](int count) {
            if (QString fault = pressAndAnswer(count); !fault.isEmpty()) {
                return fault;
            }
            if (a.acknowledge && !a.acknowledge(w)) {
                return u"the outcome could not be acknowledged"_s;
            }
            settle(window);
            return QString();
        };
        QStringList faults;
        const auto toldOnceInView = [&](const QString& when) {
            const QList<QLabel*> places = placesTelling(window, words);
            if (places.size() != 1) {
                faults.append(u"%1: told %2 times: %3"_s.arg(when)
                                  .arg(places.size())
                                  .arg(describe(window, places)));
            }
            for (QLabel* label : places) {
                if (const QString hidden = notInView(window, label); !hidden.isEmpty()) {
                    faults.append(u"%1: \"%2\" not in view: %3"_s.arg(when, label->text(), hidden));
                }
                if (const QString goes = goesByItself(label);
                    !goes.isEmpty() && a.keptLocally.isEmpty()) {
                    faults.append(u"%1: \"%2\" is %3"_s.arg(when, label->text(), goes));
                }
            }
        };

        QString fault;
        int expected = 0;
        const QStringList toldAtOpening = shownMessages(window);
        if (server == Server::Answers) {
            // Answered at once: the outcome is told once, and nothing already said is said again
            // as though it were news.
            HeardEvents heard;
            fault = pressToSucceed(++expected);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            const QStringList told = toldAloud(heard.all());
            const QStringList shown = shownMessages(window);
            QStringList said;
            for (const QString& words : told) {
                if (toldAtOpening.contains(words) && shown.contains(words)) {
                    faults.append(u"\"%1\", shown before the press, is said again"_s.arg(words));
                } else if (!said.contains(words)) {
                    said.append(words);
                }
            }
            if (said.size() > 1) {
                faults.append(u"one success is told as %1 messages: %2"_s.arg(said.size())
                                  .arg(said.join(u" / "_s)));
            }
            if (!a.success.isEmpty() && placesTelling(window, a.success).size() > 1) {
                faults.append(u"the success is told in %1 places: %2"_s
                                  .arg(placesTelling(window, a.success).size())
                                  .arg(describe(window, placesTelling(window, a.success))));
            }
            if (a.changeAgain) {
                // Changed since: a "Saved." left standing would say the change is saved.
                QVERIFY(a.changeAgain(w));
                settle(window);
                const QList<QLabel*> stale = placesTelling(window, a.success);
                if (!stale.isEmpty()) {
                    faults.append(u"changed after the save, the form still says: "_s +
                                  describe(window, stale));
                }
            }
            qInfo().noquote() << u"outcome sweep %1: told %2, %3 faults"_s
                                     .arg(QString::fromLatin1(QTest::currentDataTag()))
                                     .arg(said.join(u" / "_s))
                                     .arg(faults.size());
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
            return;
        }

        // The failure, told once, in view, to stay.
        fault = pressAndAnswer(++expected);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY2(QTest::qWaitFor([&] { return !placesTelling(window, words).isEmpty(); }, 15000),
                 qPrintable(u"the failure was never told; shown: "_s +
                            shownNames(window).join(u" | "_s)));
        settle(window);
        toldOnceInView(u"after the failure"_s);

        if (slow) {
            // The same failure once more: it takes the place of the first, not one beside it.
            answer(true);
            fault = pressAndAnswer(++expected);
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            settle(window);
            toldOnceInView(u"after the second failure"_s);
        }

        // The server answers: the failure is gone from everywhere, the success said once.
        answer(false);
        HeardEvents heard;
        fault = pressToSucceed(++expected);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        const QList<QLabel*> stale = placesTelling(window, words);
        if (!stale.isEmpty()) {
            faults.append(u"after the success the failure still shows: "_s +
                          describe(window, stale));
        }
        if (!a.success.isEmpty()) {
            const QList<QLabel*> told = placesTelling(window, a.success);
            if (told.size() > 1) {
                faults.append(u"the success is told %1 times: %2"_s.arg(told.size())
                                  .arg(describe(window, told)));
            }
        }
        const QStringList told = toldAloud(heard.all());
        for (const QString& words : told) {
            if (told.count(words) > 1) {
                faults.append(u"after the success, \"%1\" is spoken twice"_s.arg(words));
                break;
            }
        }
        qInfo().noquote() << u"outcome sweep %1: %2 requests, %3 faults"_s
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(sent())
                                 .arg(faults.size());
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
    }

    // Every button that sends on every screen of the tour has its row above: a new one is failed
    // and answered before it ships.
    void everySendingButtonOfEveryScreenHasItsRow_data() { addScreenRows(); }
    void everySendingButtonOfEveryScreenHasItsRow()
    {
        QFETCH(int, level);
        QFETCH(Opener, opener);
        QFETCH(QString, ready);
        const QString screen = QString::fromLatin1(QTest::currentDataTag());
        SweepWorld w(level);
        const QString closed = showAndOpen(w, opener, ready);
        QVERIFY2(closed.isEmpty(), qPrintable(closed));
        const QStringList missing = sendingButtonsWithNoRow(w.window.get(), screen);
        QVERIFY2(missing.isEmpty(),
                 qPrintable(u"sending buttons with no row: "_s + missing.join(u", "_s)));
    }

    // An outcome the user must act on belongs to the screen it is about: a draft that did not
    // save is not told over the Drafts tab, and is told again on the Submit form.
    void anOutcomeStaysWithTheScreenItIsAbout()
    {
        SweepWorld w(2);
        w.backend.onJson("POST", u"/v2/incident_draft_save.php"_s, refusal(), 500);
        w.window->resize(1000, 800);
        w.nav->resize(w.window->size());
        w.window->show();
        QVERIFY(KeyHelpers::activate(w.window.get()));
        const QPointer<QWidget> window = w.window.get();
        auto* shell = new TabsRoot(w.signedIn, w.services());
        (void)w.nav->push(shell);
        const auto chooseTab = [shell](const QString& label) {
            for (int i = 0; i < shell->tabBar()->count(); ++i) {
                if (shell->tabBar()->tabText(i).remove(u'&') == label) {
                    shell->chooseTab(i);
                    return true;
                }
            }
            return false;
        };
        QVERIFY(chooseTab(u"Submit"_s));
        QVERIFY(waitForName(window, u"Save Draft"_s));
        QVERIFY(typeInto(u"Street"_s, u"12 Elm St"_s)(w));
        QVERIFY(window);
        QPointer<QAbstractButton> save = findButtonOnTop(window, u"Save Draft"_s);
        QVERIFY(save);
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(placesTelling(window, u"Unable to save draft"_s).size(), 1,
                                  15000);

        QVERIFY(chooseTab(u"Drafts"_s));
        QVERIFY(waitForName(window, u"Tree on wires"_s));
        settle(window);
        QVERIFY2(placesTelling(window, u"Unable to save draft"_s).isEmpty(),
                 qPrintable(describe(window, placesTelling(window, u"Unable to save draft"_s))));

        QVERIFY(chooseTab(u"Submit"_s));
        QTRY_COMPARE(placesTelling(window, u"Unable to save draft"_s).size(), 1);
        QCOMPARE(notInView(window, placesTelling(window, u"Unable to save draft"_s).first()),
                 QString());
    }

    // Work whose send failed after its screen was left is told over the window, until dismissed;
    // once a screen of that place takes the work back, that screen tells it, and the message
    // over the window, whose words would no longer be true once the work is dropped, goes.
    void anOutcomeToldElsewhereGoesWhenItsPlaceTakesTheWorkBack_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<Opener>("opener");
        QTest::addColumn<QString>("ready");
        QTest::addColumn<Moves>("prepare");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("leave");
        const QHash<QString, Stop> stops = stopsByScreen();
        const Stop edit = stops.value(u"incident edit"_s);
        const Stop chat = stops.value(u"chat room"_s);
        QTest::newRow("incident edit")
            << edit.level << edit.opener << edit.ready << typeInto(u"Street"_s, u" North"_s)
            << u"Save"_s << u"/v2/incident_update.php"_s
            << u"come back when you open its Edit again"_s << u"Discard"_s;
        QTest::newRow("chat room")
            << chat.level << chat.opener << chat.ready
            << typeInto(u"Message"_s, u"Engine 4 clear"_s) << u"Send"_s << u"/v2/chat-send.php"_s
            << u"is back in that room's message field"_s << u"Leave"_s;
    }
    void anOutcomeToldElsewhereGoesWhenItsPlaceTakesTheWorkBack()
    {
        QFETCH(int, level);
        QFETCH(Opener, opener);
        QFETCH(QString, ready);
        QFETCH(Moves, prepare);
        QFETCH(QString, button);
        QFETCH(QString, path);
        QFETCH(QString, words);
        QFETCH(QString, leave);
        SweepWorld w(level);
        serveEditedIncident(w);
        auto gate = serveHeld(w, "POST", path, ScriptedReply::json(refusal(), 500));
        w.window->resize(1000, 800);
        w.nav->resize(w.window->size());
        w.window->show();
        QVERIFY(KeyHelpers::activate(w.window.get()));
        const QPointer<QWidget> window = w.window.get();
        // A page beneath, for the one left to go back to.
        (void)w.nav->push(new Screen);
        const auto open = [&] { return opener(w) && waitForName(window, ready); };
        QVERIFY(open());
        QVERIFY(prepare(w));
        QVERIFY(window);
        QPointer<QAbstractButton> send = findButtonOnTop(window, button);
        QVERIFY(send);
        QTest::mouseClick(send, Qt::LeftButton);
        QTRY_VERIFY(!gate->waiting.empty());
        // Left while the request is out, then it fails.
        QPointer<Screen> left = w.nav->top();
        (void)w.nav->maybePop();
        QTRY_VERIFY(!left || question(window));
        if (left) {
            QVERIFY(confirmWith(leave)(w));
            QTRY_VERIFY(!left);
        }
        gate->release();
        QTRY_COMPARE_WITH_TIMEOUT(placesTelling(window, words).size(), 1, 15000);
        QCOMPARE(goesByItself(placesTelling(window, words).first()), QString());

        // The place opened again: its screen holds the work, and says so itself.
        w.backend.onJson("POST", path, json{{"success", true}});
        QVERIFY(open());
        settle(window);
        QVERIFY2(placesTelling(window, words).isEmpty(),
                 qPrintable(describe(window, placesTelling(window, words))));

        // The work dropped: nothing says that it comes back.
        QPointer<Screen> reopened = w.nav->top();
        (void)w.nav->maybePop();
        QVERIFY(confirmWith(leave)(w));
        QTRY_VERIFY(!reopened);
        settle(window);
        QVERIFY2(placesTelling(window, words).isEmpty(),
                 qPrintable(describe(window, placesTelling(window, words))));
    }
};

QTEST_MAIN(OutcomeSweep)
#include "test_outcome_sweep.moc"
