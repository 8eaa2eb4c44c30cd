// The Drafts tab against the fake backend: what each level sees, the rows as painted, deleting one
// draft (by mouse and keyboard), deleting all of them (the list asked for again, a failure keeping
// it), and opening a draft (click or Enter) in a new submit screen that loads it.
#include "submit/drafts.h"
#include "submit/submit.h"
#include "submit/submit_location.h"
#include "submit_world.h"
#include "support/painted_list_probe.h"
#include "ui/banner.h"
#include "ui/dialogs.h"
#include "ui/labels.h"
#include "ui/tile_layer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using WidgetHelpers::button;
using WidgetHelpers::labelTexts;
using J = nlohmann::ordered_json;
Q_DECLARE_METATYPE(nlohmann::ordered_json)
Q_DECLARE_METATYPE(ScriptedReply)

namespace {
J listReply()
{
    return {{"success", true},
            {"drafts",
             {{{"id", 7},
               {"title", "Barn fire"},
               {"street", "1 Elm"},
               {"city", "Mason"},
               {"state", "OH"},
               {"zipcode", "45040"},
               {"owner_realname", "Ann Lee"},
               {"can_edit", "1"},
               {"can_submit", true},
               {"updated_at", "2026-12-14 09:00"}},
              {{"id", 8}, {"type", "MVA"}, {"user_id", 42}, {"can_edit", "true"}},
              "junk"}}};
}
} // namespace

class TestDraftsPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        w = std::make_unique<SubmitWorld>();
        TileLayer::setDefaultBaseUrl(QUrl(w->backend.origin() + u"/tiles"_s));
    }
    void cleanup()
    {
        w.reset();
        TileLayer::setDefaultBaseUrl(QUrl());
    }

    void whatEachLevelSees_data();
    void whatEachLevelSees();
    void rowsAsDrawn();
    void chipsWrapOnANarrowCard();
    void titleTooltipShowsMarkupAsWritten();
    void noTokenSendsNothing();
    void deleteOne_data();
    void deleteOne();
    void deleteNamesTheDraftBeyondDoubt_data();
    void deleteNamesTheDraftBeyondDoubt();
    void listDrawsTitlesInTheirOwnOrder_data();
    void listDrawsTitlesInTheirOwnOrder();
    void deleteAll_data();
    void deleteAll();
    void aQuestionOutlivingItsPageReadsNothingOfIt_data();
    void aQuestionOutlivingItsPageReadsNothingOfIt();
    void openingADraftLoadsItInANewSubmitScreen_data();
    void openingADraftLoadsItInANewSubmitScreen();
    void comingBackShowsTheDraftsAsSaved();
    void aListThatCannotBeReadIsToldInWords_data();
    void aListThatCannotBeReadIsToldInWords();
    void aLongMessageIsWholeInTheBannersTooltip();

private:
    std::unique_ptr<SubmitWorld> w;

    DraftsPage* open(int level, const J& reply = listReply())
    {
        if (level > 0) {
            w->signIn(ScreenFixture::user(level), u"tok-9"_s);
        }
        w->backend.onJson("GET", SubmitWorld::path("incident_drafts_list.php"), reply);
        const QPointer page =
            new DraftsPage(w->services(), ScreenFixture::user(std::max(level, 1)));
        (void)w->nav->push(page);
        if (!QTest::qWaitFor([page]() { return !page->isLoading(); }, 10000)) {
            qWarning("the drafts list did not load");
        }
        return page;
    }
    static PaintedListProbe probe(DraftsPage* page) { return PaintedListProbe(page->listView()); }
    // Each card's first painted text, its title.
    static QStringList cardTitles(DraftsPage* page)
    {
        QStringList out;
        if (!page->listView()) {
            return out;
        }
        for (int row = 0; row < probe(page).count(); ++row) {
            out.append(probe(page).texts(row).value(0));
        }
        return out;
    }
    // The error banner's text as shown; empty while it is hidden.
    static QString errorShown(DraftsPage* page)
    {
        for (Banner* banner : page->findChildren<Banner*>()) {
            if (banner->isVisibleTo(page)) {
                return banner->text();
            }
        }
        return {};
    }
    Dialog* answer(const QString& text)
    {
        Dialog* dialog = nullptr;
        [&]() { QTRY_VERIFY((dialog = w->window->findChild<Dialog*>()) != nullptr); }();
        if (dialog) {
            button(dialog, text)->click();
        }
        return dialog;
    }
};

