/*
 * Checks the notices panel as a user sees and works it, and how the records it shows are read from
 * JSON. Each case builds a panel through show(), presses real buttons or sends keys, then finds
 * labels, frames and pills by their object names and compares texts, colours and counts. The panel
 * only reports what was asked through its callbacks, so the tests pass in lambdas that count or
 * record. The last case plays the whole delete path against a scripted backend, where the callback
 * itself has to hand the new list back to the panel.
 */
#include "backend/api_reports.h"
#include "platform/errors.h"
#include "support/fake_backend.h"
#include "support/test_env.h"
#include "support/widget_helpers.h"
#include "ui/dialogs.h"
#include "ui/icon_font.h"
#include "ui/important_notices_panel.h"
#include "ui/panel.h"
#include "ui/pill.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <memory>

using WidgetHelpers::button;

namespace {

// Severity comes before message here, the reverse of the record's own order, so that most callers
// can leave the message at its default.
ImportantNotice notice(const QString& id, const QString& title, const QString& severity,
                       const QString& message = QStringLiteral("Road closed at Main St."))
{
    return ImportantNotice{id, title, message, severity};
}

// Looks through the whole tree below the panel, not just its direct children. Callers that take
// at(1) rely on the frames coming back in the order of the notices.
QList<QFrame*> entries(const ImportantNoticesPanel& panel)
{
    return panel.findChildren<QFrame*>(QStringLiteral("noticeEntry"));
}

} // namespace

using namespace Qt::StringLiterals;

namespace {
// Must match the panel's wording to the letter: deleteThroughTheApi compares the label's whole
// text with it.
const QString kRefreshHint =
    u"The change was saved, but the list could not be reloaded. Tap Refresh to update it."_s;
} // namespace

class TestImportantNoticesPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    // The window is the panel's parent and deletes it, so the returned pointer is good until
    // cleanup() resets m_window. The explicit show() is needed because a child made after its
    // parent was shown stays hidden.
    ImportantNoticesPanel* show(ImportantNoticesPanel::Options options)
    {
        auto* panel = new ImportantNoticesPanel(std::move(options), m_window.get());
        panel->resize(600, 500);
        panel->show();
        return panel;
    }

