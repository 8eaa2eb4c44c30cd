// The delivery, department and incident-type preference screens against the fake backend.
#include "account/account_widgets.h"
#include "account/department_preferences.h"
#include "account/incident_type_preferences.h"
#include "account/notification_preferences.h"
#include "account_world.h"
#include "support/await.h"
#include "support/key_helpers.h"
#include "ui/icon_font.h"
#include "ui/progress_button.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <memory>

using namespace Qt::StringLiterals;
using namespace AccountWorld;

// Drives three preference screens through their real widgets and judges them mainly by the
// requests a scripted backend records. Before each test a fresh fixture signs a user in and puts a
// plain screen at the bottom of the navigator; the fixture and that screen are the state the
// helpers and tests share. A test scripts the loading replies, opens a page and waits for it to
// load, then clicks or types and reads the recorded posts. Loading and saving are asynchronous, so
// results are polled, and a claim that nothing was sent is checked after a short wait.
class TestPreferencePages : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;
    // Pushed by init() and replaced for each test. Tests compare it with the navigator's top to
    // tell that a preference page has closed; nothing in this class deletes it.
    Screen* below = nullptr;

    // The loading replies have to be scripted before this call, because the page fetches its
    // record without being asked again. Callers that run the event loop afterwards mostly keep the
    // result in a QPointer, since a page can be destroyed once it leaves the navigator.
    template <typename Page> Page* open()
    {
        auto* page = new Page(w->services());
        w->nav->push(page);
        return page;
    }
    // Looks requests up by path alone and gives an empty list when none came. Tests poll its size
    // to wait for a save and check for emptiness to show that none was sent.
    QList<RecordedRequest> posts(const char* file) const { return w->backend.requestsTo(v2(file)); }
    // A screen's row as drawn: the row titled `title`.
    static LinkRow* row(QWidget* root, const QString& title)
    {
        // Gives null when no visible row has exactly this title. The search tests rely on that: a
        // row that is filtered out must come back as null, whether it was hidden or removed.
        for (LinkRow* r : root->findChildren<LinkRow*>()) {
            // isVisibleTo() asks whether the row would show if its window did, so the answer
            // depends on hidden rows and parents and not on the state of the window itself.
            if (r->text() == title && r->isVisibleTo(root->window())) {
                return r;
            }
        }
        return nullptr;
    }
    static QStringList texts(QWidget* root) { return WidgetHelpers::labelTexts(root); }

    // ---- delivery ----

    NotificationPreferencesPage* openDelivery(const json& record)
    {
        // Scripted before the page exists, so the load started by opening it already finds this
        // record.
        w->backend.on("GET", v2("prefs_delivery_get.php"), ok(record));
        const QPointer page = open<NotificationPreferencesPage>();
        // QTRY_VERIFY leaves its function with a plain return, which does not compile in a
        // function that returns a pointer, so it runs in a void lambda. A timeout therefore marks
        // the test as failed but still goes on to the return below.
        [&] { QTRY_VERIFY(!page->isLoading()); }();
        return page;
    }

    // Clicks the inner button as a user would, so the page's own handler decides what follows: a
    // consent dialog, or a save straight away. Setting the checked state directly would not be the
    // same test.
    void switchSms(NotificationPreferencesPage* page)
    {
        WidgetHelpers::click(page->smsSwitch()->switchButton());
    }