void TestDraftsPage::whatEachLevelSees_data()
{
    QTest::addColumn<int>("level"); // 0: nobody signed in
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("gate");
    QTest::addColumn<bool>("deleteAll");

    QTest::newRow("nobody") << 0 << 2 << true << false;
    QTest::newRow("level 1") << 1 << 2 << true << false;
    QTest::newRow("level 3") << 3 << 2 << false << false;
    QTest::newRow("level 4 with rows") << 4 << 2 << false << true;
    QTest::newRow("level 4 without rows") << 4 << 0 << false << false;
}

void TestDraftsPage::whatEachLevelSees()
{
    QFETCH(int, level);
    QFETCH(int, rows);
    QFETCH(bool, gate);
    QFETCH(bool, deleteAll);
    auto* page = open(level, rows ? listReply() : J{{"success", true}, {"drafts", "none"}});
    // The list is asked for whatever the level.
    if (level > 0) {
        QCOMPARE(w->backend.requestsTo(SubmitWorld::path("incident_drafts_list.php")).size(), 1);
    }
    const auto texts = labelTexts(page);
    QCOMPARE(texts.contains(u"Drafts are available for levels 2-5."_s), gate);
    QCOMPARE(texts.contains(u"Drafts"_s), !gate);
    QCOMPARE(button(page, u"Delete all drafts"_s) != nullptr, deleteAll);
    if (!gate) {
        QCOMPARE(cardTitles(page).size(), rows);
        QCOMPARE(labelTexts(page).contains(u"No drafts saved."_s), rows == 0);
    }
}

void TestDraftsPage::rowsAsDrawn()
{
    auto* page = open(3);
    const PaintedListProbe cards = probe(page);
    QCOMPARE(cardTitles(page), (QStringList{u"Barn fire"_s, u"MVA"_s}));
    QCOMPARE(cards.texts(0), (QStringList{u"Barn fire"_s, u"1 Elm, Mason, OH 45040"_s,
                                          u"Owner: Ann Lee"_s, u"Updated: 2026-12-14 09:00"_s}));
    QCOMPARE(cards.texts(1), (QStringList{u"MVA"_s, u"—"_s, u"Owner: User #42"_s, u"Read Only"_s,
                                          u"Submit Restricted"_s}));
    // Each card's one button, named for assistive technology with the draft it deletes: its
    // title, and where and when, since two drafts may share a title.
    const QList<QStringList> named{
        {u"Delete draft: Barn fire, 1 Elm, Mason, OH 45040, updated 2026-12-14 09:00"_s},
        {u"Delete draft: MVA"_s}};
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(cards.actions(row), named.at(row));
        QCOMPARE(cards.accessibleActions(row), named.at(row));
    }
    QVERIFY(cards.accessibleName(0).startsWith(u"Barn fire, 1 Elm, Mason, OH 45040"_s));
    const auto sent = w->backend.requestsTo(SubmitWorld::path("incident_drafts_list.php")).first();
    QCOMPARE(sent.rawQuery, QByteArray("limit=100"));
    QCOMPARE(sent.header("X-Auth-Token"), QByteArray("tok-9"));
}

// On a card 600 px wide, every chip is drawn whole inside the card: those that do not fit beside
// the others go on a row below.
void TestDraftsPage::chipsWrapOnANarrowCard()
{
    J reply = {{"success", true},
               {"drafts",
                {{{"id", 9},
                  {"title", "Structure fire"},
                  {"owner_realname", "Alexandra Montgomery-Whitfield"},
                  {"can_edit", "0"},
                  {"can_submit", false},
                  {"updated_at", "2026-12-14 09:00:00"}}}}};
    const QPointer page = open(3, reply);
    // The window narrowed until the card is 600 px wide.
    w->window->resize(w->window->width() - (probe(page).cardRect(0).width() - 600),
                      w->window->height());
    w->nav->resize(w->window->size());
    QTRY_COMPARE(probe(page).cardRect(0).width(), 600);
    QVERIFY(page);
    const PaintedListProbe cards = probe(page);
    const QStringList chips{u"Owner: Alexandra Montgomery-Whitfield"_s, u"Read Only"_s,
                            u"Submit Restricted"_s, u"Updated: 2026-12-14 09:00:00"_s};
    // Each drawn whole, not cut.
    QCOMPARE(cards.texts(0).mid(2), chips);
    const QRect card = cards.cardRect(0);
    int lowest = 0;
    for (const QString& chip : chips) {
        const QRect at = cards.spanRect(0, chip);
        QVERIFY2(card.contains(at), qPrintable(chip));
        lowest = std::max(lowest, at.top());
    }
    // More than one row of them, the last below the first.
    QVERIFY(lowest > cards.spanRect(0, chips.first()).bottom());
}

