// Transcription review: the counts and filter, the cards as drawn, the review sheet and the map
// it sends, and what a save reply does to the list.
#include "admin/transcription_review.h"
#include "admin_tools_world.h"
#include "ui/bottom_sheet.h"
#include "ui/card_list.h"
#include "ui/chip.h"
#include "ui/pill.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;
using WidgetHelpers::button;
using WidgetHelpers::labelTexts;

namespace {
const QString kList = u"/v2/transcription_review_list.php"_s;
const QString kSave = u"/v2/transcription_review_save.php"_s;

// The odd fields hang on the id: 1 has its own category and keywords, and 2 alone has teams sent.
// The time takes the last digit of the id, so 1 gives 10:01 and 10 gives 10:00.
json item(int id, bool reviewed)
{
    // A null review is what makes an entry count as unreviewed; the object holds what a reviewed
    // card draws in its last line.
    json review = reviewed ? json{{"reviewed", 1},
                                  {"reviewed_at", "10:30"},
                                  {"reviewed_by_name", "Ann"},
                                  {"should_post", "y"}}
                           : json(nullptr);
    // The id goes out as text here, while the save body asserted further down carries it as a
    // number.
    return json{{"id", std::to_string(id)},
                {"transcript", "Engine " + std::to_string(id) + " respond"},
                {"matched_category", id == 1 ? "structure_fire" : "fire"},
                {"matched_keywords", id == 1 ? "engine, respond" : ""},
                {"channel_name", "Fire Dispatch"},
                {"county_name", "Erie"},
                {"teams_sent", id == 2 ? "Y" : "0"},
                {"started_at", "10:0" + std::to_string(id % 10)},
                {"review", review}};
}

json tenItems()
{
    json list = json::array();
    for (int id = 1; id <= 10; ++id) {
        // Ids 1 to 7 are open and 8 to 10 reviewed, which gives the counts 10, 3 and 7 the tests
        // look for.
        list.push_back(item(id, id > 7));
    }
    return json{{"success", true}, {"transcriptions", list}};
}
} // namespace

// Each test runs in a world of its own, built in init() with the ten entries already served. A
// test that needs other replies scripts them before openLoaded(), since opening the page sends the
// list request.
class TestTranscriptionReview : public QObject {
    Q_OBJECT

    std::unique_ptr<AdminToolsWorld> w;
    QPointer<TranscriptionReviewPage> page;

    void openLoaded()
    {
        page = new TranscriptionReviewPage(w->services());
        w->nav->push(page);
        QTRY_VERIFY(!page->isLoading());
        // The end of loading is not taken as proof that the list is drawn: the helper also waits
        // for a first card or for the empty message, so it serves both outcomes.
        QTRY_VERIFY(!page->listView()->keys().isEmpty() ||
                    labelTexts(page).contains(u"No matching transcriptions for this filter."_s));
    }
    QWidget* card(int id) const { return page->listView()->card(QString::number(id)); }
    // A null result is how the tests tell that the sheet has closed.
    BottomSheet* sheet() const { return w->window->findChild<BottomSheet*>(); }
    void chooseFilter(const QString& label)
    {
        // Only chips are looked at because the same word stands elsewhere: Reviewed is also a
        // caption of the counts and the text of a pill.
        for (Chip* chip : page->findChildren<Chip*>()) {
            if (chip->text() == label) {
                WidgetHelpers::click(chip);
            }
        }
    }
    QComboBox* selector(const QString& name) const
    {
        // The sheet must be open when this is called; its boxes are told apart by accessible name.
        for (QComboBox* c : sheet()->findChildren<QComboBox*>()) {
            if (c->accessibleName() == name) {
                return c;
            }
        }
        return nullptr;
    }
    void pick(const QString& name, const QString& label)
    {
        QComboBox* c = selector(name);
        const int at = c->findText(label);
        // Setting the index from code does not emit activated, which Qt keeps for a user's choice,
        // so the signal is sent by hand.
        c->setCurrentIndex(at);
        Q_EMIT c->activated(at);
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<AdminToolsWorld>();
        w->signInAs(2);
        w->backend.onJson("GET", kList, tenItems());
    }
    void cleanup()
    {
        // The page pointer is let go before the world the page lives in is torn down.
        page.clear();
        w.reset();
    }

