// The feed's rows worked out off the UI thread: a change between two lists of rows, announced to
// the painted list step by step, leaves it drawing the fresh rows in order with their texts; a
// change too large to announce within a frame replaces the rows at once.
#include "incidents/recent_rows.h"
#include "support/painted_list_probe.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "7" is incident 7 with its standard text; "7*" the same incident with another text.
FeedRows rowsOf(const QStringList& ids)
{
    // Each row gets the same type and the same flags, so two lists built here can differ just in
    // which ids they hold, their order and the starred texts.
    auto rows = std::make_shared<QList<FeedRow>>();
    for (const QString& id : ids) {
        RecentIncident incident;
        const bool changed = id.endsWith(u'*');
        // The star is cut off before the number is read, so "7*" and "7" both give id 7 and the
        // diff has to see one row with a new text, not two rows.
        incident.id = QStringView(id).chopped(changed ? 1 : 0).toLongLong();
        incident.type = u"Structure Fire"_s;
        incident.text =
            changed ? u"Changed text %1"_s.arg(incident.id) : u"Text of %1"_s.arg(incident.id);
        rows->append(FeedRow::of(IncidentCardRow{incident, false, true, false, false, false}));
    }
    return rows;
}

// The keys the probe should report for these ids: a row's key is its incident id in decimal, with
// the star dropped since a changed text leaves the key alone.
QStringList keysOf(const QStringList& ids)
{
    QStringList keys;
    for (const QString& id : ids) {
        keys << (id.endsWith(u'*') ? id.chopped(1) : id);
    }
    return keys;
}

// Ids from one end to the other, both included, counting down when from is the larger: range(1, 3)
// gives 1, 2, 3 and range(3, 1) gives 3, 2, 1.
QStringList range(int from, int to)
{
    QStringList ids;
    for (int id = from; from <= to ? id <= to : id >= to; id += from <= to ? 1 : -1) {
        ids << QString::number(id);
    }
    return ids;
}

} // namespace

