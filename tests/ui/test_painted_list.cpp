// The painted list: a model updated in place by key, cards laid out and painted from a value,
// actions that work by mouse, keyboard and assistive technology, and a cost that follows what
// is in view.
#include "support/painted_list_probe.h"
#include "ui/painted_list.h"

#include <QAbstractItemModelTester>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

struct Item {
    int id = 0;
    QString title;
    QString body;
    bool canDelete = true;
    // A card to review: text buttons instead of icons, some of them disabled.
    bool review = false;
    bool canReject = true;
    bool locked = false;
    // Not opened: a note to read, or only room before a section (no text at all).
    bool note = false;
    bool operator==(const Item&) const = default;
};

constexpr auto kEdit = static_cast<Icon>(0xe3c9);

PaintedCard cardOf(const Item& item)
{
    PaintedCard card;
    if (item.note) {
        card.clickable = false;
        card.addLine({CardSpan::label(item.body, Qt::white).stretched()});
        return card;
    }
    card.addLine({CardSpan::icon(Icon::Warning, Qt::white),
                  CardSpan::label(item.title, Qt::white, TextFit::Elide)
                      .bolded()
                      .stretched()
                      .withToolTip(item.title),
                  CardSpan::pill(u"Audio"_s, Qt::yellow, Qt::black)});
    card.addLine({CardSpan::label(item.body, Qt::white).stretched()});
    if (item.review) {
        card.addLine(
            {CardSpan::label(u"#%1"_s.arg(item.id), Qt::gray).stretched(),
             CardSpan::button(u"approve"_s, u"Approve"_s, Qt::white, Icon::Check),
             CardSpan::button(u"reject"_s, u"Reject"_s, Qt::white).disabled(!item.canReject),
             CardSpan::button(u"discard"_s, u"Delete"_s, Qt::white)
                 .named(u"Delete draft %1"_s.arg(item.title))
                 .disabled(item.locked)});
        return card;
    }
    QList<CardSpan> footer{CardSpan::label(u"#%1"_s.arg(item.id), Qt::gray).stretched(),
                           CardSpan::action(u"edit"_s, u"Edit"_s, kEdit, Qt::white)};
    if (item.canDelete) {
        footer.append(CardSpan::action(u"delete"_s, u"Delete"_s, Icon::Delete, Qt::red));
    }
    card.addLine(footer);
    return card;
}

QList<Item> itemsOf(const QList<int>& ids)
{
    QList<Item> items;
    for (int id : ids) {
        items.append(Item{id, u"Title %1"_s.arg(id), u"Body of %1"_s.arg(id)});
    }
    return items;
}

QStringList keysOf(const QList<int>& ids)
{
    QStringList keys;
    for (int id : ids) {
        keys.append(QString::number(id));
    }
    return keys;
}

} // namespace

class TestPaintedList : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    QPointer<QLineEdit> before = nullptr;
    QPointer<PaintedList> list = nullptr;
    PaintedRows<Item>* rows = nullptr;
    int cardsMade = 0;

    void make(int width = 500, int height = 400)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, height);
        auto* layout = new QVBoxLayout(window.get());
        before = new QLineEdit(window.get());
        layout->addWidget(before);
        list = new PaintedList(window.get());
        layout->addWidget(list, 1);
        layout->addWidget(new QLineEdit(window.get()));
        rows = new PaintedRows<Item>([](const Item& item) { return QString::number(item.id); },
                                     [this](const Item& item) {
                                         ++cardsMade;
                                         return cardOf(item);
                                     },
                                     list);
        list->setModel(rows);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // Ids newest first, from `newest` down to 1.
    static QList<int> idsFrom(int newest)
    {
        QList<int> ids;
        for (int id = newest; id >= 1; --id) {
            ids.append(id);
        }
        return ids;
    }
    // A list of forty cards under a header taller than 55 px, scrolled by `scroll` (-1: well
    // down); the point returned is the centre of the Delete button of the first card wholly in
    // view.
    QPoint aimAtACard(int scroll)
    {
        make();
        list->setArrivalWords(u"new item"_s, u"new items"_s);
        auto* header = new QLabel(u"Filters"_s);
        header->setFixedHeight(150);
        list->setHeader(header);
        rows->setRows(itemsOf(idsFrom(40)));
        QCoreApplication::processEvents();
        PaintedListProbe probe(list);
        QScrollBar* bar = list->verticalScrollBar();
        if (scroll < 0) {
            const int top = probe.cardRect(probe.rowOf(u"30"_s)).top() + bar->value();
            bar->setValue(top - 20);
        } else {
            bar->setValue(scroll);
        }
        QCoreApplication::processEvents();
        int row = 0;
        while (row < rows->rowCount() && list->rowRect(row).top() < 0) {
            ++row;
        }
        const QRect target = probe.spanRect(row, u"Delete"_s);
        return target.center();
    }