// A title that looks like markup is painted as written and shows in the title's tooltip exactly
// as the server sent it, read from the tooltip as drawn.
void TestDraftsPage::titleTooltipShowsMarkupAsWritten()
{
    const QString title = u"<b>Barn</b><table width=3000><tr><td>fire</td></tr></table>"_s;
    J reply = listReply();
    reply["drafts"][0]["title"] = title.toStdString();
    auto* page = open(3, reply);
    const QRect at = probe(page).spanRect(0, title);
    QVERIFY(!at.isEmpty());
    const WidgetHelpers::ShownToolTip tip =
        WidgetHelpers::showToolTip(page->listView()->viewport(), at.center());
    QCOMPARE(tip.text, title);
    QVERIFY2(tip.width < 600, qPrintable(QString::number(tip.width)));
    QVERIFY(probe(page).texts(0).value(0).startsWith(u"<b>Barn"_s));
}

void TestDraftsPage::noTokenSendsNothing()
{
    w->signIn(ScreenFixture::user(3));
    const QPointer page = new DraftsPage(w->services(), ScreenFixture::user(3));
    (void)w->nav->push(page);
    QTRY_VERIFY(!page->isLoading());
    QVERIFY(page);
    QCOMPARE(errorShown(page), u"Missing token. Please log out and log back in."_s);
    // The list was not read: it is not said to be empty.
    QVERIFY(!labelTexts(page).contains(u"No drafts saved."_s));
    QVERIFY(w->backend.requests().isEmpty());
}

void TestDraftsPage::deleteOne_data()
{
    QTest::addColumn<bool>("keyboard"); // Tab to the card's button, Space; else a click on it
    QTest::addColumn<QString>("answer");
    QTest::addColumn<J>("reply");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("error");

    QTest::newRow("deleted") << false << u"Delete"_s << J{{"success", true}, {"deleted", true}}
                             << QStringList{u"MVA"_s} << QString();
    QTest::newRow("deleted from the keyboard")
        << true << u"Delete"_s << J{{"success", true}, {"deleted", true}} << QStringList{u"MVA"_s}
        << QString();
    QTest::newRow("cancelled") << false << u"Cancel"_s << J()
                               << QStringList{u"Barn fire"_s, u"MVA"_s} << QString();
    QTest::newRow("refused") << false << u"Delete"_s << J{{"success", true}, {"deleted", false}}
                             << QStringList{u"Barn fire"_s, u"MVA"_s}
                             << u"Draft was not deleted (permission denied or already deleted)."_s;
}