// Two tests drive a model through diffFeedRows() and apply() and look both at the signals it sends
// and at what the list paints; the last one checks buildFeedRows() alone, with no widget.
class TestRecentRows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void changeIsAnnouncedStepByStep_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // Signals the list hears: inserted, removed, moved, changed rows, reset.
        QTest::addColumn<QList<int>>("heard");
        const QStringList three{u"1"_s, u"2"_s, u"3"_s};
        QTest::newRow("unchanged") << three << three << QList<int>{0, 0, 0, 0, 0};
        QTest::newRow("one text changed")
            << three << QStringList{u"1"_s, u"2*"_s, u"3"_s} << QList<int>{0, 0, 0, 1, 0};
        // Rows 0 and 1 both change but lie side by side, so one dataChanged has to cover the two
        // of them.
        QTest::newRow("neighbours changed")
            << three << QStringList{u"1*"_s, u"2*"_s, u"3"_s} << QList<int>{0, 0, 0, 1, 0};
        QTest::newRow("new on top")
            << three << QStringList{u"4"_s, u"1"_s, u"2"_s, u"3"_s} << QList<int>{1, 0, 0, 0, 0};
        // 2 and 3 are neighbours, so they leave in a single removal.
        QTest::newRow("gone in the middle")
            << QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s} << QStringList{u"1"_s, u"4"_s}
            << QList<int>{0, 1, 0, 0, 0};
        // Lifting 3 to the top is one move; announcing 1 and 2 as moved down would count two and
        // fail.
        QTest::newRow("moved up") << three << QStringList{u"3"_s, u"1"_s, u"2"_s}
                                  << QList<int>{0, 0, 1, 0, 0};
        QTest::newRow("first rows") << QStringList{} << three << QList<int>{1, 0, 0, 0, 0};
        QTest::newRow("every row gone") << three << QStringList{} << QList<int>{0, 1, 0, 0, 0};
        // 4 goes, 6 comes in on top and 3 changes its text, which leaves 1, 2, 3, 5 to become 1,
        // 3, 5, 2. The two moves expected fit 3 and 5 each being lifted past 2. Moving 2 to the
        // end would reach the same order in one, so this row pins how the steps are chosen and not
        // just their outcome.
        QTest::newRow("mixed") << range(1, 5)
                               << QStringList{u"6"_s, u"1"_s, u"3*"_s, u"5"_s, u"2"_s}
                               << QList<int>{1, 1, 2, 1, 0};
        // Every other row gone (a filter chosen), or the order turned round: too many steps.
        QStringList odd;
        // Keeps 1, 3, 5 up to 399. The 200 even ids that go each stand alone between kept rows, so
        // their removals cannot be merged into longer runs.
        for (int id = 1; id <= 400; id += 2) {
            odd << QString::number(id);
        }
        QTest::newRow("a filter") << range(1, 400) << odd << QList<int>{0, 0, 0, 0, 1};
        QTest::newRow("reversed") << range(1, 200) << range(200, 1) << QList<int>{0, 0, 0, 0, 1};
    }
    void changeIsAnnouncedStepByStep()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QList<int>, heard);
        PaintedList list;
        list.resize(700, 500);
        FeedRowsModel model;
        // Listens to the model's signals and checks its row counts and indexes around each of
        // them, so a step announced wrongly fails the test even if the final picture is right.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.setModel(&model);
        list.show();
        // The starting rows go in by the same path as the change under test. A diff is worked out
        // against what the model shows at that moment, hence model.shown() as its first argument.
        model.apply(diffFeedRows(model.shown(), rowsOf(before)));
        PaintedListProbe probe(&list);
        QCOMPARE(probe.keys(), keysOf(before));

        // The spies are attached after the starting rows are in, so that their insertion is not
        // counted.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // apply() hands back the rows it replaced; the check below takes a null result as no rows,
        // as may happen when the list was empty before.
        const FeedRows replaced = model.apply(diffFeedRows(model.shown(), rowsOf(after)));
        QCOMPARE(QList<int>({int(inserted.size()), int(removed.size()), int(moved.size()),
                             int(changed.size()), int(reset.size())}),
                 heard);
        QCOMPARE(replaced ? replaced->size() : 0, before.size());

        // Drawn: the fresh rows in order, each with its own text.
        QCOMPARE(probe.keys(), keysOf(after));
        for (const QString& id : after) {
            const QString key = keysOf({id}).first();
            const QString text =
                id.endsWith(u'*') ? u"Changed text %1"_s.arg(key) : u"Text of %1"_s.arg(key);
            // The text has to be among those painted for this key, which catches a row that moved
            // to the right place but kept another row's or its own old text.
            QVERIFY2(probe.texts(key).contains(text), qPrintable(probe.texts(key).join(u" | ")));
        }
    }

    // Every part of a card that a refresh may change makes its row count as changed, and the
    // card is drawn again with it.
    void everyShownPartCounts_data()
    {
        // The value, not the row's name, picks the branch that edits the record. A value with no
        // branch would leave both cards equal, and the test would fail for want of a dataChanged.
        QTest::addColumn<QString>("part");
        QTest::newRow("type") << u"type"_s;
        QTest::newRow("text") << u"text"_s;
        QTest::newRow("notes") << u"notes"_s;
        QTest::newRow("city") << u"city"_s;
        QTest::newRow("time") << u"time"_s;
        QTest::newRow("audio") << u"audio"_s;
        QTest::newRow("responder role") << u"role"_s;
        QTest::newRow("dispatcher") << u"dispatcher"_s;
        QTest::newRow("right to delete") << u"delete"_s;
    }
    void everyShownPartCounts()
    {
        QFETCH(QString, part);
        RecentIncident incident;
        incident.id = 5;
        incident.type = u"Structure Fire"_s;
        incident.text = u"Smoke showing"_s;
        incident.notes = u"Command established"_s;
        incident.city = u"Avon"_s;
        incident.time = u"2026-03-14 09:00:00"_s;
        // The two roles differ, so that swapping them later is a real change while names, kinds
        // and order of the departments stay as they are.
        incident.respondingDepartments = {{u"Engine 1"_s, {}, u"primary"_s, u"fire"_s},
                                          {u"Medic 5"_s, {}, u"mutual_aid"_s, u"ems"_s}};
        incident.dispatcherLogin = u"jdoe"_s;
        IncidentCardRow row{incident, false, true, false, false, true};
        // A full copy, of which exactly one part is then edited, so whatever signal follows is
        // owed to that part.
        IncidentCardRow other = row;
        RecentIncident& edited = other.incident;
        if (part == u"type") {
            edited.type = u"Robbery"_s;
        } else if (part == u"text") {
            edited.text = u"Fire knocked down"_s;
        } else if (part == u"notes") {
            edited.notes = u"Command terminated"_s;
        } else if (part == u"city") {
            edited.city = u"Lima"_s;
        } else if (part == u"time") {
            edited.time = u"2026-03-14 10:30:00"_s;
        } else if (part == u"audio") {
            edited.audioAttachmentCount = 2;
        } else if (part == u"role") {
            std::swap(edited.respondingDepartments[0].role, edited.respondingDepartments[1].role);
        } else if (part == u"dispatcher") {
            edited.dispatcherLogin = u"sam"_s;
        } else if (part == u"delete") {
            // The right to delete belongs to the card and not to the incident, so it is set on the
            // row itself.
            other.canDelete = true;
        }
        auto one = [](IncidentCardRow r) {
            return std::make_shared<QList<FeedRow>>(QList{FeedRow::of(std::move(r))});
        };
        PaintedList list;
        list.resize(700, 500);
        FeedRowsModel model;
        list.setModel(&model);
        list.show();
        model.apply(diffFeedRows(model.shown(), one(row)));
        PaintedListProbe probe(&list);
        // Texts and actions are compared together, because a part may show up in just one of the
        // two.
        const QStringList drawnBefore = probe.texts(0) + probe.actions(0);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.apply(diffFeedRows(model.shown(), one(other)));
        QCOMPARE(changed.size(), 1);
        QVERIFY(probe.texts(0) + probe.actions(0) != drawnBefore);
        // The same record again: nothing to tell.
        model.apply(diffFeedRows(model.shown(), one(other)));
        // Still the one signal from before: applying equal rows adds none.
        QCOMPARE(changed.size(), 1);
    }

    // Rows of one filter and viewer over the records: newest first as the records are, each id
    // once, deleted ones left out, each with the viewer's rights.
    void rowsForTheViewer()
    {
        auto records = std::make_shared<QList<RecentIncident>>();
        // 8 falls to the police filter, the second 9 is a duplicate, and 6 is in the set of
        // deleted ids passed below, which leaves 9 and 7.
        const QList<std::pair<qint64, QString>> feed{{9, u"Robbery"_s},
                                                     {8, u"Structure Fire"_s},
                                                     {7, u"Robbery"_s},
                                                     {9, u"Robbery"_s},
                                                     {6, u"Assault"_s}};
        for (const auto& [id, type] : feed) {
            RecentIncident incident;
            incident.id = id;
            incident.type = type;
            // Incident 7 is dispatched by the viewer, whose id is 42, and the others by somebody
            // else. At this user level both remaining rows can be edited but just the viewer's own
            // can be deleted, hence false for 9 and true for 7.
            incident.dispatcherId = id == 7 ? 42 : 1;
            records->append(incident);
        }
        ZelUser viewer;
        viewer.id = 42;
        viewer.userlevel = 3;
        const FeedRows rows =
            buildFeedRows({records, IncidentFilter::police, {6}, viewer, /*canUseChat=*/true});
        QStringList keys;
        QList<bool> deletable;
        for (const FeedRow& row : *rows) {
            keys << row.key;
            deletable << row.card.canDelete;
            QVERIFY(row.card.canEdit && row.card.canUseChat && row.card.privateLabel &&
                    !row.card.canNav);
        }
        QCOMPARE(keys, (QStringList{u"9"_s, u"7"_s}));
        QCOMPARE(deletable, (QList<bool>{false, true}));
    }
};

// The test class is declared in this source file, so its meta-object code has to be included here
// as well; without it the slots could not be found and the program would not link.
QTEST_MAIN(TestRecentRows)
#include "test_recent_rows.moc"