    void countsAndFilters_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QStringList>("keys");
        // An empty chip means that no chip is clicked, so this row checks the view the page opens
        // with.
        QTest::newRow("default: unreviewed")
            << QString() << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s};
        QTest::newRow("reviewed") << u"Reviewed"_s << QStringList{u"8"_s, u"9"_s, u"10"_s};
        QTest::newRow("all") << u"All"_s << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s,
                                                        u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s};
    }
    void countsAndFilters()
    {
        QFETCH(QString, chip);
        QFETCH(QStringList, keys);
        openLoaded();
        // Compared as raw bytes, so the order of the parameters counts as well as their values.
        QCOMPARE(w->backend.requestsTo(kList).first().rawQuery,
                 QByteArray("limit=150&hours=2&token=tok-ADM-55"));
        if (!chip.isEmpty()) {
            chooseFilter(chip);
        }
        QTRY_COMPARE(page->listView()->keys(), keys);
        // Index 0 is the title, 1 to 3 are the captions and 4 to 6 the figures. Each row expects
        // the same figures, so the counts describe the whole list and not the filtered part.
        const QStringList text = WidgetHelpers::labelTextsInReadingOrder(page);
        // After the title.
        QCOMPARE(text.mid(1, 6),
                 (QStringList{u"Total"_s, u"Reviewed"_s, u"Open"_s, u"10"_s, u"3"_s, u"7"_s}));
    }

    void cardsAsDrawn()
    {
        openLoaded();
        const QStringList first = labelTexts(card(1));
        QCOMPARE(first.mid(0, 5),
                 (QStringList{u"structure_fire"_s, u"Fire Dispatch \u2022 Erie"_s, u"10:01"_s,
                              u"Matched keywords: engine, respond"_s, u"Engine 1 respond"_s}));
        QCOMPARE(card(1)->findChild<Pill*>()->text(), u"Unreviewed"_s);
        // Entry 2 is unreviewed too, yet its pill tells of the teams sent instead.
        QCOMPARE(card(2)->findChild<Pill*>()->text(), u"Teams Sent"_s);
        QVERIFY(button(card(1), u"Review / Edit"_s));
        // Card 8 is reviewed and absent from the opening view, so the filter has to change first.
        chooseFilter(u"Reviewed"_s);
        QTRY_VERIFY(card(8));
        QCOMPARE(card(8)->findChild<Pill*>()->text(), u"Reviewed"_s);
        QVERIFY(labelTexts(card(8)).contains(u"Last reviewed 10:30 by Ann"_s));
    }

    void emptyFilter()
    {
        // One open entry takes the place of the ten, which leaves nothing for the Reviewed filter
        // to show.
        w->backend.onJson(
            "GET", kList,
            json{{"success", true}, {"transcriptions", json::array({item(1, false)})}});
        openLoaded();
        chooseFilter(u"Reviewed"_s);
        QTRY_VERIFY(labelTexts(page).contains(u"No matching transcriptions for this filter."_s));
    }

    void reviewSheetSendsTheMap()
    {
        // The reply carries the entry as reviewed, so the page can bring its list up to date
        // without asking for it again.
        json saved = item(1, true);
        saved["review"]["corrected_category"] = "fire";
        w->backend.onJson("POST", kSave, json{{"success", true}, {"transcription", saved}});
        openLoaded();
        WidgetHelpers::click(button(card(1), u"Review / Edit"_s));
        QTRY_VERIFY(sheet());
        // A matched category outside the choices shows the first one.
        QCOMPARE(selector(u"Correct category"_s)->currentText(), u"Unspecified"_s);
        QCOMPARE(selector(u"Should this have posted?"_s)->currentText(), u"Not set"_s);
        QCOMPARE(sheet()->findChild<QPlainTextEdit*>()->toPlainText(), u"Engine 1 respond"_s);
        // Yes is sent as 1 and No as 0, both as text; the spaces typed around the department below
        // are trimmed.
        pick(u"Should this have posted?"_s, u"Yes"_s);
        pick(u"Was the tone gate correct?"_s, u"No"_s);
        QLineEdit* primary = AdminToolsWorld::field(sheet(), u"Primary department"_s);
        QTest::keyClicks(primary, u" Station 4 "_s);
        WidgetHelpers::click(button(sheet(), u"Save Review"_s));
        QTRY_COMPARE(w->count(kSave), 1);
        // The whole body is compared as text, which fixes key order and value types. The category
        // goes out as structure_fire although the box shows Unspecified: a box left alone keeps
        // the matched value.
        QCOMPARE(
            QString::fromUtf8(w->backend.requestsTo(kSave).first().body),
            QString::fromUtf8(
                R"({"transcription_id":1,"original_transcript":"Engine 1 respond","corrected_transcript":"Engine 1 respond","corrected_category":"structure_fire","primary_department":"Station 4","mutual_aid_departments":"","should_post":"1","tone_gate_correct":"0","notes":""})"));
        // The sheet closes once the review is saved.
        QTRY_VERIFY(!sheet());
        // The reviewed item leaves the default view; the counts follow.
        QTRY_VERIFY(!page->listView()->keys().contains(u"1"_s));
        // Still the first list request, so the change came from the save reply. One entry moved
        // from open to reviewed, and 3 and 7 became 4 and 6.
        QCOMPARE(w->count(kList), 1);
        QVERIFY(WidgetHelpers::labelTextsInReadingOrder(page).mid(4, 3) ==
                (QStringList{u"10"_s, u"4"_s, u"6"_s}));
    }

    void untouchedSheetAndReload()
    {
        // A reply without the transcription reloads the list.
        w->backend.onJson("POST", kSave, json{{"success", true}});
        openLoaded();
        WidgetHelpers::click(button(card(3), u"Review / Edit"_s));
        QTRY_VERIFY(sheet());
        WidgetHelpers::click(button(sheet(), u"Save Review"_s));
        QTRY_COMPARE(w->count(kSave), 1);
        // An untouched sheet sends the transcript as its own correction, the matched category, and
        // empty text for each choice or field not filled in.
        const json body = w->lastBody(kSave);
        QCOMPARE(
            QString::fromStdString(body.dump()),
            QString::fromUtf8(
                R"({"transcription_id":3,"original_transcript":"Engine 3 respond","corrected_transcript":"Engine 3 respond","corrected_category":"fire","primary_department":"","mutual_aid_departments":"","should_post":"","tone_gate_correct":"","notes":""})"));
        QTRY_COMPARE(w->count(kList), 2);
        QTRY_VERIFY(button(card(3), u"Review / Edit"_s));
    }

    void dismissedSheetSendsNothing()
    {
        openLoaded();
        WidgetHelpers::click(button(card(3), u"Review / Edit"_s));
        QTRY_VERIFY(sheet());
        QTest::keyClick(sheet(), Qt::Key_Escape);
        QTRY_VERIFY(!sheet());
        // An absent request cannot be polled for, so a late one is given 50 ms to turn up before
        // the count.
        QTest::qWait(50);
        QCOMPARE(w->count(kSave), 0);
    }

    void failedSaveFreesTheButton()
    {
        ScriptedReply refused = ScriptedReply::json(json{{"success", false}, {"error", "Locked"}});
        // The delay holds the reply back long enough for the Saving... state to be seen.
        refused.delayMs = 200;
        w->backend.on("POST", kSave, refused);
        openLoaded();
        WidgetHelpers::click(button(card(3), u"Review / Edit"_s));
        QTRY_VERIFY(sheet());
        WidgetHelpers::click(button(sheet(), u"Save Review"_s));
        QTRY_VERIFY(button(card(3), u"Saving..."_s));
        QVERIFY(!button(card(3), u"Saving..."_s)->isEnabled());
        QTRY_VERIFY(button(card(3), u"Review / Edit"_s));
        QVERIFY(button(card(3), u"Review / Edit"_s)->isEnabled());
        // The review entered is still there, the refusal told beside it, and once: the list
        // beneath does not say it too.
        QVERIFY(sheet() && sheet()->isVisible());
        QTRY_VERIFY(labelTexts(sheet()).contains(u"Review not saved: Locked"_s));
        QCOMPARE(page->listView()->error(), QString());
        QCOMPARE(w->count(kSave), 1);
    }

    void notLoggedIn()
    {
        // Signs in again over what init() did. openLoaded() is not used, as it waits for cards or
        // the empty message and this page shows an error instead.
        w->signInAs(2, QString());
        page = new TranscriptionReviewPage(w->services());
        w->nav->push(page);
        QTRY_COMPARE(page->listView()->error(), u"Not logged in."_s);
        QCOMPARE(w->count(kList), 0);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestTranscriptionReview)
#include "test_transcription_review.moc"