void TestDraftsPage::deleteOne()
{
    QFETCH(bool, keyboard);
    QFETCH(QString, answer);
    QFETCH(J, reply);
    QFETCH(QStringList, left);
    QFETCH(QString, error);
    const QPointer page = open(3);
    if (!reply.is_null()) {
        w->backend.onJson("POST", SubmitWorld::path("incident_draft_delete.php"), reply);
    }
    if (keyboard) {
        probe(page).key(Qt::Key_Home);
        QTest::keyClick(page->listView(), Qt::Key_Tab);
        QCOMPARE(page->listView()->currentRow(), probe(page).rowOf(u"7"_s));
        QCOMPARE(page->listView()->currentAction(), 0);
        QTest::keyClick(page->listView(), Qt::Key_Space);
    } else {
        QVERIFY(probe(page).click(u"7"_s, u"Delete draft"_s));
    }
    auto* dialog = answer == u"Delete" ? this->answer(u"Delete"_s) : this->answer(u"Cancel"_s);
    QVERIFY(dialog);
    QTRY_COMPARE(cardTitles(page), left);
    if (!reply.is_null()) {
        QTRY_COMPARE(errorShown(page), error);
        const auto sent = w->backend.requestsTo(SubmitWorld::path("incident_draft_delete.php"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(JsonRead::dump(sent.first().json()), u"{\"id\":7}"_s);
    } else {
        QTest::qWait(50);
        QVERIFY(w->backend.requestsTo(SubmitWorld::path("incident_draft_delete.php")).isEmpty());
    }
}

// A delete question still open when its page goes (the window closed, the user signed out) ends
// without reading anything of the page and sends nothing.
void TestDraftsPage::aQuestionOutlivingItsPageReadsNothingOfIt_data()
{
    QTest::addColumn<QString>("card");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("confirm");
    QTest::newRow("one draft") << u"7"_s << u"Delete draft"_s << u"Delete"_s;
    QTest::newRow("every draft") << QString() << u"Delete all drafts"_s << u"Delete all"_s;
}

void TestDraftsPage::aQuestionOutlivingItsPageReadsNothingOfIt()
{
    QFETCH(QString, card);
    QFETCH(QString, action);
    QFETCH(QString, confirm);
    QPointer<DraftsPage> page = open(card.isEmpty() ? 5 : 3);
    if (card.isEmpty()) {
        QTRY_VERIFY(button(page, action) && button(page, action)->isEnabled());
        button(page, action)->click();
    } else {
        QVERIFY(probe(page).click(card, action));
    }
    QPointer<Dialog> dialog;
    QTRY_VERIFY((dialog = w->window->findChild<Dialog*>()));
    delete page.data();
    if (dialog) {
        button(dialog, confirm)->click();
    }
    QTRY_VERIFY(!dialog);
    // The answer reaches the question's task on a later turn of the event loop.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QVERIFY(w->backend.requestsTo(SubmitWorld::path("incident_draft_delete.php")).isEmpty());
    QVERIFY(w->backend.requestsTo(SubmitWorld::path("incident_drafts_delete_all.php")).isEmpty());
}

// The question names the draft it deletes by its id too, and draws its title as one line in
// its own order: no title can make it read as another draft or as another question.
void TestDraftsPage::deleteNamesTheDraftBeyondDoubt_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("question");
    QTest::newRow("a plain title") << u"Barn fire"_s << u"Barn fire (draft #7)"_s;
    QTest::newRow("a line separator")
        << u"Barn fire\u2028Delete ALL drafts"_s << u"Barn fire Delete ALL drafts (draft #7)"_s;
    QTest::newRow("a paragraph separator and a newline")
        << u"Barn fire\u2029\nDelete ALL drafts"_s << u"Barn fire  Delete ALL drafts (draft #7)"_s;
    QTest::newRow("a right-to-left override")
        << u"Brush Fire \u202E)tfard siht ton("_s << u"Brush Fire )tfard siht ton( (draft #7)"_s;
}

void TestDraftsPage::deleteNamesTheDraftBeyondDoubt()
{
    QFETCH(QString, title);
    QFETCH(QString, question);
    J reply = listReply();
    reply["drafts"][0]["title"] = title.toStdString();
    const QPointer page = open(3, reply);
    QTRY_VERIFY(probe(page).rowOf(u"7"_s) >= 0);
    QVERIFY(page);
    QVERIFY(probe(page).click(u"7"_s, u"Delete draft"_s));
    QPointer<Dialog> dialog = nullptr;
    QTRY_VERIFY((dialog = w->window->findChild<Dialog*>()));
    QTRY_VERIFY2(labelTexts(dialog).contains(question), qPrintable(labelTexts(dialog).join(u'|')));
    QVERIFY(dialog);
    button(dialog, u"Cancel"_s)->click();
    QTRY_VERIFY(!w->window->findChild<Dialog*>());
    QVERIFY(w->backend.requestsTo(SubmitWorld::path("incident_draft_delete.php")).isEmpty());
}

// A draft's row draws its title as the delete question does: a direction control in it turns
// no letters around ("sub1<RLO>5repus" would read "sub1super5").
void TestDraftsPage::listDrawsTitlesInTheirOwnOrder_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("drawn");
    QTest::newRow("a right-to-left override") << u"sub1\u202E5repus"_s << u"sub15repus"_s;
    QTest::newRow("an isolate and an embedding")
        << u"\u2067sub1\u2069\u202B5repus\u202C"_s << u"sub15repus"_s;
    QTest::newRow("direction marks") << u"Barn\u200F fire\u200E\u061C"_s << u"Barn fire"_s;
}