private Q_SLOTS:
    // Qt Test runs this before each data row as well as each plain test, so no row sees a panel or
    // dialog left by the one before.
    void init() { m_window.reset(WidgetHelpers::makeWindow()); }
    void cleanup()
    {
        m_window.reset();
        // Routes and layers ended with the window deliver their results on the next turn.
        QCoreApplication::processEvents();
    }

    void recordReadsTextForms_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("fields"); // id, title, message, severity
        QTest::newRow("all texts, untrimmed")
            << R"({"id":"5","title":" Flood ","message":"Stay clear","severity":"warning","type":"x"})"
            << QStringList{u"5"_s, u" Flood "_s, u"Stay clear"_s, u"warning"_s};
        // A number is accepted as an id and kept as its digits, 17 becoming "17"; the message and
        // severity that are not there read as empty texts.
        QTest::newRow("numeric id")
            << R"({"id":17,"title":"T"})" << QStringList{u"17"_s, u"T"_s, u""_s, u""_s};
        QTest::newRow("nulls and absent keys")
            << R"({"id":null,"title":null})" << QStringList{u""_s, u""_s, u""_s, u""_s};
        QTest::newRow("flag as text form") << R"({"id":1,"message":true,"severity":3})"
                                           << QStringList{u"1"_s, u""_s, u"true"_s, u"3"_s};
    }
    void recordReadsTextForms()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, fields);
        const ImportantNotice n = ImportantNotice::fromJson(Json::parse(json.toStdString()));
        // The inner parentheses keep the commas of the braced list from being taken as separate
        // macro arguments. A null QString equals an empty one here, so the row with nulls does not
        // tell the two apart.
        QCOMPARE((QStringList{n.id, n.title, n.message, n.severity}), fields);
    }

    void titleChoice_data()
    {
        QTest::addColumn<bool>("canAdd");
        QTest::addColumn<bool>("canDelete");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        // A null QString in the "given" column means that no title is passed: the test turns it
        // into nullopt, and the panel picks the title from the two flags. Either flag alone is
        // enough for the admin title.
        QTest::newRow("plain") << false << false << QString() << "Important Notices";
        QTest::newRow("add only") << true << false << QString() << "Important Notices (Admin)";
        QTest::newRow("delete only") << false << true << QString() << "Important Notices (Admin)";
        QTest::newRow("given wins") << true << true << "Important Notice"
                                    << "Important Notice";
    }
    void titleChoice()
    {
        QFETCH(bool, canAdd);
        QFETCH(bool, canDelete);
        QFETCH(QString, given);
        QFETCH(QString, expected);
        // Flags without actions: the title still says admin, but no buttons appear.
        auto* panel = show({.notices = {notice(QStringLiteral("1"), QStringLiteral("A"), {})},
                            .onRefresh = [] {},
                            .canDelete = canDelete,
                            .canAdd = canAdd,
                            .title = given.isNull() ? std::nullopt : std::optional(given)});
        QCOMPARE(panel->frame()->title(), expected);
        // Neither onAdd nor onDelete was passed, so even the row with both flags set must show no
        // button that would have nothing to run.
        QVERIFY(!button(panel, QStringLiteral("Add notice")));
        QVERIFY(!button(panel, QStringLiteral("Delete")));
    }

    void emptyListShowsTheLineAndRefresh()
    {
        int refreshes = 0;
        auto* panel = show({.notices = {}, .onRefresh = [&refreshes] { ++refreshes; }});
        QVERIFY(WidgetHelpers::labelTexts(panel).contains(
            QStringLiteral("No important notices right now.")));
        QVERIFY(entries(*panel).isEmpty());
        // click() runs the callback before it returns, so the count can be compared at once
        // without waiting.
        button(panel, QStringLiteral("Refresh"))->click();
        QCOMPARE(refreshes, 1);
    }

    void longListsAreDrawnInPages_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("shownAfterEachPress"); // the first: before any press
        QTest::newRow("a few") << 3 << QList<int>{3};
        // The edge of the page size: 50 notices fit on one page and must not offer a button for
        // zero more, while 51 need one press for the last.
        QTest::newRow("exactly a page") << 50 << QList<int>{50};
        QTest::newRow("one over") << 51 << QList<int>{50, 51};
        QTest::newRow("a thousand") << 1000 << QList<int>{50, 100, 150};
    }
    void longListsAreDrawnInPages()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, shownAfterEachPress);
        QList<ImportantNotice> notices;
        for (int i = 0; i < count; ++i) {
            // Titles count from zero, so with 50 entries drawn the last is "Notice 49" and "Notice
            // 50" is the first held back. The checks below use shown - 1 and shown for these.
            notices << notice(QString::number(i), u"Notice %1"_s.arg(i), u"info"_s);
        }
        auto* panel = show({.notices = notices, .onRefresh = [] {}});
        for (int step = 0; step < shownAfterEachPress.size(); ++step) {
            const int shown = shownAfterEachPress[step];
            // Looked up again in each round, as the press at the end of the round before has added
            // entries.
            const auto drawn = panel->frame()->findChildren<QFrame*>(u"noticeEntry"_s);
            QCOMPARE(drawn.size(), shown);
            // A page added to a shown panel is drawn on the next turn of the event loop.
            QTRY_VERIFY(
                WidgetHelpers::labelTexts(panel->frame()).contains(u"Notice %1"_s.arg(shown - 1)));
            // This compares whole label texts, not parts of them, so "Notice 5" would not be found
            // in "Notice 50".
            QVERIFY(!WidgetHelpers::labelTexts(panel->frame()).contains(u"Notice %1"_s.arg(shown)));
            auto* more = panel->frame()->findChild<QPushButton*>(u"showMoreButton"_s);
            if (shown == count) {
                QVERIFY(!more);
                break;
            }
            QVERIFY(more);
            // The number is what is still held back: of 1000 notices the button reads 950 more,
            // then 900, then 850.
            QCOMPARE(more->text(), u"Show more (%1 more)"_s.arg(count - shown));
            more->click();
        }
    }

    void addButtonRunsOnAdd()
    {
        // The button needs the flag and the callback together; titleChoice covers the flag without
        // the callback.
        int adds = 0;
        auto* panel =
            show({.notices = {}, .onRefresh = [] {}, .canAdd = true, .onAdd = [&adds] { ++adds; }});
        button(panel, QStringLiteral("Add notice"))->click();
        QCOMPARE(adds, 1);
    }

    void entriesShowSeverity_data()
    {
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("pill"); // empty: no pill
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("icon");
        // QColor drops the alpha byte of a value given this way and makes the colour opaque, so
        // only the last six digits count.
        const QColor red(0xFFFF5252), amber(0xFFFFD740), blue(0xFF40C4FF);
        QTest::newRow("critical") << "critical"
                                  << "Critical" << red << int(Icon::Warning);
        QTest::newRow("CRITICAL") << "CRITICAL"
                                  << "Critical" << red << int(Icon::Warning);
        // Blanks around the word and its case do not matter, for the colour and icon as well as
        // for the pill's text.
        QTest::newRow("mixed, blanks") << "  CrItIcAl "
                                       << "Critical" << red << int(Icon::Warning);
        QTest::newRow("warning") << "Warning"
                                 << "Warning" << amber << int(Icon::ReportProblemOutline);
        // A word the panel has no own colour for is still shown, with its first letter raised and
        // the rest lowered, in the same blue and icon as "info".
        QTest::newRow("other word") << "severe"
                                    << "Severe" << blue << int(Icon::InfoOutline);
        QTest::newRow("info any case") << "iNFO"
                                       << "Info" << blue << int(Icon::InfoOutline);
        // Nothing but blanks counts as no severity: the pill is left out, yet the entry keeps the
        // blue colour and the info icon.
        QTest::newRow("blank") << "   "
                               << "" << blue << int(Icon::InfoOutline);
        QTest::newRow("empty") << ""
                               << "" << blue << int(Icon::InfoOutline);
    }
    void entriesShowSeverity()
    {
        QFETCH(QString, severity);
        QFETCH(QString, pill);
        QFETCH(QColor, color);
        QFETCH(int, icon);
        auto* panel =
            show({.notices = {notice(QStringLiteral("1"), QStringLiteral("Flood"), severity)},
                  .onRefresh = [] {}});
        // Must come before first(), which may not be called on an empty list.
        QCOMPARE(entries(*panel).size(), 1);
        QFrame* entry = entries(*panel).first();
        QCOMPARE(entry->property("severityColor").value<QColor>(), color);
        auto* iconLabel = entry->findChild<IconLabel*>(QStringLiteral("noticeIcon"));
        QCOMPARE(int(iconLabel->iconGlyph()), icon);
        QCOMPARE(iconLabel->color(), color);
        auto* pillWidget = entry->findChild<Pill*>(QStringLiteral("noticeSeverity"));
        if (pill.isEmpty()) {
            QVERIFY(!pillWidget);
        } else {
            QVERIFY(pillWidget);
            QCOMPARE(pillWidget->text(), pill);
            QCOMPARE(pillWidget->color(), color);
        }
    }

    void titlesAndMessagesArePlainText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty title") << ""
                                     << "Notice";
        // Only a title with no characters at all is replaced by "Notice". Blanks are not trimmed
        // first, unlike in a severity.
        QTest::newRow("blank title kept") << "   "
                                          << "   ";
        QTest::newRow("markup stays text") << "<b>Fire</b>"
                                           << "<b>Fire</b>";
    }
    void titlesAndMessagesArePlainText()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        auto* panel = show({.notices = {notice(QStringLiteral("1"), title, QStringLiteral("info"),
                                               QStringLiteral("<i>msg</i>"))},
                            .onRefresh = [] {}});
        auto* titleLabel = panel->findChild<QLabel*>(QStringLiteral("noticeTitle"));
        auto* messageLabel = panel->findChild<QLabel*>(QStringLiteral("noticeMessage"));
        QCOMPARE(titleLabel->text(), shown);
        // Comparing the text is not enough: text() gives back the same string for a label that
        // draws it as markup. A QLabel left at its default format would guess from the tags and
        // show a bold "Fire".
        QCOMPARE(titleLabel->textFormat(), Qt::PlainText);
        QCOMPARE(messageLabel->text(), QStringLiteral("<i>msg</i>"));
        QCOMPARE(messageLabel->textFormat(), Qt::PlainText);
    }

    void deleteAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("deletes");
        QTest::newRow("Delete") << "Delete" << 1;
        QTest::newRow("Cancel") << "Cancel" << 0;
        QTest::newRow("Escape") << "escape" << 0;
        QTest::newRow("tap outside") << "outside" << 0;
    }
    void deleteAsksFirst()
    {
        QFETCH(QString, answer);
        QFETCH(int, deletes);
        QList<ImportantNotice> deleted;
        // The notice is taken by value, so the coroutine's frame holds its own copy and does not
        // depend on the panel's list.
        auto onDelete = [&deleted](ImportantNotice n) -> QCoro::Task<void> {
            deleted.append(n);
            co_return;
        };
        const QList<ImportantNotice> list{notice(QStringLiteral("1"), QStringLiteral("A"), {}),
                                          notice(QStringLiteral("2"), QStringLiteral("B"), {})};
        auto* panel =
            show({.notices = list, .onRefresh = [] {}, .canDelete = true, .onDelete = onDelete});
        // The second entry is used so that a delete which always reported the first notice would
        // fail the comparison with list.at(1).
        auto* second = entries(*panel).at(1);
        button(second, QStringLiteral("Delete"))->click();
        // Searched from the window, as the question is not expected among the panel's own
        // children. It must exist as soon as click() returns.
        Dialog* dialog = m_window->findChild<Dialog*>();
        QVERIFY(dialog);
        const QStringList texts = WidgetHelpers::labelTexts(dialog);
        QVERIFY(texts.contains(QStringLiteral("Delete notice?")));
        QVERIFY(texts.contains(QStringLiteral("This will remove the notice for everyone.")));
        if (answer == u"escape") {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (answer == u"outside") {
            // Pressed close to the corner of the Dialog widget itself, so that widget has to reach
            // beyond the box holding the buttons for this to be a tap outside it.
            WidgetHelpers::click(dialog, QPoint(2, 2));
        } else {
            // For the other two rows the answer is also the text of the button to press. Searching
            // inside the dialog keeps "Delete" from matching the buttons in the entries.
            button(dialog, answer)->click();
        }
        // A fixed wait, because three of the rows expect nothing to happen and so leave no change
        // to wait for; a delete run by mistake gets time to show up.
        QTest::qWait(30);
        QCOMPARE(int(deleted.size()), deletes);
        if (deletes) {
            QCOMPARE(deleted.first(), list.at(1));
        }
        // The panel changes no list itself.
        QCOMPARE(entries(*panel).size(), 2);
    }

    // What the administrators' dashboard does with a delete: the list the change left replaces
    // the shown one; a change whose list cannot be read keeps the shown list and asks for a
    // refresh instead of reporting a failure.
    void deleteThroughTheApi_data()
    {
        QTest::addColumn<QByteArray>("actionReply");
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<QStringList>("titles"); // shown afterwards
        QTest::addColumn<bool>("hint");
        QTest::addColumn<bool>("failed");
        // The scripted list read would answer with "Fresh", so seeing "A" proves that the list in
        // the reply was used.
        QTest::newRow("the reply's own list")
            << QByteArray(R"({"success":true,"notices":[{"id":"1","title":"A"}]})") << 200
            << QStringList{u"A"_s} << false << false;
        QTest::newRow("no list in the reply, read anew")
            << QByteArray(R"({"success":true})") << 200 << QStringList{u"Fresh"_s} << false
            << false;
        QTest::newRow("no list, and the read fails")
            << QByteArray(R"({"success":true})") << 500 << QStringList{u"A"_s, u"B"_s} << true
            << false;
        // The refusal arrives with HTTP status 200 and is told only by the body's success flag. It
        // must reach the callback as an exception, with no refresh hint, since nothing was
        // changed.
        QTest::newRow("the delete itself fails")
            << QByteArray(R"({"success":false,"error":"Denied"})") << 200
            << QStringList{u"A"_s, u"B"_s} << false << true;
    }
    void deleteThroughTheApi()
    {
        QFETCH(QByteArray, actionReply);
        QFETCH(int, listStatus);
        QFETCH(QStringList, titles);
        QFETCH(bool, hint);
        QFETCH(bool, failed);
        FakeBackend backend;
        TestEnv env(&backend);
        backend.on("POST", u"/v2/important_notices_admin.php"_s,
                   ScriptedReply::text(actionReply, 200, "application/json"));
        backend.on("GET", u"/v2/important_notices_list.php"_s,
                   ScriptedReply::text(R"({"notices":[{"id":"7","title":"Fresh"}]})", listStatus,
                                       "application/json"));

        // Declared before the callback, which captures it by reference, and filled in only when
        // the panel is made below. It turns null if the panel is deleted while the request is
        // under way.
        QPointer<ImportantNoticesPanel> panel;
        std::optional<QString> error;
        bool done = false;
        auto onDelete = [&panel, &error, &done](ImportantNotice n) -> QCoro::Task<void> {
            try {
                const auto after = co_await Api::adminDeleteNotice(u"adm-1"_s, n.id);
                // The panel may have gone during the wait above, so it is checked before its first
                // use after it. done is set on this way out too, or the test would wait until its
                // time ran out.
                if (!panel) {
                    done = true;
                    co_return;
                }
                // A copy of the current options is changed and handed back whole, so the flags and
                // callbacks stay as they were and only the list and the hint differ.
                auto options = panel->options();
                if (after) {
                    options.notices = *after;
                }
                // Set on both outcomes, so a later delete that does bring a list also takes away a
                // hint left by an earlier one.
                options.outdated = !after;
                panel->setOptions(std::move(options));
            } catch (const std::exception& e) {
                error = fullText(e);
            }
            done = true;
        };
        panel = show({.notices = {notice(u"1"_s, u"A"_s, {}), notice(u"2"_s, u"B"_s, {})},
                      .onRefresh = [] {},
                      .canDelete = true,
                      .onDelete = onDelete});
        button(entries(*panel).at(1), u"Delete"_s)->click();
        Dialog* dialog = m_window->findChild<Dialog*>();
        QVERIFY(dialog);
        button(dialog, u"Delete"_s)->click();
        // The callback holds references to this function's locals, so it has to finish before they
        // go out of scope. The limit is in milliseconds.
        QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
        // One press sends one delete: a failed list read must not make the delete be sent again.
        QCOMPARE(backend.requestsTo(u"/v2/important_notices_admin.php"_s).size(), 1);

        QCOMPARE(error.has_value(), failed);
        // A rebuilt card is shown on the next turn of the event loop.
        auto shownTitles = [&panel] {
            QStringList shown;
            for (auto* label : panel->findChildren<QLabel*>(u"noticeTitle"_s)) {
                // Passes over labels that are still children of the panel but hidden, themselves
                // or through a parent below it.
                if (label->isVisibleTo(panel)) {
                    shown << label->text();
                }
            }
            return shown;
        };
        QTRY_COMPARE(shownTitles(), titles);
        const QPointer hintLabel = panel->findChild<QLabel*>(u"refreshHint"_s);
        // A label that does not exist and one that is hidden both count as no hint. The QPointer
        // keeps the repeated check valid if the label is deleted while waiting.
        QTRY_COMPARE(hintLabel && hintLabel->isVisibleTo(panel), hint);
        if (hint) {
            QCOMPARE(hintLabel->text(), kRefreshHint);
            QCOMPARE(hintLabel->textFormat(), Qt::PlainText);
        }
    }
};

// Provides main() with a QApplication, which widgets need, and runs the private slots. The moc
// file is included below because the class with Q_OBJECT is declared in a source file, not a
// header.
QTEST_MAIN(TestImportantNoticesPanel)
#include "test_important_notices_panel.moc"
