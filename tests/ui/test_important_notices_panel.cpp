#include "ui/dialogs.h"
#include "ui/icon_font.h"
#include "ui/important_notices_panel.h"
#include "ui/panel.h"
#include "ui/pill.h"
#include "support/widget_helpers.h"

#include <QLabel>
#include <QTest>
#include <memory>

using WidgetHelpers::button;

namespace {

ImportantNotice notice(const QString& id, const QString& title, const QString& severity,
                       const QString& message = QStringLiteral("Road closed at Main St."))
{
    return ImportantNotice{id, title, message, severity};
}

QList<QFrame*> entries(const ImportantNoticesPanel& panel)
{
    return panel.findChildren<QFrame*>(QStringLiteral("noticeEntry"));
}

} // namespace

using namespace Qt::StringLiterals;

class TestImportantNoticesPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    ImportantNoticesPanel* show(ImportantNoticesPanel::Options options)
    {
        auto* panel = new ImportantNoticesPanel(std::move(options), m_window.get());
        panel->resize(600, 500);
        panel->show();
        return panel;
    }

private Q_SLOTS:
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
        QTest::newRow("numeric id") << R"({"id":17,"title":"T"})"
                                    << QStringList{u"17"_s, u"T"_s, u""_s, u""_s};
        QTest::newRow("nulls and absent keys") << R"({"id":null,"title":null})"
                                               << QStringList{u""_s, u""_s, u""_s, u""_s};
        QTest::newRow("flag as text form") << R"({"id":1,"message":true,"severity":3})"
                                           << QStringList{u"1"_s, u""_s, u"true"_s, u"3"_s};
    }
    void recordReadsTextForms()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, fields);
        const ImportantNotice n = ImportantNotice::fromJson(Json::parse(json.toStdString()));
        QCOMPARE((QStringList{n.id, n.title, n.message, n.severity}), fields);
    }

    void titleChoice_data()
    {
        QTest::addColumn<bool>("canAdd");
        QTest::addColumn<bool>("canDelete");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << false << false << QString() << "Important Notices";
        QTest::newRow("add only") << true << false << QString() << "Important Notices (Admin)";
        QTest::newRow("delete only") << false << true << QString() << "Important Notices (Admin)";
        QTest::newRow("given wins") << true << true << "Important Notice" << "Important Notice";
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
        button(panel, QStringLiteral("Refresh"))->click();
        QCOMPARE(refreshes, 1);
    }

    void addButtonRunsOnAdd()
    {
        int adds = 0;
        auto* panel = show({.notices = {}, .onRefresh = [] {}, .canAdd = true,
                            .onAdd = [&adds] { ++adds; }});
        button(panel, QStringLiteral("Add notice"))->click();
        QCOMPARE(adds, 1);
    }

    void entriesShowSeverity_data()
    {
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("pill"); // empty: no pill
        QTest::addColumn<QColor>("color");
        QTest::addColumn<int>("icon");
        const QColor red(0xFFFF5252), amber(0xFFFFD740), blue(0xFF40C4FF);
        QTest::newRow("critical") << "critical" << "Critical" << red << int(Icon::Warning);
        QTest::newRow("CRITICAL") << "CRITICAL" << "Critical" << red << int(Icon::Warning);
        QTest::newRow("mixed, blanks") << "  CrItIcAl " << "Critical" << red << int(Icon::Warning);
        QTest::newRow("warning") << "Warning" << "Warning" << amber
                                 << int(Icon::ReportProblemOutline);
        QTest::newRow("other word") << "severe" << "Severe" << blue << int(Icon::InfoOutline);
        QTest::newRow("info any case") << "iNFO" << "Info" << blue << int(Icon::InfoOutline);
        QTest::newRow("blank") << "   " << "" << blue << int(Icon::InfoOutline);
        QTest::newRow("empty") << "" << "" << blue << int(Icon::InfoOutline);
    }
    void entriesShowSeverity()
    {
        QFETCH(QString, severity);
        QFETCH(QString, pill);
        QFETCH(QColor, color);
        QFETCH(int, icon);
        auto* panel = show({.notices = {notice(QStringLiteral("1"), QStringLiteral("Flood"), severity)},
                            .onRefresh = [] {}});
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
        QTest::newRow("empty title") << "" << "Notice";
        QTest::newRow("blank title kept") << "   " << "   ";
        QTest::newRow("markup stays text") << "<b>Fire</b>" << "<b>Fire</b>";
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
        auto onDelete = [&deleted](ImportantNotice n) -> QCoro::Task<void> {
            deleted.append(n);
            co_return;
        };
        const QList<ImportantNotice> list{notice(QStringLiteral("1"), QStringLiteral("A"), {}),
                                          notice(QStringLiteral("2"), QStringLiteral("B"), {})};
        auto* panel = show({.notices = list, .onRefresh = [] {}, .canDelete = true,
                            .onDelete = onDelete});
        auto* second = entries(*panel).at(1);
        button(second, QStringLiteral("Delete"))->click();
        Dialog* dialog = m_window->findChild<Dialog*>();
        QVERIFY(dialog);
        const QStringList texts = WidgetHelpers::labelTexts(dialog);
        QVERIFY(texts.contains(QStringLiteral("Delete notice?")));
        QVERIFY(texts.contains(QStringLiteral("This will remove the notice for everyone.")));
        if (answer == u"escape") {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (answer == u"outside") {
            WidgetHelpers::click(dialog, QPoint(2, 2));
        } else {
            button(dialog, answer)->click();
        }
        QTest::qWait(30);
        QCOMPARE(int(deleted.size()), deletes);
        if (deletes) {
            QCOMPARE(deleted.first(), list.at(1));
        }
        // The panel changes no list itself.
        QCOMPARE(entries(*panel).size(), 2);
    }
};

QTEST_MAIN(TestImportantNoticesPanel)
#include "test_important_notices_panel.moc"