void TestDraftsPage::listDrawsTitlesInTheirOwnOrder()
{
    QFETCH(QString, title);
    QFETCH(QString, drawn);
    J reply = listReply();
    reply["drafts"][0]["title"] = title.toStdString();
    const QPointer page = open(3, reply);
    QTRY_VERIFY(probe(page).rowOf(u"7"_s) >= 0);
    QTRY_VERIFY2(probe(page).texts(u"7"_s).contains(drawn),
                 qPrintable(probe(page).texts(u"7"_s).join(u'|')));
}

void TestDraftsPage::deleteAll_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<J>("listAfter");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("error");

    // The server keeps a draft this account may not delete: the list shows it.
    QTest::newRow("deleted, one kept by the server")
        << ScriptedReply::json({{"success", true}})
        << J{{"success", true}, {"drafts", {{{"id", 8}, {"title", "Kept"}}}}}
        << QStringList{u"Kept"_s} << QString();
    QTest::newRow("failed: the list stays")
        << ScriptedReply::json({{"success", false}, {"message", "Not allowed"}}) << J()
        << QStringList{u"Barn fire"_s, u"MVA"_s} << u"Drafts not deleted: Not allowed"_s;
}

void TestDraftsPage::deleteAll()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(J, listAfter);
    QFETCH(QStringList, left);
    QFETCH(QString, error);
    const QPointer page = open(5);
    w->backend.on("POST", SubmitWorld::path("incident_drafts_delete_all.php"), reply);
    if (!listAfter.is_null()) {
        w->backend.onJson("GET", SubmitWorld::path("incident_drafts_list.php"), listAfter);
    }
    button(page, u"Delete all drafts"_s)->click();
    auto* dialog = answer(u"Delete all"_s);
    QVERIFY(dialog);
    QTRY_COMPARE(cardTitles(page), left);
    QTRY_COMPARE(errorShown(page), error);
    const auto sent = w->backend.requestsTo(SubmitWorld::path("incident_drafts_delete_all.php"));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(JsonRead::dump(sent.first().json()), u"{\"confirm\":true}"_s);
    QCOMPARE(w->backend.requestsTo(SubmitWorld::path("incident_drafts_list.php")).size(),
             listAfter.is_null() ? 1 : 2);
}

void TestDraftsPage::openingADraftLoadsItInANewSubmitScreen_data()
{
    QTest::addColumn<bool>("keyboard"); // Enter on the card; else a click on its address
    QTest::newRow("click") << false;
    QTest::newRow("enter") << true;
}

void TestDraftsPage::openingADraftLoadsItInANewSubmitScreen()
{
    QFETCH(bool, keyboard);
    w->backend.onJson("GET", SubmitWorld::path("account_profile_get.php"),
                      SubmitWorld::profile(40, 3));
    w->backend.onJson("GET", SubmitWorld::path("incident_types.php"),
                      {{"types", {{{"id", 1}, {"name", "MVA"}}}}});
    w->backend.onJson(
        "GET", SubmitWorld::path("incident_draft_get.php"),
        {{"success", true},
         {"draft",
          {{"can_edit", 1},
           {"payload", {{"street", "1 Elm"}, {"city", "Mason"}, {"text", "Smoke"}}}}}});
    auto* page = open(3);
    if (keyboard) {
        probe(page).key(Qt::Key_Home);
        QTest::keyClick(page->listView(), Qt::Key_Return);
    } else {
        const QRect address = probe(page).spanRect(0, u"1 Elm, Mason, OH 45040"_s);
        QVERIFY(!address.isEmpty());
        QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          address.center());
    }
    QPointer<SubmitPage> submit = nullptr;
    QTRY_VERIFY((submit = w->window->findChild<SubmitPage*>()) != nullptr);
    QTRY_COMPARE(submit->detailsEdit()->toPlainText(), u"Smoke"_s);
    QCOMPARE(w->backend.requestsTo(SubmitWorld::path("incident_draft_get.php")).first().rawQuery,
             QByteArray("id=7"));
    // Nobody owns it and the server names no rights: a level-3 user may edit, not submit.
    QTRY_VERIFY(labelTexts(submit).contains(u"Loaded Draft #7 (Submit Restricted)"_s));
    QVERIFY(!submit->submitButton()->isEnabled());
    QCOMPARE(submit->saveDraftButton()->text(), u"Save Draft"_s);
    QCOMPARE(submit->locationCard()->streetEdit()->text(), u"1 Elm"_s);
    QCOMPARE(submit->locationCard()->cityEdit()->text(), u"Mason"_s);
}