private Q_SLOTS:
    // Runs before every test function and again for every data row, so no row sees requests or
    // replies left by another.
    void init()
    {
        w = std::make_unique<ScreenFixture>();
        w->signIn(ScreenFixture::user(3), u"tok-1"_s);
        // Scripted for all tests because a department save also posts an event here; the other
        // screens can ignore it.
        w->backend.onJson("POST", v2("nelvo_app_event.php"), json{{"success", true}});
        // Gives the page under test something to return to, so that Back and a closing Save have a
        // visible result.
        below = new Screen;
        w->nav->push(below);
    }
    // Qt Test calls this after a failed test too, so the window, pages and recorded requests go
    // before the next init().
    void cleanup() { w.reset(); }

    void quietHoursRoundTrip()
    {
        // The two times test lenient reading: "7:5" has no leading zeros and must become 07:05,
        // and "22:30:15" has seconds, which are dropped to give 22:30.
        const QPointer page = openDelivery(
            json{{"quiet_hours_enabled", 1}, {"quiet_start", "7:5"}, {"quiet_end", "22:30:15"}});
        // The expected text goes through the page's own shortTime(), so the check does not depend
        // on how a time is written on the machine running it.
        QCOMPARE(page->startButton()->text(), u"Start: "_s + page->shortTime({7, 5}));
        QCOMPARE(page->endButton()->text(), u"End: "_s + page->shortTime({22, 30}));

        // The picker's time becomes the start.
        WidgetHelpers::click(page->startButton());
        Dialog* picker = nullptr;
        // The assignment is evaluated again on every poll, so picker holds the dialog as soon as
        // one is open. The same pattern is used for the consent dialogs below.
        QTRY_VERIFY((picker = openDialog(w->window.get())));
        auto* edit = picker->findChild<QTimeEdit*>(u"quietTimeEdit"_s);
        // The picker has to open on the stored start, or pressing OK without a change would alter
        // it.
        QCOMPARE(edit->time(), QTime(7, 5));
        edit->setTime(QTime(5, 45));
        WidgetHelpers::button(picker, u"OK"_s)->click();
        QTRY_COMPARE(page->startButton()->text(), u"Start: "_s + page->shortTime({5, 45}));

        w->backend.on("POST", v2("prefs_delivery_set.php"), ok());
        page->saveButton()->click();
        QTRY_COMPARE(posts("prefs_delivery_set.php").size(), 1);
        const json body = posts("prefs_delivery_set.php").first().json();
        // Times go out padded and with seconds: 5:45 from the picker is sent as "05:45:00". The
        // untouched end was loaded as "22:30:15" and is sent as "22:30:00".
        QCOMPARE_JSON(body["quiet_start"], json("05:45:00"));
        QCOMPARE_JSON(body["quiet_end"], json("22:30:00"));
        // The flag travels as the number 1, as it came, and not as a JSON true.
        QCOMPARE_JSON(body["quiet_hours_enabled"], json(1));
        QTRY_COMPARE(page->message(), std::optional(u"Saved."_s));
    }

    void deliveryNeverSavesOverARecordThatDidNotLoad_data()
    {
        QTest::addColumn<bool>("hang");
        QTest::newRow("failed") << false;
        QTest::newRow("pending") << true;
    }
    void deliveryNeverSavesOverARecordThatDidNotLoad()
    {
        QFETCH(bool, hang);
        // A hanging reply keeps the page in its loading state, while a failing one ends the load
        // with an error. Saving must be refused in both cases, and only the second has a message
        // to wait for.
        w->backend.on("GET", v2("prefs_delivery_get.php"),
                      hang ? hanging() : failing("Delivery store offline"));
        w->backend.on("POST", v2("prefs_delivery_set.php"), ok());
        const QPointer page = open<NotificationPreferencesPage>();
        if (!hang) {
            QTRY_COMPARE(page->error(), std::optional(u"Delivery store offline"_s));
            QVERIFY(texts(page).contains(u"Delivery store offline"_s));
        }
        // A disabled button covers only the mouse and keyboard. The handlers are therefore also
        // called directly below, which proves that they check for a loaded record themselves.
        QVERIFY(!page->saveButton()->isEnabled());
        // Neither the button's action nor the SMS switch may send the creation values.
        awaitTask(page->saveRemote());
        awaitTask(page->handleSmsToggleChanged(false));
        // Lets the event loop run, so that a request sent late would be recorded before the list
        // is checked for emptiness.
        QTest::qWait(100);
        QVERIFY(posts("prefs_delivery_set.php").isEmpty());
    }

    void smsConsentTakesBothTicks()
    {
        // The record holds neither consent nor terms, so switching SMS on has to ask first.
        const QPointer page = openDelivery(json{{"send_email", 1}});
        w->backend.on("POST", v2("prefs_delivery_set.php"), ok());
        switchSms(page);
        Dialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(w->window.get())));
        auto* consent = dialog->findChild<QCheckBox*>(u"smsConsent"_s);
        auto* terms = dialog->findChild<QCheckBox*>(u"smsTerms"_s);
        auto* problem = dialog->findChild<QLabel*>(u"smsConsentError"_s);
        // The sentence must name the operator taken from the deployment in use, not a fixed name.
        QVERIFY(consent->text().contains(DeliveryRules::operatorName(*w->world.deployments)));

        // Only one of the two boxes is ticked, so Continue must refuse, show the reason and leave
        // the dialog open.
        consent->setChecked(true);
        WidgetHelpers::button(dialog, u"Continue"_s)->click();
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(),
                 u"Both SMS confirmations are required before alerts can be enabled."_s);
        QVERIFY(openDialog(w->window.get()));
        terms->setChecked(true);
        // The second tick clears the message at once, before Continue is pressed again.
        QVERIFY(!problem->isVisible());
        dialog->findChild<SwitchTile*>(u"smsVoice"_s)->setChecked(true);
        WidgetHelpers::button(dialog, u"Continue"_s)->click();

        QTRY_COMPARE(posts("prefs_delivery_set.php").size(), 1);
        // The voice option was switched on only after the refused Continue, so finding it as 1 in
        // the first recorded body also shows that the refused press sent nothing.
        const json body = posts("prefs_delivery_set.php").first().json();
        QCOMPARE_JSON(body["send_pager"], json(1));
        QCOMPARE_JSON(body["sms_consent_granted"], json(1));
        QCOMPARE_JSON(body["sms_terms_acknowledged"], json(1));
        QCOMPARE_JSON(body["voice_emergency_opt_in"], json(1));
        // The wording the user agreed to is sent with the consent. The record brought no text of
        // its own, so the built-in one for this operator is expected.
        QCOMPARE(
            QString::fromStdString(body["sms_consent_text"].get<std::string>()),
            DeliveryRules::builtInConsentText(DeliveryRules::operatorName(*w->world.deployments)));
        // Polled because the switch may follow the save's reply, which can arrive after the
        // request has been recorded.
        QTRY_VERIFY(page->smsSwitch()->isChecked());
    }

    // The push card names the desktop the program runs on.
    void pushStatusNamesThisDesktop()
    {
        auto* page = openDelivery(json{{"send_email", 1}});
        const QStringList shown = texts(page);
#if defined(Q_OS_LINUX)
        QVERIFY(shown.contains(u"Push notifications are not available on Linux desktop"_s));
#endif
        // On Linux both the exact sentence and this search apply. On another system that is not
        // Windows only the search does, and on Windows the loop checks nothing.
        for (const QString& text : shown) {
#if !defined(Q_OS_WIN)
            QVERIFY2(!text.contains(u"Windows"_s), qPrintable(text));
#endif
        }
    }

    // The consent sentences show whole, wrapped inside the dialog even in the smallest window, and
    // the dialog stays where it is when its error line appears.
    void theConsentDialogShowsItsSentencesWholeAndStill_data()
    {
        // The small size forces wrapping and scrolling; the large one has room for the whole
        // dialog. The height check further down tells the two apart.
        QTest::addColumn<QSize>("window");
        QTest::newRow("the smallest window") << QSize(420, 380);
        QTest::newRow("a large window") << QSize(1440, 900);
    }
    void theConsentDialogShowsItsSentencesWholeAndStill()
    {
        QFETCH(QSize, window);
        // Both sizes are set before the page and dialog open, so they are laid out for this window
        // from the start.
        w->window->resize(window);
        w->nav->resize(w->window->size());
        auto* page = openDelivery(json{{"send_email", 1}});
        switchSms(page);
        QPointer<Dialog> dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(w->window.get())));
        WidgetHelpers::settle();
        // Gives a widget's rectangle in window coordinates, so widgets with different parents can
        // be compared with each other and with the window.
        const auto placed = [this](const QWidget* widget) {
            return QRect(widget->mapTo(w->window.get(), QPoint(0, 0)), widget->size());
        };
        // Checked again because settling runs the event loop, during which the dialog could have
        // been deleted; the QPointer would then be null.
        QVERIFY(dialog);
        const QList<QCheckBox*> boxes = dialog->findChildren<QCheckBox*>();
        // Consent and terms are the only checkboxes. The voice option is a SwitchTile and is not
        // among them.
        QCOMPARE(boxes.size(), 2);
        for (QCheckBox* box : boxes) {
            QVERIFY2(w->window->rect().contains(placed(box)), qPrintable(box->text()));
            // A sentence wider than its box takes more than one line of it.
            const QFontMetrics fm(box->font());
            // horizontalAdvance() is the width of the text on a single line. A sentence 900 pixels
            // wide in a box of 360 has to wrap, so the box must be at least two line spacings
            // high.
            if (fm.horizontalAdvance(box->text()) > box->width()) {
                QVERIFY2(box->height() >= 2 * fm.lineSpacing(), qPrintable(box->text()));
            }
        }
        const QPointer<QAbstractButton> go = WidgetHelpers::button(dialog, u"Continue"_s);
        // Positions are taken before the error line appears and compared afterwards, which is how
        // a jump of the dialog would show.
        const QRect before = placed(go);
        const QRect boxBefore = placed(boxes.first());
        // One tick alone makes Continue refuse, which brings up the error line without closing the
        // dialog.
        boxes.first()->setChecked(true);
        go->click();
        const QPointer problem = dialog->findChild<QLabel*>(u"smsConsentError"_s);
        QTRY_VERIFY(problem->isVisible());
        WidgetHelpers::settle();
        QVERIFY(go);
        // The button must keep its place and size in both windows, so a second click lands where
        // the first one did.
        QCOMPARE(placed(go), before);
        // Where the window has room for the whole dialog nothing moves; where it has not, the
        // sentences scroll, and the problem comes into view whole.
        if (window.height() >= 600) {
            // Reached only by the row that is 900 high. In the row that is 380 high the content
            // may scroll, so the first box is allowed to move.
            QCOMPARE(placed(boxes.first()), boxBefore);
        }
        QVERIFY(problem);
        // visibleRegion() leaves out what a scrolled parent cuts off, so it equals the full
        // rectangle only when the whole message is in view.
        QCOMPARE(problem->visibleRegion().boundingRect(), problem->rect());
        QVERIFY(placed(dialog).contains(placed(problem)));
        // Nothing of the dialog is cut or drawn over: each of its sentences, boxes and the
        // problem has the height its text needs, one below the other, above the buttons.
        QVERIFY(placed(problem).bottom() < placed(go).top());
        // Collects the visible widgets that share the message's parent. Only direct children are
        // taken, because a tile's inner widgets would overlap their own tile and fail the check
        // below.
        QList<QWidget*> parts;
        for (QWidget* part :
             problem->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (part->isVisible()) {
                parts << part;
            }
        }
        // Guards the loop: with an empty or nearly empty list it would pass without having
        // compared anything.
        QVERIFY(parts.size() >= 5);
        for (int i = 0; i < parts.size(); ++i) {
            const QWidget* part = parts[i];
            const auto* label = qobject_cast<const QLabel*>(part);
            const QString name =
                label ? label->text() : QString::fromLatin1(part->metaObject()->className());
            // Applies only to widgets whose height depends on their width, such as wrapped labels;
            // others have no such height to compare with.
            if (part->hasHeightForWidth()) {
                QVERIFY2(part->height() >= part->heightForWidth(part->width()), qPrintable(name));
            }
            // Starting at i + 1 compares each pair once, so five parts give ten comparisons.
            // geometry() is relative to the parent, which these widgets share.
            for (int j = i + 1; j < parts.size(); ++j) {
                QVERIFY2(!part->geometry().intersects(parts[j]->geometry()), qPrintable(name));
            }
        }
    }

    void cancellingTheConsentSendsNothing()
    {
        const QPointer page = openDelivery(json{{"voice_emergency_opt_in", 0}});
        switchSms(page);
        Dialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog(w->window.get())));
        // Changed inside the dialog and then cancelled: the choice must stay in the dialog and not
        // reach the page's preferences, as the last check confirms.
        dialog->findChild<SwitchTile*>(u"smsVoice"_s)->setChecked(true);
        WidgetHelpers::button(dialog, u"Cancel"_s)->click();
        QTRY_VERIFY(!openDialog(w->window.get()));
        QTest::qWait(100);
        QVERIFY(posts("prefs_delivery_set.php").isEmpty());
        // The click asked for SMS, but without consent the switch must read off again.
        QVERIFY(!page->smsSwitch()->isChecked());
        QCOMPARE(page->prefs().voiceOptIn, false);
    }

    void consentOnRecordSkipsTheDialogOnlyWhenComplete_data()
    {
        QTest::addColumn<int>("terms");
        QTest::addColumn<bool>("asks");
        QTest::newRow("consent and terms") << 1 << false;
        QTest::newRow("consent without terms") << 0 << true;
    }
    void consentOnRecordSkipsTheDialogOnlyWhenComplete()
    {
        QFETCH(int, terms);
        QFETCH(bool, asks);
        // Consent is 1 in both rows, so the terms value alone decides whether the dialog appears.
        auto* page =
            openDelivery(json{{"sms_consent_granted", 1}, {"sms_terms_acknowledged", terms}});
        w->backend.on("POST", v2("prefs_delivery_set.php"), ok());
        switchSms(page);
        if (asks) {
            QTRY_VERIFY(openDialog(w->window.get()));
            // The dialog is already open at this point; the extra wait shows that no save went out
            // alongside it.
            QTest::qWait(100);
            QVERIFY(posts("prefs_delivery_set.php").isEmpty());
        } else {
            QTRY_COMPARE(posts("prefs_delivery_set.php").size(), 1);
            // With both confirmations on record the click saves directly, and no dialog may appear
            // beside the request.
            QVERIFY(!openDialog(w->window.get()));
            QCOMPARE_JSON(posts("prefs_delivery_set.php").first().json()["send_pager"], json(1));
        }
    }

    void switchingSmsOffSendsEverythingAtOnce()
    {
        auto* page = openDelivery(json{{"send_email", 1},
                                       {"send_pager", 1},
                                       {"sms_consent_granted", 1},
                                       {"sms_terms_acknowledged", 1},
                                       {"voice_emergency_opt_in", 1}});
        w->backend.on("POST", v2("prefs_delivery_set.php"), ok());
        // An unsaved e-mail change rides along.
        WidgetHelpers::click(page->emailSwitch()->switchButton());
        // The e-mail switch only changes the page's own state; it waits for Save or for another
        // action that sends the whole record.
        QVERIFY(posts("prefs_delivery_set.php").isEmpty());
        // Turning SMS off needs no dialog and posts at once.
        switchSms(page);
        QTRY_COMPARE(posts("prefs_delivery_set.php").size(), 1);
        const json body = posts("prefs_delivery_set.php").first().json();
        QCOMPARE_JSON(body["send_pager"], json(0));
        // Switching off also withdraws both confirmations, so by the rule tested above the next
        // switch-on asks again. The voice choice is left as it was, at 1.
        QCOMPARE_JSON(body["sms_consent_granted"], json(0));
        QCOMPARE_JSON(body["sms_terms_acknowledged"], json(0));
        QCOMPARE_JSON(body["send_email"], json(0));
        QCOMPARE_JSON(body["voice_emergency_opt_in"], json(1));
    }

    void switchesAreLockedWhileASaveRuns()
    {
        const QPointer page = openDelivery(json{{"send_email", 1}});
        // The delay of 400 ms keeps the save running long enough to observe the locked state and
        // to click during it.
        w->backend.on("POST", v2("prefs_delivery_set.php"),
                      delayed(ok(json{{"send_email", 1}}), 400));
        page->saveButton()->click();
        QTRY_VERIFY(page->isSaving());
        QVERIFY(page);
        QCOMPARE(page->saveButton()->text(), u"Saving…"_s);
        QVERIFY(!page->emailSwitch()->isEnabled());
        QVERIFY(!page->smsSwitch()->isEnabled());
        // A click on the locked switch must change nothing: sendEmail stays true, as loaded.
        WidgetHelpers::click(page->emailSwitch()->switchButton());
        QVERIFY(page->prefs().sendEmail);
        QTRY_VERIFY(!page->isSaving());
        QVERIFY(page->emailSwitch()->isEnabled());
        // Still one request, so the click made during the save was not queued up as a second one.
        QCOMPARE(posts("prefs_delivery_set.php").size(), 1);
    }

    // Save pressed from the keyboard: the keyboard is on Save again once the save is over, whether
    // it worked or not, rather than on Back, where the next Space would leave the page.
    void keyboardStaysOnSave_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("saved") << false;
        QTest::newRow("failed") << true;
    }
    void keyboardStaysOnSave()
    {
        QFETCH(bool, fails);
        // Keyboard focus is only given to widgets of an active window, so this has to come before
        // any key press or focus check.
        QVERIFY(KeyHelpers::activate(w->window.get()));
        const QPointer page = openDelivery(json{{"send_email", 1}});
        w->backend.on("POST", v2("prefs_delivery_set.php"),
                      delayed(fails ? failing("Store offline") : ok(json{{"send_email", 1}}), 200));
        QVERIFY(KeyHelpers::tabInto(page->saveButton()));
        KeyHelpers::press(Qt::Key_Space);
        // Waiting for the save to start has to come first. Without it the next line could pass
        // before the save had begun, and the focus would be checked too early.
        QTRY_VERIFY(page->isSaving());
        QTRY_VERIFY(!page->isSaving());
        QCOMPARE(posts("prefs_delivery_set.php").size(), 1);
        // The message is set after a successful save only, so it tells the two rows apart.
        QCOMPARE(page->message().has_value(), !fails);
        QCOMPARE(QApplication::focusWidget(), page->saveButton());
        // Space again saves again, once it is no longer the second half of the first press.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Runs on each poll, so Space is pressed repeatedly until one press is accepted
                // and a second request is recorded.
                KeyHelpers::press(Qt::Key_Space);
                return posts("prefs_delivery_set.php").size() == 2;
            },
            10000));
        QTRY_VERIFY(!page->isSaving());
        // The repeated presses must add up to exactly one more save, with none starting a third
        // after the second has finished.
        QCOMPARE(posts("prefs_delivery_set.php").size(), 2);
        // Had the keyboard been on Back, one of those presses would have left the page.
        QCOMPARE(w->nav->top(), page);
    }

    // The page opens while its record loads, the delivery switches hidden: once they show, the
    // keyboard is on the first of them, not on a row further down where a space typed at once
    // opens another page; unless the user moved it while the record loaded.
    void keyboardStartsOnTheFirstSwitch_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("left where the page put it") << false;
        QTest::newRow("moved on while the record loaded") << true;
    }
    void keyboardStartsOnTheFirstSwitch()
    {
        QFETCH(bool, moved);
        QVERIFY(KeyHelpers::activate(w->window.get()));
        ScriptedReply record = ok(json{{"send_email", 1}});
        // The reply is kept back until answerHeld(), so the test and not a timer decides how long
        // the page stays in its loading state.
        record.heldBy = w->backend.heldReplies();
        w->backend.on("GET", v2("prefs_delivery_get.php"), record);
        const QPointer page = open<NotificationPreferencesPage>();
        // Two frames drawn: what the page does after the next frame, and after the one after it,
        // has been done.
        const auto twoFrames = [page] {
            // The lambda is used again after the event loop has run, when the page could be gone;
            // it then reports failure instead of calling into it.
            if (!page) {
                return false;
            }
            // Shared with the callbacks because the wait can time out and return first; a late
            // frame then still writes to a live flag.
            auto drawn = std::make_shared<bool>(false);
            // The second callback is registered from inside the first, so it runs one frame later.
            // Registering both here would wait for a single frame.
            page->afterNextFrame(
                [page, drawn] { page->afterNextFrame([drawn] { *drawn = true; }); });
            return QTest::qWaitFor([drawn] { return *drawn; }, 10000);
        };
        // Once the request is held the page is known to be waiting for its record, and the focus
        // it has now is the one set during loading.
        QTRY_VERIFY(!w->backend.heldReplies()->waiting.empty());
        QVERIFY(twoFrames());
        QPointer<QWidget> chosen;
        if (moved) {
            // Shift+Tab from where the page put the keyboard, onto another stop.
            QVERIFY(QApplication::focusWidget());
            KeyHelpers::press(Qt::Key_Backtab, Qt::ShiftModifier);
            // Held in a QPointer so that a widget destroyed when the record arrives shows up as
            // null and not as a stale address.
            chosen = QApplication::focusWidget();
            QVERIFY(chosen);
        }
        w->backend.answerHeld();
        QTRY_VERIFY(page && !page->isLoading());
        // Focus may be moved a frame or two after the load ends, so reading it right away could
        // miss a late change.
        QVERIFY(twoFrames());
        QVERIFY(page);
        QVERIFY(page->emailSwitch()->isVisible());
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (moved) {
            QVERIFY(chosen);
            QCOMPARE(focused, chosen.data());
        } else {
            // The keyboard sits on a widget inside the switch row, such as its button, so the row
            // is checked as an ancestor and not for equality.
            QVERIFY2(page->emailSwitch()->isAncestorOf(focused),
                     qPrintable(focused->accessibleName() + u' ' +
                                QString::fromLatin1(focused->metaObject()->className())));
        }
    }

    // ---- departments ----

    void departmentSavesSendEveryCounty_data()
    {
        QTest::addColumn<QByteArray>("counties");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("allRow");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("countyCount");
        QTest::addColumn<int>("departmentCount");
        // Codes are put in upper case and in text order: "e9" and "E10" go out as "E10", "E9",
        // because '1' sorts before '9'. Counties A and C are listed with empty arrays but not
        // counted, giving 1 county and 2 departments.
        QTest::newRow("codes in one county")
            << QByteArray(R"(["A","B","C"])")
            << QByteArray(R"({"county_departments":{"B":["e9","E10"]}})") << u"2 selected"_s
            << QByteArray(R"({"A":[],"B":["E10","E9"],"C":[]})") << 1 << 2;
        // "Gone" is in the saved filter but not in the county list. It must still be counted and
        // sent, or saving would silently drop the user's choice.
        QTest::newRow("a county the list lost")
            << QByteArray(R"(["A"])") << QByteArray(R"({"county_departments":{"Gone":["G1"]}})")
            << u"1 selected"_s << QByteArray(R"({"A":[],"Gone":["G1"]})") << 1 << 1;
        // An empty allRow means that no count is looked for in this row. Each listed county is
        // still sent, with an empty array.
        QTest::newRow("nothing chosen") << QByteArray(R"(["A","B"])") << QByteArray(R"({})")
                                        << QString() << QByteArray(R"({"A":[],"B":[]})") << 0 << 0;
    }
    void departmentSavesSendEveryCounty()
    {
        QFETCH(QByteArray, counties);
        QFETCH(QByteArray, record);
        QFETCH(QString, allRow);
        QFETCH(QByteArray, sent);
        QFETCH(int, countyCount);
        QFETCH(int, departmentCount);
        json countyReply{{"success", true}, {"counties", json::parse(counties.toStdString())}};
        w->backend.onJson("GET", v2("counties.php"), countyReply);
        json rec = json::parse(record.toStdString());
        w->backend.on("GET", v2("prefs_departments_get.php"), ok(rec));
        w->backend.on("POST", v2("prefs_departments_set.php"), ok());
        const QPointer page = open<DepartmentPreferencesPage>();
        QTRY_VERIFY(!page->isLoading());
        if (!allRow.isEmpty()) {
            QVERIFY(texts(page).contains(allRow));
        }
        // Nothing has been changed at this point; pressing Save sends the loaded filter all the
        // same.
        WidgetHelpers::button(page, u"Save"_s)->click();
        QTRY_COMPARE(posts("prefs_departments_set.php").size(), 1);
        QCOMPARE_JSON(posts("prefs_departments_set.php").first().json()["county_departments"],
                      json::parse(sent.toStdString()));
        QTRY_COMPARE(posts("nelvo_app_event.php").size(), 1);
        const json event = posts("nelvo_app_event.php").first().json();
        // The event is searched as text, so the check holds wherever in the body the name and the
        // counts are placed.
        QCOMPARE(event.dump().find("nelvo_coverage_selected") != std::string::npos, true);
        const std::string fields = event.dump();
        QVERIFY(fields.find("\"county_count\":" + std::to_string(countyCount)) !=
                std::string::npos);
        QVERIFY(fields.find("\"department_count\":" + std::to_string(departmentCount)) !=
                std::string::npos);
        // "Save" closes the screen after success.
        QTRY_COMPARE(w->nav->top(), below);
    }

    void departmentsNeverSaveOverAFilterThatDidNotLoad_data()
    {
        QTest::addColumn<bool>("countiesFail");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<QString>("shown");
        // The filter reply fails in this row too, because hang is false; the text looked for is
        // the status of the county request.
        QTest::newRow("county list failed") << true << false << u"503"_s;
        QTest::newRow("filter failed") << false << false << u"Filter store offline"_s;
        QTest::newRow("still loading") << false << true << QString();
    }
    void departmentsNeverSaveOverAFilterThatDidNotLoad()
    {
        QFETCH(bool, countiesFail);
        QFETCH(bool, hang);
        QFETCH(QString, shown);
        w->backend.on("GET", v2("counties.php"),
                      countiesFail ? ScriptedReply::text("down", 503)
                                   : ScriptedReply::json(json{{"counties", {"A"}}}));
        w->backend.on("GET", v2("prefs_departments_get.php"),
                      hang ? hanging() : failing("Filter store offline"));
        w->backend.on("POST", v2("prefs_departments_set.php"), ok());
        const QPointer page = open<DepartmentPreferencesPage>();
        if (!hang) {
            QTRY_VERIFY(!page->isLoading());
            // The labels are joined so that the expected text may be just a part of one, as "503"
            // is.
            QVERIFY(texts(page).join(u'\n').contains(shown));
        }
        QVERIFY(!WidgetHelpers::button(page, u"Save"_s)->isEnabled());
        QVERIFY(!WidgetHelpers::button(page, u"Clear All"_s)->isEnabled());
        // These calls go past the disabled buttons, so each action must itself refuse to send
        // while the filter is unknown.
        awaitTask(page->save(true));
        awaitTask(page->clearAll());
        awaitTask(page->setAllDepartments());
        // Leaving must stay possible although there is nothing to save; a false here would hold
        // the user on the page.
        QVERIFY(awaitTask(page->onWillPop()));
        QTest::qWait(100);
        QVERIFY(posts("prefs_departments_set.php").isEmpty());
    }

    void pickedCodesAreSavedWhenLeaving_data()
    {
        QTest::addColumn<bool>("saveFails");
        QTest::newRow("saved") << false;
        QTest::newRow("save fails") << true;
    }
    void pickedCodesAreSavedWhenLeaving()
    {
        QFETCH(bool, saveFails);
        w->backend.onJson("GET", v2("counties.php"), json{{"counties", {"Alpha", "Beta"}}});
        w->backend.on("GET", v2("prefs_departments_get.php"), ok());
        // Departments come in three shapes: dept_code with dept_name, code with name, and a code
        // alone. The last has no name, so its row is titled by the code, "L3".
        w->backend.onJson("GET", v2("departments.php"),
                          json{{"departments",
                                {{{"dept_code", "eng1"}, {"dept_name", "Engine One"}},
                                 {{"code", "R2"}, {"name", "Rescue Two"}},
                                 {{"code", "L3"}}}}});
        w->backend.on("POST", v2("prefs_departments_set.php"),
                      saveFails ? failing("Filter store offline") : ok());
        const QPointer page = open<DepartmentPreferencesPage>();
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        WidgetHelpers::click(row(page, u"Beta"_s));
        QPointer<DepartmentPickerPage> picker = nullptr;
        QTRY_VERIFY((picker = qobject_cast<DepartmentPickerPage*>(w->nav->top())));
        QTRY_VERIFY(!picker->isLoading());
        // The picker asks for the chosen county only, by name.
        QCOMPARE(w->backend.requestsTo(v2("departments.php")).first().rawQuery,
                 QByteArray("county_name=Beta"));
        // The search narrows the cards by name or code, in any case.
        picker->searchField()->setText(u"ENG"_s);
        QTRY_VERIFY(row(picker, u"Engine One"_s));
        // "Rescue Two" with code R2 contains "ENG" in neither its name nor its code, so the search
        // must drop it.
        QVERIFY(!row(picker, u"Rescue Two"_s));
        WidgetHelpers::click(row(picker, u"Engine One"_s));
        // Clearing the search brings L3 back, and Engine One has to stay chosen although the list
        // was filtered in between. The count of 2 further down depends on it.
        picker->searchField()->clear();
        QTRY_VERIFY(row(picker, u"L3"_s));
        WidgetHelpers::click(row(picker, u"L3"_s));
        WidgetHelpers::button(picker, u"Save"_s)->click();
        QTRY_COMPARE(w->nav->top(), page);
        QTRY_VERIFY(texts(page).contains(u"2 selected"_s));
        // Saving in the picker only hands the codes to the page below; the account's filter is not
        // sent until that page is saved or left.
        QVERIFY(posts("prefs_departments_set.php").isEmpty());

        // Back closes at once and saves behind it.
        awaitTask(w->nav->maybePop());
        // Compared without polling: the page must already be gone when Back returns, whether or
        // not the save has been answered.
        QCOMPARE(w->nav->top(), below);
        QTRY_COMPARE(posts("prefs_departments_set.php").size(), 1);
        // The code listed as "eng1" is sent as "ENG1", and Alpha goes along empty.
        QCOMPARE_JSON(posts("prefs_departments_set.php").first().json()["county_departments"],
                      json::parse(R"({"Alpha":[],"Beta":["ENG1","L3"]})"));
        if (saveFails) {
            // The failure is not lost with the screen.
            QTRY_VERIFY(SnackBar::current(w->window.get()));
            // Looked up on the window, because the page that started the save has already closed
            // and could not show the message.
            QVERIFY(SnackBar::current(w->window.get())->text().contains(u"Filter store offline"_s));
        }
    }

    // A county's departments open with the keyboard in their search, also while they load:
    // words typed at once, a space among them, filter the list as it arrives and press nothing
    // (Back was focused while the list loaded, and the space left the page).
    void thePickerOpensInItsSearch()
    {
        QVERIFY(KeyHelpers::activate(w->window.get()));
        w->backend.onJson("GET", v2("counties.php"), json{{"counties", {"Alpha", "Beta"}}});
        w->backend.on("GET", v2("prefs_departments_get.php"), ok());
        ScriptedReply departments = ok(json{{"departments",
                                             {{{"dept_code", "eng1"}, {"dept_name", "Engine One"}},
                                              {{"code", "R2"}, {"name", "Rescue Two"}}}}});
        // Holds the department list back, so the typing below falls into the loading time.
        departments.heldBy = w->backend.heldReplies();
        w->backend.on("GET", v2("departments.php"), departments);
        const QPointer page = open<DepartmentPreferencesPage>();
        QTRY_VERIFY(page && !page->isLoading());
        WidgetHelpers::click(row(page, u"Beta"_s));
        QPointer<DepartmentPickerPage> picker;
        QTRY_VERIFY((picker = qobject_cast<DepartmentPickerPage*>(w->nav->top())));
        QTRY_VERIFY(!w->backend.heldReplies()->waiting.empty());
        for (const QChar c : u"Rescue Two"_s) {
            // The focus is asked for again for each character, so a key goes wherever a user's
            // would, even if the focus moves halfway.
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        }
        w->backend.answerHeld();
        // Also ends when the picker has closed, so that case fails on the next line with a clear
        // message and not by using a null pointer.
        QTRY_VERIFY(!picker || !picker->isLoading());
        QVERIFY2(picker, "the picker has closed");
        QCOMPARE(w->nav->top(), picker.data());
        QCOMPARE(picker->searchField()->text(), u"Rescue Two"_s);
        QTRY_VERIFY(row(picker, u"Rescue Two"_s));
        QVERIFY(!row(picker, u"Engine One"_s));
        // The typed space must land in the search; had it reached a row, that department would be
        // chosen here.
        QVERIFY(picker->selected().isEmpty());
    }

    void goingBackFromThePickerKeepsTheCounty()
    {
        w->backend.onJson("GET", v2("counties.php"), json{{"counties", {"Alpha"}}});
        // X1 is in the saved filter but not in the department list, which offers only Y2.
        w->backend.on("GET", v2("prefs_departments_get.php"),
                      ok(json{{"county_departments", {{"Alpha", {"X1"}}}}}));
        w->backend.onJson("GET", v2("departments.php"), json{{"departments", {{{"code", "Y2"}}}}});
        const QPointer page = open<DepartmentPreferencesPage>();
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(page);
        WidgetHelpers::click(row(page, u"Alpha"_s));
        QPointer<DepartmentPickerPage> picker = nullptr;
        QTRY_VERIFY((picker = qobject_cast<DepartmentPickerPage*>(w->nav->top())));
        QTRY_VERIFY(!picker->isLoading());
        QVERIFY(picker);
        WidgetHelpers::click(row(picker, u"Y2"_s));
        // The unlisted X1 stays chosen in the picker beside the new Y2. The extra parentheses keep
        // the macro from splitting the set at its comma.
        QCOMPARE(picker->selected(), (QSet<QString>{u"X1"_s, u"Y2"_s}));
        awaitTask(w->nav->maybePop());
        QTRY_COMPARE(w->nav->top(), page);
        // Back discards what was picked: Y2 is gone and the page still holds just X1, unlike the
        // picker's Save, which hands its choice over.
        QCOMPARE(page->selection().value(u"Alpha"_s), QSet<QString>{u"X1"_s});
        QVERIFY(!page->selectionChanged());
        // The selection equals what was loaded, so leaving the page has nothing to save and must
        // send nothing.
        awaitTask(w->nav->maybePop());
        QTest::qWait(100);
        QVERIFY(posts("prefs_departments_set.php").isEmpty());
    }

    // ---- incident types ----

    IncidentTypePreferencesPage* openTypes(const json& ids)
    {
        // The ids are passed on as given, so a test can include one, such as 99, that the type
        // list below does not contain.
        w->backend.on("GET", v2("prefs_incident_types_get.php"),
                      ok(json{{"incident_type_ids", ids}}));
        w->backend.onJson("GET", v2("incident_types.php"),
                          json{{"types",
                                {{{"id", 30}, {"type", "Fire"}, {"cat", "Fire"}},
                                 {{"id", 4}, {"type", "Crash"}},
                                 {{"id", 17}, {"type", "Flood"}}}}});
        w->backend.on("POST", v2("prefs_incident_types_set.php"), ok());
        const QPointer page = open<IncidentTypePreferencesPage>();
        [&] { QTRY_VERIFY(!page->isLoading()); }();
        return page;
    }

    void typeSavesSendAscendingIds()
    {
        // The unlisted 99 counts, so the page shows 4. Clicking Fire removes id 30, leaving 3, and
        // the rest go out in numeric order as 4, 17, 99 although they were loaded as 30, 4, 17,
        // 99.
        auto* page = openTypes(json{30, 4, 17, 99});
        QVERIFY(texts(page).contains(u"4 selected"_s));
        WidgetHelpers::click(row(page, u"Fire"_s));
        QVERIFY(texts(page).contains(u"3 selected"_s));
        WidgetHelpers::button(page, u"Save"_s)->click();
        QTRY_COMPARE(posts("prefs_incident_types_set.php").size(), 1);
        // An id without a listed type is kept.
        QCOMPARE_JSON(posts("prefs_incident_types_set.php").first().json()["incident_type_ids"],
                      json({4, 17, 99}));
        QTRY_COMPARE(w->nav->top(), below);
    }

    // A type's tick is read as its checked state, by the mouse and by a screen reader's action.
    void chosenTypesReadChecked()
    {
        auto* page = openTypes(json{30, 4, 17, 99});
        // Fetched once and read again after each change, so a state copied when the interface was
        // made would fail the later checks.
        QAccessibleInterface* fire = QAccessible::queryAccessibleInterface(row(page, u"Fire"_s));
        QCOMPARE(fire->role(), QAccessible::CheckBox);
        QVERIFY(fire->state().checkable);
        QVERIFY(fire->state().checked);
        WidgetHelpers::click(row(page, u"Fire"_s));
        QVERIFY(texts(page).contains(u"3 selected"_s));
        QVERIFY(!fire->state().checked);
        // Triggers the row's first accessible action, as assistive software would. It must change
        // the selection itself and not just the reported state, hence the check that the count is
        // back to 4.
        fire->actionInterface()->doAction(fire->actionInterface()->actionNames().value(0));
        QVERIFY(texts(page).contains(u"4 selected"_s));
        QVERIFY(fire->state().checked);
    }

    void allTypesIsSavedOnlyOnLeaving()
    {
        auto* page = openTypes(json{4});
        // Choosing all types clears the individual choice: the page starts with id 4 and ends with
        // an empty list.
        WidgetHelpers::click(row(page, u"All Incident Types"_s));
        QTest::qWait(100);
        // The choice stays on the page until it is left, so a user can still change it without a
        // request for each click.
        QVERIFY(posts("prefs_incident_types_set.php").isEmpty());
        awaitTask(w->nav->maybePop());
        QCOMPARE(w->nav->top(), below);
        QTRY_COMPARE(posts("prefs_incident_types_set.php").size(), 1);
        // An empty array has to be sent explicitly; json::array() is used because json{} would be
        // null, which is a different value.
        QCOMPARE_JSON(posts("prefs_incident_types_set.php").first().json()["incident_type_ids"],
                      json::array());
    }

    void typesNeverSaveOverAFilterThatDidNotLoad()
    {
        w->backend.on("GET", v2("prefs_incident_types_get.php"), failing("Type store offline"));
        w->backend.on("POST", v2("prefs_incident_types_set.php"), ok());
        const QPointer page = open<IncidentTypePreferencesPage>();
        QTRY_VERIFY(texts(page).contains(u"Type store offline"_s));
        QVERIFY(page);
        QVERIFY(!WidgetHelpers::button(page, u"Save"_s)->isEnabled());
        QVERIFY(!WidgetHelpers::button(page, u"Clear All"_s)->isEnabled());
        // Called directly for the same reason as in the department test: the disabled buttons
        // alone would not show that the methods refuse.
        awaitTask(page->save(true));
        awaitTask(page->clearAll());
        QTest::qWait(100);
        QVERIFY(posts("prefs_incident_types_set.php").isEmpty());
    }

    // After a failed load nothing can be saved and the account's filter is unknown: the two
    // actions are drawn as disabled, and the "All" row claims neither "all" nor a count.
    void failedLoadShowsNothingAsChosen_data()
    {
        QTest::addColumn<bool>("types");
        QTest::addColumn<QString>("allTitle");
        QTest::addColumn<QString>("shown");
        QTest::newRow("departments") << false << u"All Departments"_s << u"Filter store offline"_s;
        QTest::newRow("incident types")
            << true << u"All Incident Types"_s << u"Type store offline"_s;
    }
    void failedLoadShowsNothingAsChosen()
    {
        QFETCH(bool, types);
        QFETCH(QString, allTitle);
        QFETCH(QString, shown);
        // Applies the program's theme first, so the button pictures compared below are drawn with
        // its enabled and disabled styles.
        Theme::apply(Theme::build(Theme::current()));
        w->backend.on("GET", v2("counties.php"), ScriptedReply::json(json{{"counties", {"A"}}}));
        w->backend.on("GET", v2("prefs_departments_get.php"), failing("Filter store offline"));
        w->backend.on("GET", v2("prefs_incident_types_get.php"), failing("Type store offline"));
        // Both branches are cast to Screen*, because the conditional operator needs one common
        // type for two unrelated page pointers.
        const QPointer<Screen> page =
            types ? static_cast<Screen*>(open<IncidentTypePreferencesPage>())
                  : static_cast<Screen*>(open<DepartmentPreferencesPage>());
        QTRY_VERIFY(texts(page).contains(shown));
        for (const QString& action : {u"Save"_s, u"Clear All"_s}) {
            QAbstractButton* button = WidgetHelpers::button(page, action);
            // Takes the button as the page left it, then forces it enabled for a second picture
            // and disables it again. Equal pictures would mean that the user cannot see that the
            // action is unavailable.
            const QImage drawn = button->grab().toImage();
            button->setEnabled(true);
            const QImage active = button->grab().toImage();
            button->setEnabled(false);
            QVERIFY2(drawn != active, qPrintable(action + u" looks active"_s));
        }
        LinkRow* all = row(page, allTitle);
        QVERIFY(all);
        QVERIFY(!all->isEnabled());
        // With the filter unknown, a count such as "2 selected" would claim something that was
        // never loaded.
        QVERIFY(!texts(all).join(u' ').contains(u"selected"_s));
        // A tick may exist as a hidden widget, so its visibility within the row is checked and not
        // its presence.
        for (IconLabel* mark : all->findChildren<IconLabel*>()) {
            QVERIFY2(!mark->isVisibleTo(all), "a tick is drawn");
        }
    }
};

QTEST_MAIN(TestPreferencePages)
#include "test_preference_pages.moc"