private Q_SLOTS:
    void cleanup()
    {
        window.reset();
        list = nullptr;
        rows = nullptr;
        cardsMade = 0;
    }

    // The card's box is painted in pieces (corners, straight edges, the middle) so that no
    // fill is big enough for the raster engine to spread over threads. Whatever the size,
    // radius and colours, the pieces must read as the whole shape did: no seam, gap or double
    // blend along the joins.
    void boxReadsAsTheWholeShape_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("radiusEm");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        const QColor surface(0xFF0B1018);
        const QColor faint(255, 255, 255, 31);
        QTest::newRow("tall card, opaque fill, faint outline")
            << QSize(620, 340) << 0.7 << surface << faint;
        QTest::newRow("wide bar, translucent fill")
            << QSize(1300, 90) << 0.7 << QColor(255, 152, 0, 90) << QColor(255, 255, 255, 110);
        QTest::newRow("no outline") << QSize(400, 200) << 1.0 << surface << QColor(Qt::transparent);
        QTest::newRow("opaque outline, fractional radius")
            << QSize(333, 171) << 0.45 << surface << QColor(0xFF2196F3);
        QTest::newRow("smaller than its corners") << QSize(20, 14) << 0.7 << surface << faint;
    }
    void boxReadsAsTheWholeShape()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, radiusEm);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        const QFont font = QApplication::font();
        PaintedCard card;
        card.fill = fill;
        card.border = border;
        card.radiusEm = radiusEm;
        CardLayout layout = CardPainter::layOut(card, size.width(), font);
        layout.width = size.width();
        layout.height = size.height();

        // Over a patterned ground, so that a piece blended twice or not at all shows.
        const auto ground = [&] {
            QImage image(size + QSize(8, 8), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            for (int y = 0; y < image.height(); y += 4) {
                painter.fillRect(0, y, image.width(), 2, QColor(0xFF30343A));
                painter.fillRect(0, y + 2, image.width(), 2, QColor(0xFF804020));
            }
            return image;
        };
        QImage drawn = ground();
        {
            QPainter painter(&drawn);
            painter.translate(4, 4);
            CardPainter::paint(painter, card, layout, font);
        }
        QImage whole = ground();
        {
            QPainter painter(&whole);
            painter.translate(4, 4);
            painter.setRenderHint(QPainter::Antialiasing);
            const qreal radius = QFontMetricsF(font).height() * radiusEm;
            QPainterPath path;
            path.addRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), radius,
                                radius);
            painter.fillPath(path, fill);
            if (border.alpha() > 0) {
                painter.setPen(QPen(border, 1));
                painter.drawPath(path);
            }
        }
        int worst = 0;
        QPoint where;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y);
                const QRgb b = whole.pixel(x, y);
                const int off =
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
                if (off > worst) {
                    worst = off;
                    where = QPoint(x - 4, y - 4);
                }
            }
        }
        // Rounding of a half-covered pixel's alpha may differ by a step or two.
        QVERIFY2(worst <= 3,
                 qPrintable(u"%1 apart at (%2, %3)"_s.arg(worst).arg(where.x()).arg(where.y())));
    }

    // A refresh changes the rows in place: nothing for an equal list, one row for one change,
    // inserts, removals and moves for keys that come, go and move; never a reset.
    void updatesInPlaceByKey_data()
    {
        QTest::addColumn<QList<int>>("first");
        QTest::addColumn<QList<int>>("second");
        QTest::addColumn<int>("changedRow");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("changed");
        QTest::newRow("same") << QList<int>{3, 2, 1} << QList<int>{3, 2, 1} << -1 << 0 << 0 << 0
                              << 0;
        QTest::newRow("one changed")
            << QList<int>{3, 2, 1} << QList<int>{3, 2, 1} << 1 << 0 << 0 << 0 << 1;
        QTest::newRow("new on top")
            << QList<int>{3, 2, 1} << QList<int>{5, 4, 3, 2, 1} << -1 << 1 << 0 << 0 << 0;
        QTest::newRow("one gone") << QList<int>{3, 2, 1} << QList<int>{3, 1} << -1 << 0 << 1 << 0
                                  << 0;
        QTest::newRow("gone and new")
            << QList<int>{4, 3, 2, 1} << QList<int>{6, 4, 2} << -1 << 1 << 2 << 0 << 0;
        QTest::newRow("moved up") << QList<int>{3, 2, 1} << QList<int>{1, 3, 2} << -1 << 0 << 0 << 1
                                  << 0;
        QTest::newRow("repeated key shown once")
            << QList<int>{3, 2, 1} << QList<int>{3, 3, 2, 1} << -1 << 0 << 0 << 0 << 0;
    }
    void updatesInPlaceByKey()
    {
        QFETCH(QList<int>, first);
        QFETCH(QList<int>, second);
        QFETCH(int, changedRow);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);
        QFETCH(int, changed);
        make();
        rows->setRows(itemsOf(first));
        QCoreApplication::processEvents();
        QSignalSpy insertedSpy(rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy removedSpy(rows, &QAbstractItemModel::rowsRemoved);
        QSignalSpy movedSpy(rows, &QAbstractItemModel::rowsMoved);
        QSignalSpy changedSpy(rows, &QAbstractItemModel::dataChanged);
        QSignalSpy resetSpy(rows, &QAbstractItemModel::modelReset);
        QList<Item> next = itemsOf(second);
        if (changedRow >= 0) {
            next[changedRow].body = u"Changed body"_s;
        }
        const int madeBefore = cardsMade;
        rows->setRows(next);
        QCoreApplication::processEvents();
        PaintedListProbe probe(list);
        QList<int> unique;
        for (int id : second) {
            if (!unique.contains(id)) {
                unique.append(id);
            }
        }
        QCOMPARE(probe.keys(), keysOf(unique));
        QCOMPARE(int(insertedSpy.size()), inserted);
        QCOMPARE(int(removedSpy.size()), removed);
        QCOMPARE(int(movedSpy.size()), moved);
        QCOMPARE(int(changedSpy.size()), changed);
        QCOMPARE(int(resetSpy.size()), 0);
        if (first == second && changedRow < 0) {
            // Nothing to draw again: no card was even made.
            QCOMPARE(cardsMade, madeBefore);
        }
        if (changedRow >= 0) {
            QCOMPARE(changedSpy.first().at(0).toModelIndex().row(), changedRow);
            QVERIFY(probe.texts(changedRow).contains(u"Changed body"_s));
            QVERIFY(probe.texts(0).contains(u"Body of %1"_s.arg(second[0])));
        }
        for (int row = 0; row < unique.size(); ++row) {
            QCOMPARE(probe.texts(row).first(), u"Title %1"_s.arg(unique[row]));
        }
    }

    // A long list's change is planned away from the UI thread from one version of the rows and
    // announced on it: the list then draws the fresh rows in order with their texts. A change
    // planned from rows that have changed since is refused, and what is drawn stays.
    void plannedChangeHoldsForItsVersionOnly_data()
    {
        QTest::addColumn<QList<int>>("first");
        QTest::addColumn<QList<int>>("second");
        QTest::addColumn<int>("changedRow");
        QTest::newRow("same") << QList<int>{3, 2, 1} << QList<int>{3, 2, 1} << -1;
        QTest::newRow("one changed") << QList<int>{3, 2, 1} << QList<int>{3, 2, 1} << 1;
        QTest::newRow("new at the end") << QList<int>{1, 2, 3} << QList<int>{1, 2, 3, 4} << 3;
        QTest::newRow("new on top") << QList<int>{3, 2, 1} << QList<int>{5, 4, 3, 2, 1} << -1;
        QTest::newRow("gone and new") << QList<int>{4, 3, 2, 1} << QList<int>{6, 4, 2} << 0;
        QTest::newRow("moved up and changed") << QList<int>{3, 2, 1} << QList<int>{1, 3, 2} << 0;
        QTest::newRow("repeated key shown once")
            << QList<int>{3, 2, 1} << QList<int>{3, 3, 2, 1} << -1;
        QTest::newRow("first rows") << QList<int>{} << QList<int>{1, 2, 3} << -1;
        QTest::newRow("every row gone") << QList<int>{1, 2, 3} << QList<int>{} << -1;
        QList<int> forward;
        QList<int> backward;
        for (int id = 1; id <= 120; ++id) {
            forward.append(id);
            backward.prepend(id);
        }
        QTest::newRow("too many steps: shown at once") << forward << backward << 5;
    }
    void plannedChangeHoldsForItsVersionOnly()
    {
        QFETCH(QList<int>, first);
        QFETCH(QList<int>, second);
        QFETCH(int, changedRow);
        make();
        QAbstractItemModelTester tester(rows,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto keyOf = [](const Item& item) { return QString::number(item.id); };
        rows->setRows(itemsOf(first));
        QCoreApplication::processEvents();
        QList<Item> next = itemsOf(second);
        if (changedRow >= 0) {
            next[changedRow].body = u"Changed body"_s;
        }
        auto change =
            PaintedRows<Item>::planFrom(rows->keys(), rows->rows(), rows->version(), next, keyOf);
        auto outdated = PaintedRows<Item>::planFrom(rows->keys(), rows->rows(), rows->version(),
                                                    itemsOf({9}), keyOf);
        QVERIFY(rows->apply(std::move(change)));
        QCoreApplication::processEvents();
        QList<int> unique;
        for (int id : second) {
            if (!unique.contains(id)) {
                unique.append(id);
            }
        }
        auto drawnAsPlanned = [&] {
            PaintedListProbe probe(list);
            QCOMPARE(probe.keys(), keysOf(unique));
            for (int row = 0; row < unique.size(); ++row) {
                QCOMPARE(probe.texts(row).first(), u"Title %1"_s.arg(unique[row]));
                const QString body =
                    row == changedRow ? u"Changed body"_s : u"Body of %1"_s.arg(unique[row]);
                QVERIFY2(probe.texts(row).contains(body), qPrintable(probe.texts(row).join(u'|')));
            }
        };
        drawnAsPlanned();
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(!rows->apply(std::move(outdated)));
        QCoreApplication::processEvents();
        drawnAsPlanned();
    }

    // Texts as drawn: a wrapped text whole over several lines, an elided one cut with an
    // ellipsis to its width, a clamped one to its lines.
    void textsFitAsAsked()
    {
        make(300, 400);
        const QString longText = u"Engine 1 and Ladder 2 report heavy smoke. "_s.repeated(8);
        Item item{1, u"A very long title that cannot fit in a narrow card at all, not even half"_s,
                  longText};
        rows->setRows({item});
        PaintedListProbe probe(list);
        const CardLayout& layout = list->layoutOf(0);
        const QStringList texts = probe.texts(0);
        QVERIFY2(texts.first().endsWith(u'\u2026'), qPrintable(texts.first()));
        QVERIFY(texts.first().size() < item.title.size());
        QVERIFY(texts.contains(longText));
        int bodyLines = 0;
        for (const LaidSpan& span : layout.spans) {
            if (span.shown == longText) {
                bodyLines = int(span.lines.size());
                QVERIFY(span.rect.right() <= layout.width);
            }
        }
        QVERIFY2(bodyLines > 3, qPrintable(QString::number(bodyLines)));

        PaintedCard clamped;
        clamped.addLine({CardSpan::label(longText, Qt::white).clamped(2).stretched()});
        const CardLayout cut = CardPainter::layOut(clamped, 300, list->font());
        QCOMPARE(cut.spans.first().lines.size(), 2);
        QVERIFY(cut.spans.first().shown.endsWith(u'\u2026'));
        QVERIFY(cut.height < layout.height);
    }

    void mouseClicksActionsAndCards()
    {
        make();
        rows->setRows(itemsOf({3, 2, 1}));
        PaintedListProbe probe(list);
        QSignalSpy actions(list, &PaintedList::actionTriggered);
        QSignalSpy opened(list, &PaintedList::activated);
        QVERIFY(probe.click(1, u"Delete"_s));
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first(), (QVariantList{u"2"_s, u"delete"_s}));
        QCOMPARE(opened.size(), 0);
        probe.clickCard(2);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), u"1"_s);
        QCOMPARE(actions.size(), 1);
        // A press on an action released elsewhere does nothing.
        const QRect edit = probe.spanRect(0, u"Edit"_s);
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, edit.center());
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                            edit.center() + QPoint(0, edit.height() * 3));
        QCOMPARE(actions.size(), 1);
        QCOMPARE(opened.size(), 1);
    }

    // The keyboard reaches every card and action: arrows move the current card, Enter opens
    // it, Tab walks its actions then leaves the list, Space triggers the focused action.
    void keyboardReachesEverything()
    {
        make();
        QList<Item> items = itemsOf({5, 4, 3, 2, 1});
        items[1].canDelete = false;
        rows->setRows(items);
        PaintedListProbe probe(list);
        QSignalSpy actions(list, &PaintedList::actionTriggered);
        QSignalSpy opened(list, &PaintedList::activated);
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentRow(), 0);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(opened.last().first().toString(), u"5"_s);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Enter);
        QCOMPARE(opened.last().first().toString(), u"4"_s);
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(list->currentAction(), 0);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(actions.last(), (QVariantList{u"4"_s, u"edit"_s}));
        // Card 4 has one action: the next Tab leaves the list.
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentAction(), 0);
        QTest::keyClick(list, Qt::Key_Backtab);
        QCOMPARE(list->currentAction(), -1);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentRow(), 4);
        QTest::keyClick(list, Qt::Key_Tab);
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(list->currentAction(), 1);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(actions.last(), (QVariantList{u"1"_s, u"delete"_s}));
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(list->currentAction(), -1);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 0);
        QTest::keyClick(list, Qt::Key_PageDown);
        QVERIFY(list->currentRow() > 0);
        QCOMPARE(opened.size(), 2);
    }

    // A row with nothing to open, act on or read (the room before a section) is passed over by
    // the keys and is no element to stop on; a note is read but has nothing to press.
    void keysPassOverRoomBetweenSections()
    {
        make();
        const auto note = [](int id, const QString& body) {
            return Item{.id = id, .body = body, .note = true};
        };
        rows->setRows({note(90, {}), Item{3, u"Title 3"_s, u"Body of 3"_s}, note(91, {}),
                       note(92, u"Awaiting review"_s), note(93, {}),
                       Item{1, u"Title 1"_s, u"Body of 1"_s}, note(94, {})});
        PaintedListProbe probe(list);
        QSignalSpy opened(list, &PaintedList::activated);
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 3);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(opened.size(), 0);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 5);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 5);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 3);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentRow(), 5);
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);

        for (int row : {0, 2, 4, 6}) {
            QAccessibleInterface* room = probe.cardInterface(row);
            QVERIFY(!room->state().focusable);
            QVERIFY(room->actionInterface()->actionNames().isEmpty());
        }
        QAccessibleInterface* read = probe.cardInterface(3);
        QCOMPARE(read->text(QAccessible::Name), u"Awaiting review"_s);
        QVERIFY(read->state().focusable);
        QVERIFY(read->actionInterface()->actionNames().isEmpty());
        QCOMPARE(probe.cardInterface(5)->actionInterface()->actionNames(),
                 QStringList{QAccessibleActionInterface::pressAction()});
    }

    // Each card and each of its actions is an element with a name, and pressing it acts.
    void accessibleCardsAndActions()
    {
        make();
        rows->setRows(itemsOf({2, 1}));
        PaintedListProbe probe(list);
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
        QVERIFY(view);
        QCOMPARE(view->role(), QAccessible::List);
        QCOMPARE(view->childCount(), 2);
        QCOMPARE(probe.accessibleName(0), u"Title 2, Audio, Body of 2, #2"_s);
        QCOMPARE(probe.accessibleActions(1), (QStringList{u"Edit"_s, u"Delete"_s}));
        QAccessibleInterface* card = probe.cardInterface(1);
        QCOMPARE(card->role(), QAccessible::ListItem);
        QCOMPARE(view->indexOfChild(card), 1);
        QAccessibleInterface* remove = card->child(1);
        QCOMPARE(remove->role(), QAccessible::Button);
        QCOMPARE(remove->parent(), card);
        QSignalSpy actions(list, &PaintedList::actionTriggered);
        remove->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(actions.last(), (QVariantList{u"1"_s, u"delete"_s}));
        // A card that goes takes its elements with it.
        rows->setRows(itemsOf({2}));
        QCOMPARE(view->childCount(), 1);
        QCOMPARE(probe.accessibleName(0), u"Title 2, Audio, Body of 2, #2"_s);
    }

    // Text buttons draw their labels and act like the icon actions; a disabled one is drawn
    // dimmed, takes no click, is passed over by Tab and Shift+Tab and is unavailable to
    // assistive technology.
    void textAndDisabledActions()
    {
        make();
        QList<Item> items = itemsOf({2, 1});
        for (Item& item : items) {
            item.review = true;
        }
        items[0].canReject = false;
        items[1].locked = true;
        rows->setRows(items);
        PaintedListProbe probe(list);
        QCOMPARE(probe.buttons(0), (QStringList{u"Approve"_s, u"Reject"_s, u"Delete"_s}));
        QCOMPARE(probe.accessibleActions(0),
                 (QStringList{u"Approve"_s, u"Reject"_s, u"Delete draft Title 2"_s}));
        // The labels are not part of what the card says.
        QCOMPARE(probe.accessibleName(0), u"Title 2, Audio, Body of 2, #2"_s);
        const QRect approve = probe.spanRect(0, u"Approve"_s);
        QVERIFY(approve.width() > QFontMetrics(list->font()).horizontalAdvance(u"Approve"_s));

        // Drawn dimmed: the disabled Reject of card 2 is darker than the enabled one of card 1.
        auto brightest = [](const QImage& image) {
            int best = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    best = std::max(best, qGray(image.pixel(x, y)));
                }
            }
            return best;
        };
        QTest::mouseMove(list->viewport(), QPoint(1, 1));
        const int dimmed = brightest(probe.grabSpan(0, u"Reject"_s));
        const int shown = brightest(probe.grabSpan(1, u"Reject"_s));
        QVERIFY2(shown > 200 && dimmed < shown - 60, qPrintable(u"%1 %2"_s.arg(dimmed).arg(shown)));

        QSignalSpy actions(list, &PaintedList::actionTriggered);
        QSignalSpy opened(list, &PaintedList::activated);
        QVERIFY(probe.click(0, u"Approve"_s));
        QCOMPARE(actions.last(), (QVariantList{u"2"_s, u"approve"_s}));
        QVERIFY(probe.click(0, u"Reject"_s));
        QVERIFY(probe.click(1, u"Delete draft Title 1"_s));
        QCOMPARE(actions.size(), 1);
        QCOMPARE(opened.size(), 0);
        QVERIFY(probe.click(1, u"Reject"_s));
        QCOMPARE(actions.last(), (QVariantList{u"1"_s, u"reject"_s}));

        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(list->currentAction(), 0);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(actions.last(), (QVariantList{u"2"_s, u"approve"_s}));
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(list->currentAction(), 2);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(actions.last(), (QVariantList{u"2"_s, u"discard"_s}));
        QTest::keyClick(list, Qt::Key_Backtab);
        QCOMPARE(list->currentAction(), 0);
        QTest::keyClick(list, Qt::Key_Backtab);
        QCOMPARE(list->currentAction(), -1);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Tab);
        QTest::keyClick(list, Qt::Key_Tab);
        QCOMPARE(list->currentAction(), 1);
        // Card 1's last action is disabled: Tab leaves the list, Shift+Tab comes back before it.
        QTest::keyClick(list, Qt::Key_Tab);
        QVERIFY(!list->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(list->currentAction(), 1);
        QTest::keyClick(list, Qt::Key_Enter);
        QCOMPARE(actions.last(), (QVariantList{u"1"_s, u"reject"_s}));
        // Asking for the disabled action in code does not focus it either.
        list->setCurrentRow(1, 2);
        QCOMPARE(list->currentAction(), -1);
        QCOMPARE(actions.size(), 5);

        QVERIFY(probe.isAvailable(0, u"Approve"_s));
        QVERIFY(!probe.isAvailable(0, u"Reject"_s));
        QVERIFY(probe.isAvailable(1, u"Reject"_s));
        QAccessibleInterface* reject = probe.actionInterface(0, u"Reject"_s);
        QCOMPARE(reject->role(), QAccessible::Button);
        QVERIFY(!reject->state().focusable);
        QVERIFY(reject->actionInterface()->actionNames().isEmpty());
        reject->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(actions.size(), 5);

        // A refresh that disables the focused action hands the focus back to its card.
        list->setCurrentRow(0, 2);
        QCOMPARE(list->currentAction(), 2);
        items[0].locked = true;
        rows->setRows(items);
        QCOMPARE(list->currentAction(), -1);
        QVERIFY(!probe.isAvailable(0, u"Delete draft Title 2"_s));
    }

    // Bubbles against an edge, as wide as their longest line within a share of the list: a
    // short own message is drawn at the right edge and narrower than a long one, which wraps
    // inside its limit; another's message is drawn at the left edge. Read from the pixels.
    void cardsAgainstAnEdgeFitTheirText()
    {
        make(600, 400);
        const QColor ownFill(0xFF, 0x20, 0x20);
        const QColor otherFill(0x20, 0x20, 0xFF);
        auto bubble = [](const QString& text, CardPlacement placement, const QColor& fill) {
            PaintedCard card;
            card.placement = placement;
            card.maxWidthShare = 0.75;
            card.fill = fill;
            card.border = Qt::transparent;
            card.addLine({CardSpan::label(text, Qt::white).stretched()});
            return card;
        };
        const QString longText = u"Second alarm requested, water supply from the hydrant on "
                                 "Fifth, crews making an interior attack."_s;
        auto* bubbles = new PaintedRows<std::pair<QString, PaintedCard>>(
            [](const auto& row) { return row.first; }, [](const auto& row) { return row.second; },
            list);
        list->setModel(bubbles);
        bubbles->setRows({{u"short"_s, bubble(u"On scene"_s, CardPlacement::Right, ownFill)},
                          {u"long"_s, bubble(longText, CardPlacement::Right, ownFill)},
                          {u"other"_s, bubble(u"Copy"_s, CardPlacement::Left, otherFill)},
                          {u"fill"_s, bubble(u"Copy"_s, CardPlacement::Fill, otherFill)}});
        QCoreApplication::processEvents();
        list->verticalScrollBar()->setValue(0);
        const QImage drawn = list->viewport()->grab().toImage();
        PaintedListProbe probe(list);
        // The span of columns painted in a fill along the middle of a card.
        auto painted = [&](const QString& key, const QColor& fill) {
            const int y = list->rowRect(probe.rowOf(key)).center().y();
            int first = -1;
            int last = -1;
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixelColor(x, y) == fill) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            }
            return std::pair{first, last};
        };
        const auto [shortLeft, shortRight] = painted(u"short"_s, ownFill);
        const auto [longLeft, longRight] = painted(u"long"_s, ownFill);
        const auto [otherLeft, otherRight] = painted(u"other"_s, otherFill);
        const auto [fillLeft, fillRight] = painted(u"fill"_s, otherFill);
        QVERIFY(fillLeft >= 0 && shortLeft >= 0 && longLeft >= 0 && otherLeft >= 0);
        const int full = fillRight - fillLeft;
        QVERIFY2(qAbs(shortRight - fillRight) <= 2 && qAbs(longRight - fillRight) <= 2,
                 qPrintable(u"%1 %2 %3"_s.arg(shortRight).arg(longRight).arg(fillRight)));
        QVERIFY2(shortRight - shortLeft < (longRight - longLeft) / 2,
                 qPrintable(u"%1 %2"_s.arg(shortRight - shortLeft).arg(longRight - longLeft)));
        QVERIFY(longRight - longLeft <= full * 0.75 + 2);
        QVERIFY(longRight - longLeft >= full * 0.75 - 4);
        QVERIFY(qAbs(otherLeft - fillLeft) <= 2);
        QVERIFY(otherRight - otherLeft < full / 3);
        // The long one wraps inside its bubble, whole; the short one keeps to one line.
        QCOMPARE(probe.texts(1), QStringList{longText});
        QVERIFY(list->layoutOf(1).spans.first().lines.size() > 1);
        QCOMPARE(list->layoutOf(0).spans.first().lines, QStringList{u"On scene"_s});
        // A click beside a narrow card is on no card.
        QSignalSpy opened(list, &PaintedList::activated);
        const QRect band = list->rowRect(0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(fillLeft + 4, band.center().y()));
        QCOMPARE(opened.size(), 0);
        probe.clickCard(0);
        QCOMPARE(opened.last().first().toString(), u"short"_s);
    }

    // A list anchored to its end shows its end first and keeps its distance from it while
    // rows come; one that does not measure ahead makes only the cards it shows, and still
    // reaches its first and last rows.
    void anchoredToItsEndAndEstimated()
    {
        make();
        list->setAnchoredToEnd(true);
        list->setMeasuresAhead(false);
        rows->setRows(itemsOf({3000, 2999}));
        QList<int> ids;
        for (int id = 3000; id >= 1; --id) {
            ids.append(id);
        }
        rows->setRows(itemsOf(ids));
        QCoreApplication::processEvents();
        const QPointer<QScrollBar> bar = list->verticalScrollBar();
        QVERIFY(!list->isMeasuring());
        QCOMPARE(bar->value(), bar->maximum());
        PaintedListProbe probe(list);
        QVERIFY(list->viewport()->rect().intersects(list->rowRect(2999)));
        QVERIFY2(cardsMade < 60, qPrintable(QString::number(cardsMade)));
        // One more at the end: still at the end, the new card in view.
        ids.append(0);
        rows->setRows(itemsOf(ids));
        QCoreApplication::processEvents();
        QVERIFY(bar);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(list->viewport()->rect().intersects(list->rowRect(3000)));
        QCOMPARE(probe.texts(3000).first(), u"Title 0"_s);
        // Scrolled up a little: older cards coming above, and a new one at the end, leave the
        // reader where they are.
        bar->setValue(bar->maximum() - 300);
        QCoreApplication::processEvents();
        const int top = list->rowRect(probe.rowOf(u"5"_s)).top();
        ids.prepend(3001);
        rows->setRows(itemsOf(ids));
        QCoreApplication::processEvents();
        QCOMPARE(bar->maximum() - bar->value(), 300);
        QCOMPARE(list->rowRect(probe.rowOf(u"5"_s)).top(), top);
        ids.append(-1);
        rows->setRows(itemsOf(ids));
        QCoreApplication::processEvents();
        QCOMPARE(list->rowRect(probe.rowOf(u"5"_s)).top(), top);
        QVERIFY(bar->maximum() - bar->value() > 300);
        // Both ends are reached by the keyboard, through estimated heights.
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(probe.texts(0).first(), u"Title 3001"_s);
        QVERIFY(list->viewport()->rect().intersects(list->rowRect(0)));
        QTest::keyClick(list, Qt::Key_End);
        QVERIFY(list->viewport()->rect().intersects(list->rowRect(3002)));
        QCOMPARE(probe.texts(3002).first(), u"Title -1"_s);
        QVERIFY2(cardsMade < 200, qPrintable(QString::number(cardsMade)));
    }

    // Scrolled down, the card the user reads (and points at) stays where it is drawn while rows
    // come, go or move above it; at the top of the list, the pointer away from the cards, new
    // rows show at the top.
    void cardInViewHoldsStill_data()
    {
        QTest::addColumn<bool>("atTop");
        QTest::addColumn<QList<int>>("fresh");
        QTest::addColumn<bool>("planned");
        QTest::addColumn<QString>("seenAtTop");
        QList<int> ids;
        for (int id = 40; id >= 1; --id) {
            ids.append(id);
        }
        QList<int> newAbove = ids;
        newAbove.prepend(41);
        newAbove.prepend(42);
        QList<int> goneAbove = ids;
        goneAbove.removeAll(40);
        goneAbove.removeAll(38);
        QList<int> movedUp = ids;
        movedUp.removeAll(3);
        movedUp.prepend(3);
        QTest::newRow("new rows above") << false << newAbove << false << QString();
        QTest::newRow("new rows above, planned") << false << newAbove << true << QString();
        QTest::newRow("rows gone above") << false << goneAbove << false << QString();
        QTest::newRow("a row moved above") << false << movedUp << false << QString();
        QTest::newRow("at the top, new rows show") << true << newAbove << false << u"Title 42"_s;
    }
    void cardInViewHoldsStill()
    {
        QFETCH(bool, atTop);
        QFETCH(QList<int>, fresh);
        QFETCH(bool, planned);
        QFETCH(QString, seenAtTop);
        make();
        QList<int> ids;
        for (int id = 40; id >= 1; --id) {
            ids.append(id);
        }
        rows->setRows(itemsOf(ids));
        // The pointer is away from the cards: no card is aimed at.
        QTest::mouseMove(before, before->rect().center());
        QCoreApplication::processEvents();
        PaintedListProbe probe(list);
        const QPointer<QScrollBar> bar = list->verticalScrollBar();
        if (!atTop) {
            const int top = probe.cardRect(probe.rowOf(u"30"_s)).top() + bar->value();
            bar->setValue(top + 10);
        }
        QCoreApplication::processEvents();
        const QPoint pointer(list->viewport()->width() / 2, 40);
        const QString before = probe.nameAt(pointer);
        QVERIFY(!before.isEmpty());
        const auto readingTop = [&] { return list->rowRect(probe.rowOf(u"29"_s)).top(); };
        const int topBefore = readingTop();

        if (planned) {
            auto change = PaintedRows<Item>::planFrom(
                rows->keys(), rows->rows(), rows->version(), itemsOf(fresh),
                [](const Item& item) { return QString::number(item.id); });
            QVERIFY(rows->apply(std::move(change)));
        } else {
            rows->setRows(itemsOf(fresh));
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        if (atTop) {
            QCOMPARE(bar->value(), 0);
            QVERIFY2(
                probe.nameAt(QPoint(pointer.x(), list->rowRect(0).top() + 5)).contains(seenAtTop),
                qPrintable(probe.nameAt(pointer)));
            return;
        }
        QVERIFY2(probe.nameAt(pointer) == before, qPrintable(probe.nameAt(pointer)));
        QCOMPARE(readingTop(), topBefore);
        QVERIFY(before.startsWith(u"Title 30"_s));
    }

    // While the pointer is over a card or presses one, rows arriving above it wait unseen, at
    // the top of the list as well as scrolled down: the card under the pointer is still the one
    // aimed at, a click acts on it, and a sign over the list counts what waits. Once the pointer
    // leaves, the rows show and the sign goes.
    void cardUnderThePointerHoldsStill_data()
    {
        QTest::addColumn<int>("scroll"); // -1: well down the list
        QTest::addColumn<bool>("press");
        QTest::newRow("pointer, top") << 0 << false;
        QTest::newRow("pointer, 55 px down") << 55 << false;
        QTest::newRow("pointer, scrolled down") << -1 << false;
        QTest::newRow("press, top") << 0 << true;
        QTest::newRow("press, 55 px down") << 55 << true;
        QTest::newRow("press, scrolled down") << -1 << true;
    }
    void cardUnderThePointerHoldsStill()
    {
        QFETCH(int, scroll);
        QFETCH(bool, press);
        const QPoint pointer = aimAtACard(scroll);
        PaintedListProbe probe(list);
        const QString aimed = probe.nameAt(pointer);
        const QString aimedKey = aimed.section(u',', 0, 0).section(u' ', 1, 1);
        QVERIFY2(aimed.startsWith(u"Title "_s) && !aimedKey.isEmpty(), qPrintable(aimed));
        QSignalSpy actions(list, &PaintedList::actionTriggered);

        QTest::mouseMove(list->viewport(), pointer);
        if (press) {
            QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, pointer);
        }
        rows->setRows(itemsOf(idsFrom(42)));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY2(probe.nameAt(pointer) == aimed, qPrintable(probe.nameAt(pointer)));
        QCOMPARE(probe.arrivalSignText(), u"\u2191 2 new items"_s);
        QCOMPARE(probe.arrivalSignName(), u"Show 2 new items"_s);
        QVERIFY(!probe.drawnKeys().contains(u"42"_s));
        QVERIFY(!probe.drawnKeys().contains(u"41"_s));
        // The sign is not where the pointer is: it takes no click aimed at the card.
        QVERIFY(!probe.arrivalSign()->geometry().contains(pointer));

        if (press) {
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, pointer);
        } else {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, pointer);
        }
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first(), (QVariantList{aimedKey, u"delete"_s}));
        // Still over the card after the click: still waiting.
        QVERIFY(!probe.arrivalSignText().isEmpty());

        QTest::mouseMove(before, before->rect().center());
        QTRY_VERIFY(!probe.arrivalSign());
        QCOMPARE(probe.drawnKeys().mid(0, 3), (QStringList{u"42"_s, u"41"_s, u"40"_s}));
        if (scroll >= 0) {
            // At the top, the new rows are the first cards drawn.
            const QRect first = list->rowRect(0);
            QVERIFY(list->viewport()->rect().contains(first.topLeft()));
            QVERIFY(probe.nameAt(first.center()).startsWith(u"Title 42"_s));
        }
    }

    // The rows waiting show when the user goes to see them: the wheel turned up (at the top
    // too), the sign pressed by mouse, keyboard or assistive technology (which also brings the
    // list to its top), or the pointer moved off the cards onto the list's header; over the
    // header, rows arriving show at once.
    void waitingRowsShowWhenAsked_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("scroll");
        QTest::newRow("wheel up at the top") << u"wheel"_s << 0;
        QTest::newRow("scrolled up") << u"scroll up"_s << -1;
        QTest::newRow("sign clicked") << u"click"_s << -1;
        QTest::newRow("sign by Space") << u"space"_s << 0;
        QTest::newRow("sign by Return") << u"return"_s << -1;
        QTest::newRow("sign pressed by assistive technology") << u"press"_s << 0;
        QTest::newRow("pointer onto the header") << u"header"_s << 0;
    }
    void waitingRowsShowWhenAsked()
    {
        QFETCH(QString, how);
        QFETCH(int, scroll);
        const QPoint pointer = aimAtACard(scroll);
        PaintedListProbe probe(list);
        const QPointer<QScrollBar> bar = list->verticalScrollBar();
        QTest::mouseMove(list->viewport(), pointer);
        rows->setRows(itemsOf(idsFrom(41)));
        QCoreApplication::processEvents();
        QCOMPARE(probe.arrivalSignName(), u"Show 1 new item"_s);
        QPushButton* sign = probe.arrivalSign();
        QVERIFY(sign);
        if (how == u"wheel"_s) {
            const QPoint global = list->viewport()->mapToGlobal(pointer);
            QWheelEvent wheel(pointer, global, {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(list->viewport(), &wheel);
        } else if (how == u"scroll up"_s) {
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            QVERIFY(bar->value() > 0);
        } else if (how == u"click"_s) {
            QTest::mouseMove(list->viewport(), sign->geometry().center());
            // On the sign, the pointer is still over the list: nothing shows yet.
            QVERIFY(probe.arrivalSign());
            QTest::mouseClick(sign, Qt::LeftButton);
        } else if (how == u"space"_s || how == u"return"_s) {
            sign->setFocus(Qt::TabFocusReason);
            QTest::keyClick(sign, how == u"space"_s ? Qt::Key_Space : Qt::Key_Return);
        } else if (how == u"press"_s) {
            QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(sign);
            QCOMPARE(reading->role(), QAccessible::Button);
            reading->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            QTest::mouseMove(list->viewport(), list->header()->geometry().center());
        }
        QTRY_VERIFY(!probe.arrivalSign());
        QVERIFY(probe.drawnKeys().contains(u"41"_s));
        const bool toTheTop =
            how == u"click"_s || how == u"space"_s || how == u"return"_s || how == u"press"_s;
        if (toTheTop) {
            QTRY_COMPARE(bar->value(), 0);
            QVERIFY(list->hasFocus());
        }
        if (toTheTop || scroll == 0) {
            QVERIFY(probe.nameAt(list->rowRect(0).center()).startsWith(u"Title 41"_s));
        }
        if (how == u"header"_s) {
            rows->setRows(itemsOf(idsFrom(42)));
            QCoreApplication::processEvents();
            QVERIFY(!probe.arrivalSign());
            QVERIFY(probe.nameAt(list->rowRect(0).center()).startsWith(u"Title 42"_s));
        }
    }

    // A title from a server shows in its tooltip exactly as written.
    void toolTipIsPlainText()
    {
        make();
        Item item{1, u"<b>Fire</b><table width=3000><tr><td>x</td></tr></table>"_s, u"b"_s};
        rows->setRows({item});
        PaintedListProbe probe(list);
        const QRect title = probe.spanRect(0, item.title);
        QVERIFY(!title.isEmpty());
        QToolTip::hideText();
        QHelpEvent hover(QEvent::ToolTip, title.center(),
                         list->viewport()->mapToGlobal(title.center()));
        QApplication::sendEvent(list->viewport(), &hover);
        QLabel* tip = nullptr;
        QTRY_VERIFY([&tip] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->inherits("QTipLabel") && w->isVisible()) {
                    tip = qobject_cast<QLabel*>(w);
                }
            }
            return tip != nullptr;
        }());
        QTextDocument drawn;
        drawn.setHtml(tip->text());
        QCOMPARE(drawn.toPlainText(), item.title);
        QVERIFY(tip->width() < 600);
        QToolTip::hideText();
    }

    // A card whose text grows takes the room it needs; the cards below move down.
    void heightFollowsTheText()
    {
        make();
        rows->setRows(itemsOf({3, 2, 1}));
        PaintedListProbe probe(list);
        const int shortHeight = probe.cardRect(0).height();
        const int nextTop = probe.cardRect(1).top();
        QList<Item> items = itemsOf({3, 2, 1});
        items[0].body = u"Smoke showing from the second floor, crews on scene. "_s.repeated(10);
        rows->setRows(items);
        QCoreApplication::processEvents();
        list->verticalScrollBar()->setValue(0);
        const int grown = probe.cardRect(0).height();
        QVERIFY2(grown > shortHeight * 2, qPrintable(u"%1 %2"_s.arg(shortHeight).arg(grown)));
        QCOMPARE(probe.cardRect(1).top() - nextTop, grown - shortHeight);
    }

    // Forty thousand rows: only the cards in view are made at once, the rest as they are
    // measured a slice at a time; the end of the list can be reached and read.
    void longListCostsWhatIsVisible()
    {
        make();
        QList<Item> many;
        for (int id = 40000; id >= 1; --id) {
            many.append(Item{id, u"Title %1"_s.arg(id), u"Body"_s});
        }
        rows->setRows(many);
        QVERIFY2(cardsMade < 100, qPrintable(QString::number(cardsMade)));
        PaintedListProbe probe(list);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentRow(), 39999);
        QVERIFY(list->viewport()->rect().intersects(list->rowRect(39999)));
        QCOMPARE(probe.texts(39999).first(), u"Title 1"_s);
        const int made = cardsMade;
        rows->setRows(many);
        QCOMPARE(cardsMade, made);
    }
};

QTEST_MAIN(TestPaintedList)
#include "test_painted_list.moc"