void TestDraftsPage::aListThatCannotBeReadIsToldInWords_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::newRow("not UTF-8") << ScriptedReply::text("{\"success\":true,\"drafts\":[\"\xff\"]}",
                                                      200, "application/json; charset=utf-8");
    QTest::newRow("not JSON") << ScriptedReply::text("OK 7f3a", 200, "text/plain");
}

// The banner says that the list could not be read, nothing of the reply or of the decoder.
void TestDraftsPage::aListThatCannotBeReadIsToldInWords()
{
    QFETCH(ScriptedReply, reply);
    w->signIn(ScreenFixture::user(3), u"tok-9"_s);
    w->backend.on("GET", SubmitWorld::path("incident_drafts_list.php"), reply);
    const QPointer page = new DraftsPage(w->services(), ScreenFixture::user(3));
    (void)w->nav->push(page);
    QTRY_COMPARE(page ? errorShown(page) : u"(the page is gone)"_s,
                 u"The server's answer could not be read."_s);
}

// A server's message pages long: the banner draws a few lines of it, and its tooltip, as drawn,
// holds the whole of it, the held token removed.
void TestDraftsPage::aLongMessageIsWholeInTheBannersTooltip()
{
    w->signIn(ScreenFixture::user(5), u"tok-LONG-77"_s);
    w->backend.onJson("GET", SubmitWorld::path("incident_drafts_list.php"), listReply());
    const QPointer page = new DraftsPage(w->services(), ScreenFixture::user(5));
    (void)w->nav->push(page);
    QTRY_COMPARE(cardTitles(page).size(), 2);
    QString message;
    for (int i = 0; message.size() < 3000; ++i) {
        message += u"Clause %1 of the retention rule keeps this draft. "_s.arg(i);
    }
    message += u"Session tok-LONG-77 refused. End of the message."_s;
    w->backend.on("POST", SubmitWorld::path("incident_drafts_delete_all.php"),
                  ScriptedReply::json({{"success", false}, {"message", message.toStdString()}}));
    QVERIFY(page);
    button(page, u"Delete all drafts"_s)->click();
    QVERIFY(answer(u"Delete all"_s));
    QTRY_VERIFY(!errorShown(page).isEmpty());
    Banner* banner = nullptr;
    for (Banner* b : page->findChildren<Banner*>()) {
        if (b->isVisibleTo(page)) {
            banner = b;
        }
    }
    QVERIFY(banner);
    const QPointer drawn = banner->findChild<ClampedLabel*>();
    QVERIFY(drawn);
    QTRY_VERIFY(drawn->width() > 0);
    QVERIFY2(drawn->text().count(u'\n') < Banner::kMaxLines, qPrintable(drawn->text()));
    QVERIFY(drawn->text().endsWith(QChar(0x2026)));
    QString whole = u"Drafts not deleted: "_s + message;
    whole.replace(u"tok-LONG-77"_s, u"[redacted]"_s);
    const WidgetHelpers::ShownToolTip tip = WidgetHelpers::showToolTip(drawn);
    QCOMPARE(tip.text, whole);
    QVERIFY(!tip.text.contains(u"tok-LONG"_s));
    QCOMPARE(cardTitles(page), (QStringList{u"Barn fire"_s, u"MVA"_s}));
}

QTEST_MAIN(TestDraftsPage)
#include "test_drafts_page.moc"

// A draft saved on another screen shows its new time when the list comes back into view, without
// a refresh by hand; the cards stay in view meanwhile.
void TestDraftsPage::comingBackShowsTheDraftsAsSaved()
{
    const QPointer<DraftsPage> page = open(2);
    QTRY_VERIFY(probe(page).texts(0).contains(u"Updated: 2026-12-14 09:00"_s));
    auto* over = new Screen;
    (void)w->nav->push(over);
    J saved = listReply();
    saved["drafts"][0]["updated_at"] = "2026-12-16 10:30";
    ScriptedReply slow = ScriptedReply::json(saved);
    slow.delayMs = 300;
    w->backend.on("GET", SubmitWorld::path("incident_drafts_list.php"), slow);
    w->nav->pop();
    QTRY_VERIFY(page->isLoading());
    QVERIFY(probe(page).texts(0).contains(u"Updated: 2026-12-14 09:00"_s));
    QTRY_VERIFY(probe(page).texts(0).contains(u"Updated: 2026-12-16 10:30"_s));
    QCOMPARE(w->backend.requestsTo(SubmitWorld::path("incident_drafts_list.php")).size(), 2);
}
