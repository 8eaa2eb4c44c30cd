// The Control Panel against the fake backend: who gets it, when a search starts, what a reply
// may replace, the layout at the split width, the refusal to delete oneself, the filter options'
// fallbacks, and the diagnostics and tone review buttons.
#include "admin/control_panel.h"
#include "admin/control_panel_filter_pickers.h"
#include "admin/push_diagnostics.h"
#include "support/accessibility_recording.h"
#include "support/key_helpers.h"
#include "support/manual_scheduler.h"
#include "support/screen_fixture.h"
#include "ui/banner.h"
#include "ui/dialogs.h"
#include "ui/form_field.h"
#include "ui/modal_overlay.h"
#include "ui/picker_sheet.h"
#include "ui/switch.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
// The paths serve both to script the fake backend and to look up what was sent to it, so a reply
// and the check on its request cannot drift apart.
const auto kList = u"/v2/admin_list_users.php"_s;
const auto kSave = u"/v2/admin_save_user.php"_s;
const auto kDelete = u"/v2/admin_delete_user.php"_s;
const auto kCounties = u"/v2/counties.php"_s;
const auto kDepartments = u"/v2/departments.php"_s;
const auto kTypes = u"/v2/incident_types.php"_s;
const auto kPush = u"/v2/push_diagnostics.php"_s;

// The row has a pager setting but neither can_use_media_portal nor premium_dispatcher. The save
// tests depend on that absence, so adding either key here would change what they prove.
json kim(const char* realname = "Kim Ray")
{
    return json{{"id", 31},       {"login", "kim"}, {"realname", realname}, {"email", "k@x.test"},
                {"userlevel", 3}, {"send_pager", 1}};
}

// A search's answer of `count` users, Kim Ray first.
json usersAnswer(int count)
{
    json users = json::array();
    for (int i = 0; i < count; ++i) {
        json user = kim();
        // Each user gets an id of its own while the other fields stay the same: a count of 2 gives
        // ids 31 and 32, both named Kim Ray.
        user["id"] = 31 + i;
        users.push_back(user);
    }
    return json{{"users", users}};
}
} // namespace

// Qt finds a statically linked plugin only if the program imports it by class name. The line
// stands outside the unnamed namespace because the function the macro declares is defined
// elsewhere and needs external linkage.
Q_IMPORT_PLUGIN(RecordingBridgePlugin)

class TestAdminPage : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> w;
    // The page goes away with the navigator's stack, and this pointer then turns null. cleanup and
    // leftWhileItsSearchIsOut use that to tell that the page is really gone.
    QPointer<ControlPanelPage> page;

    // The defaults give a super admin with id 7. Tests that need a lower level, another token or a
    // known own id pass theirs.
    void open(int level = 5, const QString& adminToken = u"adm-7"_s, qint64 id = 7)
    {
        ZelUser u = ScreenFixture::user(level, id);
        // Only a null token leaves the user without one. A blank but non-null string is set as
        // given, which the gate test needs for its blank token row.
        if (!adminToken.isNull()) {
            u.adminToken = adminToken;
        }
        // The session token differs from the admin token, so a test can tell from a request or a
        // link which of the two was used.
        w->signIn(u, u"sess-7"_s);
        page = new ControlPanelPage(w->services());
        w->nav->push(page);
        QTRY_COMPARE(w->nav->top(), page.data());
    }
    // Runs a search at once by way of the Refresh button, without waiting out the pause that
    // follows typing. The page must be open and past its gate, since the button has to exist.
    void search(const QString& text)
    {
        QVERIFY(page);
        page->searchField()->setText(text);
        // One turn of the event loop lets the page take in the new text before Refresh is pressed.
        QTest::qWait(0);
        QAbstractButton* refresh = button(w->window.get(), u"Refresh"_s);
        QVERIFY(refresh);
        refresh->click();
    }
    // Finds a card by one of its labels, compared whole: "Kim Ray" finds the card, "Kim" does not.
    // The result is null when the page is gone or no visible card matches, so it can be polled
    // while a list is being drawn.
    QWidget* cardWith(const QString& text) const
    {
        if (!page) {
            return nullptr;
        }
        for (auto* frame : page->listPane()->findChildren<QFrame*>(u"userCard"_s)) {
            // Hidden cards are passed over, so a card no longer shown is not taken for a current
            // one.
            if (frame->isVisibleTo(page) && labelTexts(frame).contains(text)) {
                return frame;
            }
        }
        return nullptr;
    }
    // Returns the first form field with exactly this label, or null. Several callers use the
    // result directly, so the label must be on the form by then.
    FormField* field(const QString& label) const
    {
        for (auto* f : page->findChildren<FormField*>()) {
            if (f->label() == label) {
                return f;
            }
        }
        return nullptr;
    }

private Q_SLOTS:
    void init() { w = std::make_unique<ScreenFixture>(); }
    void cleanup()
    {
        // Destroying the fixture must take the page with it. A page still alive afterwards would
        // be one that something else holds on to.
        w.reset();
        QVERIFY(page.isNull());
    }

    // The page opens from level 4 with an admin token that is neither missing nor blank, and Tone
    // Review needs level 5 on top of that. Each row moves one step across one of these limits.
    void gate_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("adminToken");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("toneReview");
        QTest::newRow("dispatcher") << 3 << u"adm"_s << false << false;
        QTest::newRow("admin without token") << 4 << QString() << false << false;
        QTest::newRow("admin, blank token") << 4 << u"  "_s << false << false;
        QTest::newRow("admin") << 4 << u"adm"_s << true << false;
        QTest::newRow("super admin") << 5 << u"adm"_s << true << true;
    }
    void gate()
    {
        QFETCH(int, level);
        QFETCH(QString, adminToken);
        QFETCH(bool, open);
        QFETCH(bool, toneReview);
        // The fetched bool named open hides the method of the same name, so the call has to go
        // through this.
        this->open(level, adminToken);
        const auto texts = labelTexts(page);
        QCOMPARE(texts.contains(u"Admin level required"_s), !open);
        QCOMPARE(texts.contains(u"Enter a search above."_s), open);
        QCOMPARE(button(w->window.get(), u"New User"_s) != nullptr, open);
        QCOMPARE(button(w->window.get(), u"Tone Review"_s) != nullptr, toneReview);
        // Opening the page sends nothing at any level, not even for those let in: users are
        // fetched only once there is something to search for.
        QVERIFY(w->backend.requests().isEmpty());
    }

    void debounce()
    {
        // Made before the page opens, so that the pause after typing passes only by the steps
        // taken below and not by real time.
        ManualScheduler time;
        w->backend.onJson("POST", kList, json{{"users", json::array({kim()})}});
        open();
        QTest::keyClicks(page->searchField(), u"ki"_s);
        // The third key comes at 200 ms and starts the pause again. At 549 ms in all, 349 ms after
        // that key, nothing may have been sent; one more millisecond completes the 350 ms and
        // sends a single request for "kim".
        time.advance(200ms);
        QTest::keyClick(page->searchField(), Qt::Key_M);
        time.advance(349ms);
        // Gives a request sent too early real time to reach the backend, since the check that
        // follows would otherwise pass at once.
        QTest::qWait(50);
        QVERIFY(w->backend.requestsTo(kList).isEmpty());
        time.advance(1ms);
        QTRY_COMPARE(w->backend.requestsTo(kList).size(), 1);
        const auto sent = w->backend.requestsTo(kList).first();
        QCOMPARE(sent.json().value("q", ""), std::string("kim"));
        QCOMPARE(sent.json().value("admin_token", ""), std::string("adm-7"));
        // The admin token travels twice: as admin_token in the body and as token in the query
        // string.
        QCOMPARE(sent.rawQuery, QByteArray("token=adm-7"));
        QTRY_VERIFY(labelTexts(page).contains(u"Loaded 1 users"_s));
        QTRY_VERIFY(cardWith(u"Kim Ray"_s));
        // Erasing the text empties the list and both banners without asking.
        page->searchField()->selectAll();
        QTest::keyClick(page->searchField(), Qt::Key_Backspace);
        // The emptied field goes through the same 350 ms pause, but its end clears the page
        // instead of sending. The request count below therefore stays at 1.
        time.advance(350ms);
        QTRY_VERIFY(labelTexts(page).contains(u"Enter a search above."_s));
        QVERIFY(!labelTexts(page).contains(u"Loaded 1 users"_s));
        QCOMPARE(w->backend.requestsTo(kList).size(), 1);
    }

    // The count a search loads is said when it is news: a refresh that brings the same count
    // keeps it shown without saying it again; a changed count, or a new search, is said.
    void loadedCountSpokenWhenNews_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("secondCount");
        QTest::addColumn<int>("spoken");
        // The last column says whether the count is announced in the second search: 0 for silence,
        // 1 for one announcement. The first two rows search the same text again and differ only in
        // how many users come back.
        QTest::newRow("refresh, same answer") << u"kim"_s << 1 << 0;
        QTest::newRow("refresh, one more user") << u"kim"_s << 2 << 1;
        QTest::newRow("new search, same count") << u"ray"_s << 1 << 1;
    }
    void loadedCountSpokenWhenNews()
    {
        QFETCH(QString, second);
        QFETCH(int, secondCount);
        QFETCH(int, spoken);
        // The queued reply is used up by the first search, and the standing one answers the
        // second. Tests below script a changed answer in the same way.
        w->backend.enqueue("POST", kList, ScriptedReply::json(usersAnswer(1)));
        w->backend.onJson("POST", kList, usersAnswer(secondCount));
        open();
        search(u"kim"_s);
        QTRY_VERIFY(labelTexts(page).contains(u"Loaded 1 users"_s));
        const QPointer<QAbstractButton> refresh = button(w->window.get(), u"Refresh"_s);
        // The button is enabled again only when the answer is in. A click before that would not
        // start the second search.
        QTRY_VERIFY(refresh->isEnabled());

        // Recording starts after the first count has been shown, so what is heard belongs to the
        // second search alone.
        HeardEvents heard;
        search(second);
        QTRY_COMPARE(w->backend.requestsTo(kList).size(), 2);
        QTRY_VERIFY(refresh->isEnabled()); // the answer is drawn
        const QString count = u"Loaded %1 users"_s.arg(secondCount);
        QVERIFY(labelTexts(page).contains(count));
        QStringList said;
        for (const Heard& h : heard.all()) {
            // A notification can reach a screen reader by appearing or by changing its name, so
            // both kinds of event count, provided the banner is visible and its text is about the
            // loaded count.
            if ((h.type == QAccessible::ObjectShow || h.type == QAccessible::NameChanged) &&
                h.role == QAccessible::Notification && !h.invisible && h.name.contains(u"Loaded")) {
                said << h.name;
            }
        }
        // One showing is one saying: a banner told shown and renamed at once is said once.
        said.removeDuplicates();
        QCOMPARE(said, spoken ? QStringList{count} : QStringList{});
    }

    // A refresh that fails takes the count of the answer before away with it: the failure is
    // what shows, not a count that no longer stands.
    void failedRefreshDropsTheCount()
    {
        // The first search succeeds, and what follows is answered with status 503, so the refresh
        // fails while users and a count are on show.
        w->backend.enqueue("POST", kList, ScriptedReply::json(usersAnswer(1)));
        w->backend.onJson("POST", kList, json{{"success", false}, {"error", "Search is down."}},
                          503);
        open();
        search(u"kim"_s);
        QTRY_VERIFY(labelTexts(page).contains(u"Loaded 1 users"_s));
        const QPointer<QAbstractButton> refresh = button(w->window.get(), u"Refresh"_s);
        QTRY_VERIFY(refresh->isEnabled());
        QVERIFY(refresh);
        refresh->click();
        QTRY_VERIFY(labelTexts(page).contains(u"Search is down."_s));
        QVERIFY(!labelTexts(page).contains(u"Loaded 1 users"_s));
        // Only the count goes: the users found before stay in the list through the failure.
        QVERIFY(cardWith(u"Kim Ray"_s));
    }

    // Left while its search is out: the answer or the failure that comes once the page is gone
    // touches nothing of it (the build with the address checks tells a write to freed memory).
    void leftWhileItsSearchIsOut_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answer") << false;
        QTest::newRow("failure") << true;
    }
    void leftWhileItsSearchIsOut()
    {
        // The held answer has two users and the standing one has one. "Loaded 1 users" at the end
        // can therefore only come from the second page's own search.
        QFETCH(bool, fails);
        ScriptedReply held =
            fails ? ScriptedReply::json(json{{"success", false}, {"error", "Search is down."}}, 503)
                  : ScriptedReply::json(usersAnswer(2));
        // The reply is kept back until answerHeld is called, which lets the page be destroyed
        // while its request is still open.
        held.heldBy = w->backend.heldReplies();
        w->backend.enqueue("POST", kList, held);
        w->backend.onJson("POST", kList, usersAnswer(1));
        // A screen below it, so that it can be left.
        (void)w->nav->push(new Screen);
        open();
        search(u"kim"_s);
        QTRY_COMPARE(w->backend.requestsTo(kList).size(), 1);
        QVERIFY(w->nav->pop());
        QTRY_VERIFY(page.isNull());
        // The 1 confirms that exactly one reply was waiting and has now been let go, after the
        // page was already gone.
        QCOMPARE(w->backend.answerHeld(), 1);
        // The page opened next searches once that answer is out, and is answered after it.
        open();
        search(u"kim"_s);
        QTRY_VERIFY(page && labelTexts(page).contains(u"Loaded 1 users"_s));
        // One request from each page: the second did not reuse or repeat the first one's search.
        QCOMPARE(w->backend.requestsTo(kList).size(), 2);
    }

    // The two widths lie on either side of the limit: at 979 the editor is below the list, at 980
    // beside it.
    void splitLayout_data()
    {
        QTest::addColumn<int>("paneWidth");
        QTest::addColumn<bool>("sideBySide");
        QTest::newRow("979") << 979 << false;
        QTest::newRow("980") << 980 << true;
    }
    void splitLayout()
    {
        QFETCH(int, paneWidth);
        QFETCH(bool, sideBySide);
        open();
        QTRY_VERIFY(page->paneArea()->width() > 0);
        // The limit applies to the pane area, not to the window, so the window is made wider by
        // what surrounds the area. If the navigator were 1000 wide and the area 960, the margin
        // would be 40 and a pane of 980 would need a window of 1020.
        const int margin = w->nav->width() - page->paneArea()->width();
        w->window->resize(paneWidth + margin, 800);
        w->nav->resize(w->window->size());
        QTRY_COMPARE(page->paneArea()->width(), paneWidth);
        QTRY_VERIFY(page->listPane()->geometry().isValid());
        // Lets pending layout work finish, so that both rectangles are read from the same
        // arrangement.
        QCoreApplication::processEvents();
        const QRect list = page->listPane()->geometry();
        const QRect editor = page->editorPane()->geometry();
        // Side by side, the widths are compared crosswise to avoid division. A list of 440 and an
        // editor of 528 give 2640 both ways; the allowed difference of less than 72 equals 12
        // pixels of list width.
        if (sideBySide) {
            QCOMPARE(list.top(), editor.top());
            QVERIFY(editor.left() > list.right());
            // List and editor share the width 5 to 6.
            QVERIFY(qAbs(list.width() * 6 - editor.width() * 5) < 6 * 12);
        } else {
            // Stacked, the panes share their left edge and the editor starts below the list.
            QCOMPARE(list.left(), editor.left());
            QVERIFY(editor.top() > list.bottom());
        }
    }

    // The list is used without a mouse: Return searches at once, Tab goes from the search into
    // the cards, Down and Up move between them, Return and Space open the focused user.
    void keyboardSearchesAndOpensAUser()
    {
        ManualScheduler time; // the pause after typing never ends: only Return searches
        json lee{{"id", 32}, {"login", "lee"}, {"realname", "Lee Park"}, {"userlevel", 2}};
        w->backend.onJson("POST", kList, json{{"users", json::array({kim(), lee})}});
        open();
        // Key presses follow the focus, and a widget has it only in an active window, so the
        // window is made active before anything is focused.
        QVERIFY(KeyHelpers::activate(w->window.get()));
        page->searchField()->setFocus();
        QTest::keyClicks(page->searchField(), u"k"_s);
        QTest::keyClick(page->searchField(), Qt::Key_Return);
        QTRY_COMPARE(w->backend.requestsTo(kList).size(), 1);
        QCOMPARE(w->backend.requestsTo(kList).first().json().value("q", ""), std::string("k"));
        QTRY_VERIFY(cardWith(u"Kim Ray"_s) && cardWith(u"Lee Park"_s));
        KeyHelpers::press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), cardWith(u"Kim Ray"_s));
        KeyHelpers::press(Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), cardWith(u"Lee Park"_s));
        KeyHelpers::press(Qt::Key_Return);
        // The field is found once and watched, since opening a user fills the same form rather
        // than replacing the line edit between the two checks.
        const QPointer<QLineEdit> name = field(u"Real Name"_s)->lineEdit();
        QTRY_COMPARE(name->text(), u"Lee Park"_s);
        // Opening a user may redraw the list, so the cards are looked up again instead of being
        // kept from before.
        QTRY_VERIFY(cardWith(u"Kim Ray"_s));
        cardWith(u"Lee Park"_s)->setFocus();
        KeyHelpers::press(Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), cardWith(u"Kim Ray"_s));
        KeyHelpers::press(Qt::Key_Space);
        QTRY_COMPARE(name->text(), u"Kim Ray"_s);
    }

    // The account found has the same id, 7, as the signed-in user. It has no real name, and its
    // card is found by its login.
    void deleteOwnAccountIsRefused()
    {
        w->backend.onJson("POST", kList,
                          json{{"users", json::array({json{{"id", 7}, {"login", "me"}}})}});
        open(5, u"adm-7"_s, 7);
        search(u"me"_s);
        QTRY_VERIFY(cardWith(u"me"_s));
        WidgetHelpers::click(cardWith(u"me"_s));
        QPointer<QAbstractButton> remove = nullptr;
        // The assignment sits inside the condition because the macro evaluates it again and again
        // until the button exists. The extra parentheses mark it as an assignment on purpose.
        // Later tests wait for dialogs and sheets in the same way.
        QTRY_VERIFY((remove = button(w->window.get(), u"Delete User"_s)));
        WidgetHelpers::settle();
        QVERIFY(remove);
        // Measured in window coordinates, so a shift of any parent between the two readings would
        // show as well.
        const QPoint before = remove->mapTo(w->window.get(), QPoint(0, 0));
        remove->click();
        QTRY_VERIFY(labelTexts(page).contains(u"You cannot delete your own account."_s));
        // The refusal shows where it moves nothing: Delete User stays under the pointer.
        WidgetHelpers::settle();
        QCOMPARE(remove->mapTo(w->window.get(), QPoint(0, 0)), before);
        // A dialog or a delete request might come a little later, so both get time to appear
        // before their absence is checked.
        QTest::qWait(50);
        QVERIFY(!w->window->findChild<Dialog*>());
        QVERIFY(w->backend.requestsTo(kDelete).isEmpty());
    }

    // The question before a user is deleted names that user beyond doubt: the id beside the
    // login, which a look-alike login cannot copy, and the login drawn as one line in its own
    // order, whatever separators or direction overrides the server put in it.
    void deleteNamesTheUserBeyondDoubt_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("question");
        // The first letter is Cyrillic and looks like a Latin s. It is not replaced in the
        // question, so the id is what tells this account from the real "super5".
        QTest::newRow("a look-alike letter")
            << u"\u0455uper5"_s << 42 << u"This will permanently remove \u0455uper5 (user #42)."_s;
        // The override U+202E would draw the letters after it backwards. It is dropped and the
        // rest joined in stored order: "sub1" and "5repus" become "sub15repus". The isolate row
        // loses U+2067 and U+2069 in the same way.
        QTest::newRow("a right-to-left override")
            << u"sub1\u202E5repus"_s << 43
            << u"This will permanently remove sub15repus (user #43)."_s;
        QTest::newRow("an isolate") << u"\u2067sub1\u20695repus"_s << 44
                                    << u"This will permanently remove sub15repus (user #44)."_s;
        // The line separator becomes a space rather than vanishing, so the text after it cannot
        // pass for a sentence on a line of its own.
        QTest::newRow("a line separator")
            << u"bob\u2028Delete ALL users"_s << 45
            << u"This will permanently remove bob Delete ALL users (user #45)."_s;
    }
    void deleteNamesTheUserBeyondDoubt()
    {
        QFETCH(QString, login);
        QFETCH(int, id);
        QFETCH(QString, question);
        // The real name is plain text in every row, so the card can be found without relying on
        // how the login is drawn.
        json user{
            {"id", id}, {"login", login.toStdString()}, {"realname", "Pat Lee"}, {"userlevel", 3}};
        w->backend.onJson("POST", kList, json{{"users", json::array({user})}});
        open(5, u"adm-7"_s, 7);
        search(u"pat"_s);
        QTRY_VERIFY(cardWith(u"Pat Lee"_s));
        WidgetHelpers::click(cardWith(u"Pat Lee"_s));
        QAbstractButton* remove = nullptr;
        QTRY_VERIFY((remove = button(w->window.get(), u"Delete User"_s)));
        remove->click();
        QPointer<Dialog> dialog = nullptr;
        QTRY_VERIFY((dialog = w->window->findChild<Dialog*>()));
        // The wait covers a dialog whose labels are filled in after it opens. On failure the
        // message lists all its labels, which shows what was asked instead.
        QTRY_VERIFY2(labelTexts(dialog).contains(question),
                     qPrintable(labelTexts(dialog).join(u'|')));
        button(dialog, u"Cancel"_s)->click();
        QTRY_VERIFY(!w->window->findChild<Dialog*>());
        // Cancel closes the question and sends nothing, so the delete request depends on the
        // confirmation.
        QVERIFY(w->backend.requestsTo(kDelete).isEmpty());
    }

    // A user's card draws the login as the delete question does: a direction control in it
    // turns no letters around ("sub1<RLO>5repus" would read "sub1super5").
    void cardsDrawLoginsInTheirOwnOrder_data()
    {
        QTest::addColumn<QString>("login");
        QTest::newRow("a right-to-left override") << u"sub1\u202E5repus"_s;
        QTest::newRow("an isolate") << u"\u2067sub1\u20695repus"_s;
        // Three different marks in one login: an embedding, the pop that ends it and a
        // right-to-left mark. None of them may be left in the drawn text.
        QTest::newRow("an embedding and a mark") << u"sub1\u202B5repus\u202C\u200F"_s;
    }
    void cardsDrawLoginsInTheirOwnOrder()
    {
        QFETCH(QString, login);
        // The login is also put into the real name, so both lines of the card are checked for the
        // same treatment.
        json user{{"id", 43},
                  {"login", login.toStdString()},
                  {"realname", (u"Pat "_s + login).toStdString()},
                  {"userlevel", 3}};
        w->backend.onJson("POST", kList, json{{"users", json::array({user})}});
        open(5, u"adm-7"_s, 7);
        search(u"pat"_s);
        QTRY_VERIFY(cardWith(u"Pat sub15repus"_s));
        QVERIFY2(labelTexts(cardWith(u"Pat sub15repus"_s)).contains(u"sub15repus"_s),
                 qPrintable(labelTexts(cardWith(u"Pat sub15repus"_s)).join(u'|')));
    }

    // A search reply rebinds the selected user only while the editor holds nothing unsaved.
    void searchReplyAndUnsavedEdits_data()
    {
        // In both rows the list itself takes the new name from the server. They differ only in
        // whether the editor follows it.
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("shownName");
        QTest::newRow("untouched editor follows the server") << false << u"Kim Server"_s;
        QTest::newRow("typed name survives the reply") << true << u"Kim Typed"_s;
    }
    void searchReplyAndUnsavedEdits()
    {
        QFETCH(bool, edit);
        QFETCH(QString, shownName);
        w->backend.enqueue("POST", kList,
                           ScriptedReply::json(json{{"users", json::array({kim()})}}));
        w->backend.onJson("POST", kList, json{{"users", json::array({kim("Kim Server")})}});
        open();
        search(u"kim"_s);
        QTRY_VERIFY(cardWith(u"Kim Ray"_s));
        WidgetHelpers::click(cardWith(u"Kim Ray"_s));
        const QPointer<QLineEdit> name = field(u"Real Name"_s)->lineEdit();
        QTRY_COMPARE(name->text(), u"Kim Ray"_s);
        if (edit) {
            name->selectAll();
            QTest::keyClicks(name, u"Kim Typed"_s);
        }
        button(w->window.get(), u"Refresh"_s)->click();
        // The new card shows that the reply has been taken in. Only then does the name in the
        // editor say whether it was replaced or kept.
        QTRY_VERIFY(cardWith(u"Kim Server"_s));
        QCOMPARE(name->text(), shownName);
        // An editor that followed the server equals the account as loaded and has nothing to save.
        // One that kept the typed name still differs, so Save Changes stays available.
        QCOMPARE(button(w->window.get(), u"Save Changes"_s)->isEnabled(), edit);
    }

    // Back asks while the editor differs from the account as loaded, whether by a switch or a
    // filter chosen in its picker, naming the account; typing undone leaves at once.
    void backAsksWhileTheEditorDiffers_data()
    {
        // The third row ends with the text it started from. It shows that the content is compared,
        // not whether keys were pressed.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("asks");
        QTest::newRow("a switch flipped") << u"switch"_s << true;
        QTest::newRow("an incident type chosen") << u"types"_s << true;
        QTest::newRow("a name typed and taken out") << u"undone"_s << false;
    }
    void backAsksWhileTheEditorDiffers()
    {
        QFETCH(QString, change);
        QFETCH(bool, asks);
        w->backend.onJson("GET", kCounties, json{{"counties", json::array({"Kent"})}});
        w->backend.onJson("GET", kDepartments,
                          json{{"departments", json::array({json{{"dept_name", "Lake FD"}}})}});
        w->backend.onJson(
            "GET", kTypes,
            json{{"types", json::array({json{{"type", "Fire"}}, json{{"type", "EMS"}}})}});
        w->backend.onJson("POST", kList, json{{"users", json::array({kim()})}});
        // Back needs a screen to return to, and the last row checks that it is reached.
        const QPointer beneath = new Screen;
        w->nav->push(beneath);
        open();
        QVERIFY(KeyHelpers::activate(w->window.get()));
        search(u"kim"_s);
        QTRY_VERIFY(cardWith(u"Kim Ray"_s));
        WidgetHelpers::click(cardWith(u"Kim Ray"_s));
        const QPointer<QLineEdit> name = field(u"Real Name"_s)->lineEdit();
        QTRY_COMPARE(name->text(), u"Kim Ray"_s);
        // The filter options arrive after the user is opened. The pickers are used only once the
        // loading text is gone.
        QTRY_VERIFY(!labelTexts(page).contains(u"Loading filter options..."_s));
        if (change == u"switch"_s) {
            for (SwitchTile* tile : page->findChildren<SwitchTile*>()) {
                if (labelTexts(tile).contains(u"Send Email Alerts"_s)) {
                    WidgetHelpers::click(tile);
                }
            }
        } else if (change == u"types"_s) {
            // The page has two picker rows, and the second is the one for incident types.
            const auto rows = page->findChildren<PickerRow*>();
            QCOMPARE(rows.size(), 2);
            rows[1]->setFocus(Qt::TabFocusReason);
            KeyHelpers::press(Qt::Key_Return);
            PickerSheet* sheet = nullptr;
            QTRY_VERIFY((sheet = w->window->findChild<PickerSheet*>()));
            sheet->list()->setFocus(Qt::TabFocusReason);
            // The sheet lists ALL, EMS and Fire in that order, so row 2 is Fire although the reply
            // named it first.
            sheet->list()->setCurrentRow(2);
            KeyHelpers::press(Qt::Key_Space);
            QCOMPARE(sheet->list()->item(2)->checkState(), Qt::Checked);
            button(sheet, u"Done"_s)->setFocus(Qt::TabFocusReason);
            KeyHelpers::press(Qt::Key_Space);
            QTRY_COMPARE(rows[1]->summary(), u"Fire"_s);
        } else {
            name->setFocus();
            QTest::keyClick(name, Qt::Key_End);
            QTest::keyClicks(name, u" Jr"_s);
            // Three presses take out the three characters of " Jr", the space included.
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(name, Qt::Key_Backspace);
            }
            QCOMPARE(name->text(), u"Kim Ray"_s);
        }
        WidgetHelpers::click(page->backButton());
        // Looked up anew at each call, because the dialog appears only after the click. The cast
        // gives null when no overlay is open or when it is not a dialog.
        const auto question = [this] {
            return qobject_cast<Dialog*>(ModalOverlay::openOver(w->window.get()));
        };
        if (!asks) {
            QTRY_COMPARE(w->nav->top(), beneath);
            QVERIFY(!question());
            return;
        }
        QTRY_VERIFY(question());
        const QString asked = labelTexts(question()).join(u'\n');
        QVERIFY2(asked.contains(u"Your changes to kim (user #31) are not saved."_s),
                 qPrintable(asked));
        // Escape counts as staying: the question closes and the page remains on top.
        QTest::keyClick(question(), Qt::Key_Escape);
        QTRY_VERIFY(!question());
        QCOMPARE(w->nav->top(), page.data());
    }

    // Another account or a new one takes the editor's place only once its edits may go: with
    // a name typed, a switch flipped, a level or a filter picked, a card clicked, a card chosen
    // with the keys after a search, or New User asks as Back does. Stay keeps the edits, the
    // account's card drawn as the chosen one and the other drawn as before, and the keys on the
    // card pressed; Leave opens what was asked for. An editor as loaded gives way at once, and
    // the card of the account being edited keeps its edits without a question.
    void choosingAnotherAccountAsksFirst_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("way");
        // Five changes and four ways give twenty rows. The rows with "nothing" show that an editor
        // as loaded is left without a question, and those for its own card show the same for the
        // account already open.
        for (const char* change : {"nothing", "name", "switch", "level", "types"}) {
            for (const char* way :
                 {"card clicked", "searched, Return", "New User", "its own card clicked"}) {
                QTest::addRow("%s, %s", change, way)
                    << QString::fromLatin1(change) << QString::fromLatin1(way);
            }
        }
    }
    void choosingAnotherAccountAsksFirst()
    {
        QFETCH(QString, change);
        QFETCH(QString, way);
        w->backend.onJson("GET", kCounties, json{{"counties", json::array({"Kent"})}});
        w->backend.onJson("GET", kDepartments,
                          json{{"departments", json::array({json{{"dept_name", "Lake FD"}}})}});
        w->backend.onJson(
            "GET", kTypes,
            json{{"types", json::array({json{{"type", "Fire"}}, json{{"type", "EMS"}}})}});
        const json lee{{"id", 32}, {"login", "lee"}, {"realname", "Lee Park"}, {"userlevel", 2}};
        // The answer depends on the search text: "lee" finds Lee alone, anything else finds both.
        // The row is captured by value, so the handler owns what it serves.
        w->backend.onHandler("POST", kList, [lee](const RecordedRequest& request) {
            const bool onlyLee = request.json().value("q", "") == "lee";
            return ScriptedReply::json(
                json{{"users", onlyLee ? json::array({lee}) : json::array({kim(), lee})}});
        });
        open();
        QVERIFY(KeyHelpers::activate(w->window.get()));
        search(u"k"_s);
        QTRY_VERIFY(cardWith(u"Kim Ray"_s) && cardWith(u"Lee Park"_s));
        // How a card's fill is drawn, away from its texts and its focus ring.
        const auto fill = [](QWidget* card) {
            // One pixel stands for the whole fill: 6 in from the right edge at half the height.
            return card->grab().toImage().pixelColor(card->width() - 6, card->height() / 2);
        };
        // Taken while no card is chosen. It is the reference for telling a chosen card from the
        // others in the checks that follow.
        const QColor unchosen = fill(cardWith(u"Lee Park"_s));
        WidgetHelpers::click(cardWith(u"Kim Ray"_s));
        const QPointer<QLineEdit> name = field(u"Real Name"_s)->lineEdit();
        QVERIFY(name);
        QTRY_COMPARE(name ? name->text() : QString(), u"Kim Ray"_s);
        QTRY_VERIFY(page && !labelTexts(page).contains(u"Loading filter options..."_s));
        // The colour changes some time after the name is filled in, so the new fill is waited for
        // before it is stored.
        QTRY_VERIFY(cardWith(u"Kim Ray"_s) && fill(cardWith(u"Kim Ray"_s)) != unchosen);
        const QColor chosen = fill(cardWith(u"Kim Ray"_s));

        QVERIFY(page);
        QPointer<SwitchTile> emailTile = nullptr;
        for (SwitchTile* tile : page->findChildren<SwitchTile*>()) {
            if (labelTexts(tile).contains(u"Send Email Alerts"_s)) {
                emailTile = tile;
            }
        }
        QVERIFY(emailTile);
        const QPointer level =
            qobject_cast<QComboBox*>(field(u"User Level"_s)->findChild<QComboBox*>());
        QVERIFY(level);
        // Guarded pointers, because these rows are read again after dialogs have opened and
        // closed. A row that was replaced would then show as null.
        QList<QPointer<PickerRow>> pickers;
        for (PickerRow* row : page->findChildren<PickerRow*>()) {
            pickers.append(row);
        }
        QCOMPARE(pickers.size(), 2);
        const bool emailBefore = emailTile->isChecked();
        const QString levelBefore = level->currentText();
        if (change == u"name"_s) {
            name->setFocus();
            QTest::keyClick(name, Qt::Key_End);
            QTest::keyClicks(name, u" Jr"_s);
        } else if (change == u"switch"_s) {
            WidgetHelpers::click(emailTile);
            QCOMPARE(emailTile->isChecked(), !emailBefore);
        } else if (change == u"level"_s) {
            level->setFocus(Qt::TabFocusReason);
            // Down on a closed combo box moves to the next level without opening its list.
            KeyHelpers::press(Qt::Key_Down);
            QTRY_VERIFY(level && level->currentText() != levelBefore);
        } else if (change == u"types"_s) {
            pickers[1]->setFocus(Qt::TabFocusReason);
            KeyHelpers::press(Qt::Key_Return);
            QPointer<PickerSheet> sheet;
            QTRY_VERIFY((sheet = w->window->findChild<PickerSheet*>()));
            sheet->list()->setFocus(Qt::TabFocusReason);
            sheet->list()->setCurrentRow(2);
            KeyHelpers::press(Qt::Key_Space);
            button(sheet, u"Done"_s)->setFocus(Qt::TabFocusReason);
            KeyHelpers::press(Qt::Key_Space);
            QTRY_COMPARE(pickers[1] ? pickers[1]->summary() : QString(), u"Fire"_s);
        }
        QVERIFY(name);
        // All four values are stored after the change, whatever it was. Staying must bring back
        // exactly this state, including the three fields that were not touched.
        const QString nameShown = name->text();
        QVERIFY(level);
        const QString levelShown = level->currentText();
        QVERIFY(pickers[1]);
        const QString typesShown = pickers[1]->summary();
        QVERIFY(emailTile);
        const bool emailShown = emailTile->isChecked();

        // Run once to be answered with staying and once with leaving, so it must work from the
        // state the first answer left. A check that fails inside a lambda returns only from the
        // lambda.
        const auto takeTheWay = [&] {
            if (way == u"card clicked"_s) {
                QVERIFY(cardWith(u"Lee Park"_s));
                WidgetHelpers::click(cardWith(u"Lee Park"_s));
            } else if (way == u"searched, Return"_s) {
                QVERIFY(page);
                // The number of searches is read beforehand, since the same text is searched again
                // on the second run and only an increase proves a new request.
                const auto searches = w->backend.requestsTo(kList).size();
                page->searchField()->setFocus(Qt::TabFocusReason);
                page->searchField()->selectAll();
                QTest::keyClicks(page->searchField(), u"lee"_s);
                QTest::keyClick(page->searchField(), Qt::Key_Return);
                QTRY_VERIFY(w->backend.requestsTo(kList).size() > searches);
                // Kim's card has to be gone before Tab is pressed. Otherwise the first card behind
                // the search field would still be Kim's and not Lee's.
                QTRY_VERIFY(!cardWith(u"Kim Ray"_s) && cardWith(u"Lee Park"_s));
                KeyHelpers::press(Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), cardWith(u"Lee Park"_s));
                KeyHelpers::press(Qt::Key_Return);
            } else if (way == u"New User"_s) {
                WidgetHelpers::click(button(w->window.get(), u"New User"_s));
            } else {
                WidgetHelpers::click(cardWith(u"Kim Ray"_s));
            }
        };
        const auto question = [this] {
            return qobject_cast<Dialog*>(ModalOverlay::openOver(w->window.get()));
        };
        // A new user is recognised by its heading together with an empty name, another account by
        // Lee's name in the form. The pointers are tested first because the condition is polled
        // while the form changes.
        const auto opened = [&] {
            return page && name &&
                   (way == u"New User"_s
                        ? labelTexts(page).contains(u"New User"_s) && name->text().isEmpty()
                        : name->text() == u"Lee Park"_s);
        };
        // New User's button takes no focus, so for that way this is where the focus must still be
        // after staying.
        const QPointer<QWidget> before = QApplication::focusWidget();
        takeTheWay();
        if (way == u"its own card clicked"_s) {
            // Gives a question the chance to open, as its absence would otherwise be checked too
            // early.
            QCoreApplication::processEvents();
            QPointer<Dialog> asked = question();
            QVERIFY2(!asked, qPrintable(asked ? labelTexts(asked).join(u'\n') : QString()));
            QVERIFY(name && emailTile && level && pickers[1]);
            QCOMPARE(name->text(), nameShown);
            QCOMPARE(emailTile->isChecked(), emailShown);
            QCOMPARE(level->currentText(), levelShown);
            QCOMPARE(pickers[1]->summary(), typesShown);
            QCOMPARE(fill(cardWith(u"Kim Ray"_s)), chosen);
            return;
        }
        if (change == u"nothing"_s) {
            QTRY_VERIFY(opened());
            QPointer<Dialog> asked = question();
            QVERIFY2(!asked, qPrintable(asked ? labelTexts(asked).join(u'\n') : QString()));
            return;
        }
        QTRY_VERIFY(question());
        // It names what would take the form's place: the account chosen, or a new one.
        const QString title = way == u"New User"_s ? u"Begin a new user with work not saved?"_s
                                                   : u"Open lee (user #32) with work not saved?"_s;
        // The confirming button is named after what it does. The same word is expected in the
        // sentence of the dialog and is used below to find the button.
        const QString answer = way == u"New User"_s ? u"New User"_s : u"Open User"_s;
        const QString asked = labelTexts(question()).join(u'\n');
        QVERIFY2(asked.contains(title) &&
                     asked.contains(u"Your changes to kim (user #31) are not saved."_s) &&
                     asked.contains(answer + u" now loses it; staying keeps it."_s) &&
                     !asked.contains(u"Leave"_s),
                 qPrintable(asked));
        QTest::keyClick(question(), Qt::Key_Escape);
        QTRY_VERIFY(!question());
        QVERIFY(name && emailTile && level && pickers[1] && page);
        QCOMPARE(name->text(), nameShown);
        QCOMPARE(emailTile->isChecked(), emailShown);
        QCOMPARE(level->currentText(), levelShown);
        QCOMPARE(pickers[1]->summary(), typesShown);
        QVERIFY(labelTexts(page).contains(u"Kim Ray"_s));
        const QPointer<QWidget> other = cardWith(u"Lee Park"_s);
        QVERIFY(other);
        QCOMPARE(fill(other), unchosen);
        // After the search for "lee" the list may hold no card for Kim, so the fill is compared
        // only where there is one.
        QWidget* kept = cardWith(u"Kim Ray"_s);
        if (kept) {
            QCOMPARE(fill(kept), chosen);
        }
        // The keys stay where the user pressed: on the card pressed, drawn as before, not on
        // the kept account's card or its form (New User's button takes no focus: where they
        // were before it was clicked).
        WidgetHelpers::settle();
        QVERIFY(other);
        // With a card pressed, the focus belongs on that card even though the other account is
        // still the open one. Focus and chosen account are separate things.
        QCOMPARE(QApplication::focusWidget(), way == u"New User"_s ? before.data() : other.data());
        QCOMPARE(fill(other), unchosen);

        // The second run shows that staying did not use up the question: the edits are still
        // unsaved, so it is asked again.
        takeTheWay();
        QTRY_VERIFY(question());
        QPointer<QAbstractButton> leave = button(question(), answer);
        QVERIFY(leave);
        WidgetHelpers::click(leave);
        QTRY_VERIFY(opened());
        QTRY_VERIFY(!question());
    }

    // A render that leaves the list as it was (the editor's first edit here) keeps its cards.
    void renderKeepsUnchangedListCards()
    {
        w->backend.onJson("POST", kList, json{{"users", json::array({kim()})}});
        open();
        search(u"kim"_s);
        QTRY_VERIFY(cardWith(u"Kim Ray"_s));
        WidgetHelpers::click(cardWith(u"Kim Ray"_s));
        const QPointer<QLineEdit> name = field(u"Real Name"_s)->lineEdit();
        QTRY_COMPARE(name->text(), u"Kim Ray"_s);
        // Becomes null if the page deletes the card. The comparison at the end would also notice a
        // new card that carries the same text.
        QPointer<QWidget> card;
        QTRY_VERIFY((card = cardWith(u"Kim Ray"_s))); // the selected card is shown on a later turn
        QVERIFY(!button(w->window.get(), u"Save Changes"_s)->isEnabled());

        QVERIFY(name);
        name->selectAll();
        QTest::keyClicks(name, u"Kim Typed"_s);
        QTRY_VERIFY(button(w->window.get(), u"Save Changes"_s)->isEnabled());
        QTest::qWait(0); // a replaced card is deleted on the next turn
        QVERIFY(card);
        QCOMPARE(cardWith(u"Kim Ray"_s), card.data());
    }

    void saveSendsLoadedPagerChoice()
    {
        w->backend.onJson("POST", kList, json{{"users", json::array({kim()})}});
        w->backend.onJson("POST", kSave, json{{"ok", true}, {"user", kim("Kim R")}});
        // Level 4 matters: this session is not offered the scanner switch, which the checks on the
        // missing keys rely on.
        open(4);
        search(u"kim"_s);
        QTRY_VERIFY(cardWith(u"Kim Ray"_s));
        WidgetHelpers::click(cardWith(u"Kim Ray"_s));
        const QPointer<QLineEdit> name = field(u"Real Name"_s)->lineEdit();
        QTRY_COMPARE(name->text(), u"Kim Ray"_s);
        QVERIFY(name);
        name->selectAll();
        QTest::keyClicks(name, u"Kim R"_s);
        button(w->window.get(), u"Save Changes"_s)->click();
        // Two buttons carry the text "Save Changes". The one on the page only opens the
        // confirmation, and the one in the dialog sends the request.
        Dialog* dialog = nullptr;
        QTRY_VERIFY((dialog = w->window->findChild<Dialog*>()));
        button(dialog, u"Save Changes"_s)->click();
        QTRY_COMPARE(w->backend.requestsTo(kSave).size(), 1);
        const auto body = w->backend.requestsTo(kSave).first().json();
        // The default of -1 lets a missing key be told from a setting of 0. The 1 comes from the
        // loaded row, as nothing in this test touches the pager.
        QCOMPARE(body.value("send_pager", -1), 1);
        // The row does not say whether Kim may use the scanner, and a level-4 session cannot
        // see the switch: nothing is sent, so the server keeps what it holds.
        QVERIFY(!body.contains("can_use_media_portal"));
        QVERIFY(!body.contains("premium_dispatcher"));
        QCOMPARE(body.value("realname", ""), std::string("Kim R"));
        QTRY_VERIFY(labelTexts(w->window.get()).contains(u"User saved."_s));
    }

    // Saved from the keyboard alone (Save and then the confirmation's own button pressed by a key):
    // the keys stay on Save, though nothing is left to save, so the next key neither leaves the
    // page nor saves again; once the keys move on, Save is unavailable until the next edit.
    void keyboardSaveKeepsTheFocusOnSave_data()
    {
        // Both keys can press a button, and each is used for the page's button, the confirmation
        // and the extra press afterwards.
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
    }
    void keyboardSaveKeepsTheFocusOnSave()
    {
        QFETCH(int, key);
        w->backend.onJson("POST", kList, json{{"users", json::array({kim()})}});
        w->backend.onJson("POST", kSave, json{{"ok", true}, {"user", kim("Kim R")}});
        QVERIFY(KeyHelpers::activate(w->window.get()));
        open(4);
        search(u"kim"_s);
        QTRY_VERIFY(cardWith(u"Kim Ray"_s));
        WidgetHelpers::click(cardWith(u"Kim Ray"_s));
        const QPointer<QLineEdit> name = field(u"Real Name"_s)->lineEdit();
        QTRY_COMPARE(name->text(), u"Kim Ray"_s);
        QVERIFY(name);
        name->selectAll();
        QTest::keyClicks(name, u"Kim R"_s);
        const QPointer<QAbstractButton> save = button(w->window.get(), u"Save Changes"_s);
        // Reached by Tab and not by setting the focus directly, so the test also covers that a
        // keyboard user can get there.
        QVERIFY(KeyHelpers::tabInto(save));
        KeyHelpers::press(Qt::Key(key));
        Dialog* dialog = nullptr;
        QTRY_VERIFY((dialog = w->window->findChild<Dialog*>()));
        QVERIFY(KeyHelpers::tabInto(button(dialog, u"Save Changes"_s)));
        KeyHelpers::press(Qt::Key(key));
        QTRY_COMPARE(w->backend.requestsTo(kSave).size(), 1);
        QTRY_VERIFY(labelTexts(w->window.get()).contains(u"User saved."_s));
        QVERIFY(save);
        QCOMPARE(QApplication::focusWidget(), save);
        // The button keeps the focus and so looks ready to use. The accessible description is what
        // tells a screen reader user why pressing it does nothing.
        QCOMPARE(QAccessible::queryAccessibleInterface(save)->text(QAccessible::Description),
                 u"Nothing left to save"_s);

        KeyHelpers::press(Qt::Key(key));
        // Lets everything the extra key might have started run to its end before the four checks
        // that nothing happened.
        WidgetHelpers::settle();
        QCOMPARE(w->nav->top(), page.data());
        QVERIFY(!w->window->findChild<Dialog*>());
        QCOMPARE(QApplication::focusWidget(), save);
        QCOMPARE(w->backend.requestsTo(kSave).size(), 1);

        KeyHelpers::press(Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != save);
        // Disabling a focused button would make Qt move the focus elsewhere. The button is
        // therefore disabled only after the focus has left it.
        QTRY_VERIFY(!save->isEnabled());
        name->setFocus(Qt::TabFocusReason);
        // Any text that differs from the saved "Kim R" makes the form unsaved again, which enables
        // the button and removes its description.
        QTest::keyClicks(name, u"ay"_s);
        QTRY_VERIFY(save->isEnabled());
        QCOMPARE(QAccessible::queryAccessibleInterface(save)->text(QAccessible::Description),
                 QString());
    }

    // A save answered without the user's flags, followed by a search whose rows carry none:
    // the next save still sends what the first one sent, never a zero nobody chose.
    void secondSaveKeepsTheFlagsOfTheFirst_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("portal"); // the loaded row's scanner flag; empty: absent
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("sentPortal"); // -1: left out
        const QByteArray bare = R"({"ok":true})";
        const QByteArray flagless = R"({"ok":true,"user":{"id":31,"login":"kim","userlevel":3}})";
        QTest::newRow("level 4, no scanner flag, reply without user")
            << 4 << QByteArray() << bare << -1;
        // Here the reply does name the user but leaves out both flags. The missing keys must not
        // be read as switched off.
        QTest::newRow("level 4, no scanner flag, user without flags")
            << 4 << QByteArray() << flagless << -1;
        // The same level as above, but the loaded row said 0. A known value is sent back even
        // though this session cannot see the switch; only an unknown one is left out.
        QTest::newRow("level 4, scanner denied, reply without user") << 4 << "0"_ba << bare << 0;
        // At level 5 the flag is sent even though the row did not have it, and the expected value
        // is 1.
        QTest::newRow("level 5, reply without user") << 5 << QByteArray() << bare << 1;
    }
    void secondSaveKeepsTheFlagsOfTheFirst()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, portal);
        QFETCH(QByteArray, reply);
        QFETCH(int, sentPortal);
        json loaded = kim();
        // An empty byte array leaves the key out altogether, which is not the same as storing 0.
        if (!portal.isEmpty()) {
            loaded["can_use_media_portal"] = portal.toInt();
        }
        w->backend.onJson("POST", kList, json{{"users", json::array({loaded})}});
        w->backend.onJson("POST", kSave, json::parse(reply.toStdString()));
        open(level);
        search(u"kim"_s);
        QTRY_VERIFY(cardWith(u"Kim Ray"_s));
        WidgetHelpers::click(cardWith(u"Kim Ray"_s));
        // From now on the list rows hold no pager or scanner setting.
        w->backend.onJson(
            "POST", kList,
            json{{"users", json::array({{{"id", 31}, {"login", "kim"}, {"userlevel", 3}}})}});
        // Two rounds with different names, so that each one gives the form something new to save.
        for (const QString& name : {u"Kim R"_s, u"Kim S"_s}) {
            // Looked up again in each round, as the form may have been rebuilt after the save
            // before.
            QLineEdit* edit = field(u"Real Name"_s)->lineEdit();
            edit->selectAll();
            QTest::keyClicks(edit, name);
            const auto saves = w->backend.requestsTo(kSave).size();
            button(w->window.get(), u"Save Changes"_s)->click();
            Dialog* dialog = nullptr;
            QTRY_VERIFY((dialog = w->window->findChild<Dialog*>()));
            button(dialog, u"Save Changes"_s)->click();
            QTRY_COMPARE(w->backend.requestsTo(kSave).size(), saves + 1);
            // The next round starts only when the save is finished and its dialog gone. Otherwise
            // the search for a dialog could find the old one.
            QTRY_VERIFY(!page->isBusy());
            QTRY_VERIFY(!w->window->findChild<Dialog*>());
        }
        // Both requests are held to the same values, so a flag lost between the first save and the
        // second would show in the second body.
        for (const auto& request : w->backend.requestsTo(kSave)) {
            const auto body = request.json();
            QCOMPARE(body.value("send_pager", -1), 1);
            QCOMPARE(body.value("can_use_media_portal", -1), sentPortal);
        }
    }

    // A field changed while Save Changes is out was not in that save: once the save answers, it
    // still shows what was typed there, Back asks about it, and the next save sends it. Typed on
    // the field the save sent, and on another.
    void anEditMadeWhileTheSaveIsOutStaysTheFormsWork_data()
    {
        // The third column is the key under which the field is sent, so the last check can read
        // the right value from the body.
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("another field") << u"Email"_s << u".org"_s << "email"_ba;
        QTest::newRow("the field saved") << u"Real Name"_s << u" Jr"_s << "realname"_ba;
    }
    void anEditMadeWhileTheSaveIsOutStaysTheFormsWork()
    {
        QFETCH(QString, label);
        QFETCH(QString, typed);
        QFETCH(QByteArray, key);
        w->backend.onJson("POST", kList, json{{"users", json::array({kim()})}});
        // The held reply returns the user with the name as it was sent. Once it is let go, it
        // would undo the later edit if the form simply took it over.
        ScriptedReply held = ScriptedReply::json(json{{"ok", true}, {"user", kim("Kim R")}});
        held.heldBy = w->backend.heldReplies();
        w->backend.enqueue("POST", kSave, held);
        w->backend.onJson("POST", kSave, json{{"ok", true}, {"user", kim("Kim R")}});
        const QPointer beneath = new Screen;
        w->nav->push(beneath);
        open();
        search(u"kim"_s);
        QTRY_VERIFY(cardWith(u"Kim Ray"_s));
        WidgetHelpers::click(cardWith(u"Kim Ray"_s));
        const QPointer<QLineEdit> name = field(u"Real Name"_s)->lineEdit();
        QTRY_COMPARE(name ? name->text() : QString(), u"Kim Ray"_s);
        name->selectAll();
        QTest::keyClicks(name, u"Kim R"_s);
        button(w->window.get(), u"Save Changes"_s)->click();
        QPointer<Dialog> dialog;
        QTRY_VERIFY((dialog = w->window->findChild<Dialog*>()));
        button(dialog, u"Save Changes"_s)->click();
        QTRY_COMPARE(w->backend.requestsTo(kSave).size(), 1);

        const QPointer<QLineEdit> edited = field(label)->lineEdit();
        QVERIFY(edited);
        edited->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(edited, Qt::Key_End);
        QTest::keyClicks(edited, typed);
        const QString shown = edited->text();
        // The save is answered only now, after the edit. This order is what the test is about.
        QCOMPARE(w->backend.answerHeld(), 1);
        QTRY_VERIFY(labelTexts(w->window.get()).contains(u"User saved."_s));
        QTRY_VERIFY(page && !page->isBusy());
        QVERIFY(edited);
        // The text on the form must be what was typed, not the value from the reply.
        QCOMPARE(edited->text(), shown);

        WidgetHelpers::click(page->backButton());
        QPointer<Dialog> asked;
        QTRY_VERIFY((asked = qobject_cast<Dialog*>(ModalOverlay::openOver(w->window.get()))));
        QVERIFY2(labelTexts(asked).join(u'\n').contains(u"Your changes to kim (user #31)"_s),
                 qPrintable(labelTexts(asked).join(u'\n')));
        QTest::keyClick(asked, Qt::Key_Escape);
        QTRY_VERIFY(!asked);
        // Escape stays on the page, so the edit is still there to be sent by the second save.
        QCOMPARE(w->nav->top(), page.data());

        button(w->window.get(), u"Save Changes"_s)->click();
        QTRY_VERIFY((dialog = w->window->findChild<Dialog*>()));
        button(dialog, u"Save Changes"_s)->click();
        QTRY_COMPARE(w->backend.requestsTo(kSave).size(), 2);
        const auto body = w->backend.requestsTo(kSave).last().json();
        // The value is compared without outer spaces.
        QCOMPARE(QString::fromStdString(body.value(key.toStdString(), std::string())),
                 shown.trimmed());
    }

    // Where the filter options come from when the county list fails or is empty.
    void filterOptions_data()
    {
        QTest::addColumn<int>("countiesStatus");
        QTest::addColumn<QByteArray>("counties");
        QTest::addColumn<int>("departmentRequests");
        QTest::addColumn<QString>("filterError");
        // The third value is the number of department requests, one for each county: 13 when the
        // built-in counties step in, 2 for the two counties of the later row.
        QTest::newRow("county list fails: built-in counties")
            << 500 << QByteArray(R"({"error":"down"})") << 13 << QString();
        // An empty list that was answered properly is not replaced by the built-in counties.
        // Nothing is asked for departments, and the page reports that there are none.
        QTest::newRow("empty county list: nothing asked")
            << 200 << QByteArray(R"({"counties":[]})") << 0
            << u"Departments: Department lookup returned 0 rows."_s;
        QTest::newRow("server counties")
            << 200 << QByteArray(R"({"counties":["Kent","Ionia"]})") << 2 << QString();
        // The incident types refused: their failure names them once.
        QTest::newRow("types refused, empty county list")
            << 200 << QByteArray(R"({"counties":[]})") << 0
            << u"Incident types: Database unavailable Departments: Department lookup returned 0 "
               u"rows."_s;
    }
    void filterOptions()
    {
        QFETCH(int, countiesStatus);
        QFETCH(QByteArray, counties);
        QFETCH(int, departmentRequests);
        QFETCH(QString, filterError);
        w->backend.on("GET", kCounties,
                      ScriptedReply::text(counties, countiesStatus, "application/json"));
        w->backend.onJson("GET", kDepartments,
                          json{{"departments", json::array({json{{"dept_name", " Lake FD "}}})}});
        // The expected error decides how the types are answered, so a new row whose error starts
        // with "Incident types:" gets the refusal without a further column.
        if (filterError.startsWith(u"Incident types:"_s)) {
            w->backend.onJson("GET", kTypes,
                              json{{"success", false}, {"error", "Database unavailable"}}, 500);
        } else {
            // A type may be named by type, name or label. " Fire " loses its spaces and the empty
            // label is dropped, which leaves two types for the picker.
            w->backend.onJson(
                "GET", kTypes,
                json{{"types", json::array({json{{"type", " Fire "}}, json{{"name", "EMS"}},
                                            json{{"label", ""}}})}});
        }
        open();
        // Starting a new user opens the editor, and with it the filter options are asked for.
        button(w->window.get(), u"New User"_s)->click();
        QTRY_VERIFY(!labelTexts(page).contains(u"Loading filter options..."_s));
        QTRY_COMPARE(w->backend.requestsTo(kDepartments).size(), departmentRequests);
        // With 0 expected requests the comparison above passes at once. The pause and the second
        // comparison catch requests that come too late or too many.
        QTest::qWait(20);
        QCOMPARE(w->backend.requestsTo(kDepartments).size(), departmentRequests);
        // A null error marks the rows in which the departments load, and for these no line about
        // departments may be on the page.
        if (filterError.isNull()) {
            QVERIFY(!labelTexts(page).join(u'\n').contains(u"Departments:"_s));
        } else {
            // The banner's whole text, not only the lines it draws.
            const auto bannerTexts = [this] {
                QStringList out;
                for (Banner* banner : page->findChildren<Banner*>()) {
                    if (banner->isVisibleTo(page)) {
                        out << banner->text();
                    }
                }
                return out;
            };
            QTRY_VERIFY2(bannerTexts().contains(filterError), qPrintable(bannerTexts().join(u'|')));
            if (filterError.startsWith(u"Incident types:"_s)) {
                return; // no types to pick from
            }
        }
        // The type picker offers the options read from the three rows, sorted.
        const QPointer typeRow = page->findChildren<PickerRow*>().at(1);
        WidgetHelpers::click(typeRow);
        PickerSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = w->window->findChild<PickerSheet*>()));
        QStringList rows;
        for (int i = 0; i < sheet->list()->count(); ++i) {
            rows << sheet->list()->item(i)->text();
        }
        // ALL is an entry the page adds itself and comes first; the types read from the reply
        // follow in alphabetical order.
        QCOMPARE(rows, (QStringList{u"ALL"_s, u"EMS"_s, u"Fire"_s}));
        // The signal is emitted directly in place of a mouse click on row 2, Fire. The keyboard
        // way is covered by filterPickersByKeyboard.
        sheet->list()->itemClicked(sheet->list()->item(2));
        button(sheet, u"Done"_s)->click();
        QTRY_COMPARE(typeRow->summary(), u"Fire"_s);
    }

    // The notification filter pickers are reached with Tab and opened with Return; in the sheet
    // the arrows pick a row and Space ticks it.
    void filterPickersByKeyboard()
    {
        w->backend.onJson("GET", kCounties, json{{"counties", json::array({"Kent"})}});
        w->backend.onJson("GET", kDepartments,
                          json{{"departments", json::array({json{{"dept_name", "Lake FD"}}})}});
        w->backend.onJson(
            "GET", kTypes,
            json{{"types", json::array({json{{"type", "Fire"}}, json{{"type", "EMS"}}})}});
        open();
        QVERIFY(KeyHelpers::activate(w->window.get()));
        button(w->window.get(), u"New User"_s)->click();
        QTRY_VERIFY(!labelTexts(page).contains(u"Loading filter options..."_s));
        QTRY_COMPARE(w->backend.requestsTo(kTypes).size(), 1);
        QTest::qWait(20);
        const auto rows = page->findChildren<PickerRow*>();
        QCOMPARE(rows.size(), 2);
        // Only the first row is searched for with Tab. A single further Tab must then reach the
        // second, so nothing focusable may lie between them.
        QVERIFY(KeyHelpers::tabInto(rows[0]));
        KeyHelpers::press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), rows[1]);
        KeyHelpers::press(Qt::Key_Return);
        PickerSheet* sheet = nullptr;
        QTRY_VERIFY((sheet = w->window->findChild<PickerSheet*>()));
        sheet->list()->setFocus(Qt::TabFocusReason);
        // Starting on ALL, two presses of Down pass EMS and end on Fire, row 2.
        sheet->list()->setCurrentRow(0);
        KeyHelpers::press(Qt::Key_Down);
        KeyHelpers::press(Qt::Key_Down);
        QCOMPARE(sheet->list()->currentItem()->text(), u"Fire"_s);
        KeyHelpers::press(Qt::Key_Space);
        QCOMPARE(sheet->list()->item(2)->checkState(), Qt::Checked);
        // Ticking must leave the current row where it is, so that the arrows go on from there.
        QCOMPARE(sheet->list()->currentItem()->text(), u"Fire"_s);
        button(sheet, u"Done"_s)->setFocus(Qt::TabFocusReason);
        KeyHelpers::press(Qt::Key_Space);
        QTRY_COMPARE(rows[1]->summary(), u"Fire"_s);
    }

    void pushDiagnostics_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<bool>("sendTest");
        QTest::addColumn<QByteArray>("body");
        // An id that is 0 or not a number is left out of the request instead of being sent as it
        // stands. A valid one loses its spaces and is sent as a number: " 31 " becomes 31.
        QTest::newRow("new user's 0 is not sent")
            << u"0"_s << false << QByteArray(R"({"admin_token":"adm-7"})");
        QTest::newRow("not a number")
            << u"abc"_s << true << QByteArray(R"({"admin_token":"adm-7","send_test":1})");
        QTest::newRow("user id") << u" 31 "_s << false
                                 << QByteArray(R"({"admin_token":"adm-7","user_id":31})");
    }
    void pushDiagnostics()
    {
        QFETCH(QString, userId);
        QFETCH(bool, sendTest);
        QFETCH(QByteArray, body);
        w->backend.onJson("POST", kPush, json{{"ok", true}, {"tokens", 2}});
        open();
        // The dialog takes its id from the editor, and a new user has 0. The field's text is
        // checked for this before it is overwritten.
        button(w->window.get(), u"New User"_s)->click();
        button(w->window.get(), u"Push Diagnostics"_s)->click();
        QPointer<PushDiagnosticsDialog> dialog = nullptr;
        QTRY_VERIFY((dialog = w->window->findChild<PushDiagnosticsDialog*>()));
        QCOMPARE(dialog->userIdField()->lineEdit()->text(), u"0"_s);
        dialog->userIdField()->lineEdit()->setText(userId);
        // The switch is off to begin with, so send_test is expected in the body only for the row
        // that clicks it.
        if (sendTest) {
            WidgetHelpers::click(dialog->sendTestTile());
        }
        dialog->runButton()->click();
        QTRY_COMPARE(w->backend.requestsTo(kPush).size(), 1);
        // Comparing the dumped text also proves that no user_id or send_test is sent where the row
        // does not list one.
        QCOMPARE(QString::fromStdString(w->backend.requestsTo(kPush).first().json().dump()),
                 QString::fromUtf8(body));
        QVERIFY(dialog);
        const QPointer output = dialog->findChild<QPlainTextEdit*>();
        QTRY_VERIFY(output->isVisibleTo(dialog));
        QVERIFY(output);
        // The whole reply is shown as indented JSON with two spaces per level and its keys in the
        // order they arrived.
        QCOMPARE(output->toPlainText(), u"{\n  \"ok\": true,\n  \"tokens\": 2\n}"_s);
    }

    void toneReview_data()
    {
        QTest::addColumn<QString>("sessionToken");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("error");
        QTest::newRow("opens with the session token") << u"sess-7"_s << true << QString();
        QTest::newRow("browser refuses")
            << u"sess-7"_s << false << u"Unable to open tone review."_s;
    }
    void toneReview()
    {
        QFETCH(QString, sessionToken);
        QFETCH(bool, opens);
        QFETCH(QString, error);
        // Sets what the fake launcher reports back, so the refusing browser needs no real one.
        w->links->launchAnswer = opens;
        open();
        button(w->window.get(), u"Tone Review"_s)->click();
        // The link is handed over exactly once in both rows. A refusal is not tried again, it only
        // shows the error.
        QCOMPARE(w->links->launched.size(), 1);
        const QUrlQuery query(w->links->launched.first());
        // The address carries the session token and not the admin token that the searches use.
        QCOMPARE(query.queryItemValue(u"token"_s), sessionToken);
        QCOMPARE(w->links->launched.first().path(), u"/v2/tone_review.php"_s);
        // The error text has to be absent when the link opened, so both outcomes are checked by
        // the same line.
        QCOMPARE(labelTexts(page).contains(u"Unable to open tone review."_s), !error.isNull());
    }
};

QTEST_MAIN(TestAdminPage)
#include "test_control_panel.moc"
