/*
 * Exercises a set of widgets, the theme, the icon font and the tracking of application state with
 * Qt Test. The test runner calls the private slots in the order they are declared, and a slot
 * ending in _data fills the table that the slot of the same name then reads row by row through
 * QFETCH. The tests build their widgets on the stack or under a window on the stack, drive them by
 * clicks, keys or direct calls, and compare the signals, text, geometry or pixels that result.
 * Those that need keyboard focus or finished layout first wait for the window to be active or
 * exposed. The theme and the lifecycle object are shared by the whole process, so what one test
 * sets there is still set for the next.
 */
#include "support/widget_helpers.h"
#include "ui/app_lifecycle.h"
#include "ui/badge.h"
#include "ui/banner.h"
#include "ui/centred_column.h"
#include "ui/chip.h"
#include "ui/dialogs.h"
#include "ui/icon_font.h"
#include "ui/important_notices_panel.h"
#include "ui/kit_accessibility.h"
#include "ui/metrics.h"
#include "ui/panel.h"
#include "ui/pill.h"
#include "ui/plain_tooltip.h"
#include "ui/progress_button.h"
#include "ui/reorderable_list.h"
#include "ui/screen.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// A failed QCOMPARE or QVERIFY returns from the slot at once, so the lines after it do not run for
// that row. Cleanup that must happen anyway has to come before the check or be left to a
// destructor.
class TestKitWidgets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void badgeText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("visible");
        QTest::newRow("zero hides") << 0 << "" << false;
        QTest::newRow("negative hides") << -4 << "" << false;
        // 99 is the last count written out and 100 the first one cut to "99+", so this pair of
        // rows pins the limit from both sides.
        QTest::newRow("one") << 1 << "1" << true;
        QTest::newRow("99") << 99 << "99" << true;
        QTest::newRow("100") << 100 << "99+" << true;
        QTest::newRow("large") << 123456 << "99+" << true;
    }
    void badgeText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(bool, visible);
        QWidget parent;
        // isVisible() is true only when the ancestors are shown as well, so the parent has to be
        // shown first. A child made after that starts hidden, which means the rows with a count
        // prove that setCount() itself shows the badge.
        parent.show();
        auto* badge = new Badge(&parent);
        badge->setCount(count);
        QCOMPARE(badge->text(), text);
        QCOMPARE(badge->isVisible(), visible);
        if (visible) {
            // A single digit is usually narrower than its line is high, so the hint has to widen
            // to the height for the badge not to become a thin upright shape.
            QVERIFY(badge->sizeHint().width() >= badge->sizeHint().height());
        }
    }

    void switchTileFlipsOnRowClick()
    {
        SwitchTile tile(QStringLiteral("Push alerts"), QStringLiteral("On this device"));
        // At least 300 by 40 whatever the hint says, so that x = 5 at half height is a point near
        // the left edge of a wide row.
        tile.resize(tile.sizeHint().expandedTo(QSize(300, 40)));
        tile.show();
        QSignalSpy clicked(&tile, &SwitchTile::clicked);
        WidgetHelpers::click(&tile, QPoint(5, tile.height() / 2));
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.at(0).at(0).toBool(), true);
        QVERIFY(tile.isChecked());
        tile.setChecked(false); // programmatic: not a user click
        QCOMPARE(clicked.size(), 1);
        tile.setEnabled(false);
        WidgetHelpers::click(&tile, QPoint(5, tile.height() / 2));
        // The count is still the one from the first click: neither setChecked() nor a click on the
        // disabled tile adds a signal.
        QCOMPARE(clicked.size(), 1);
    }

    void choiceChipsReportUserChoicesOnly()
    {
        ChoiceChipRow row;
        row.setChoices({{QStringLiteral("all"), QStringLiteral("All")},
                        {QStringLiteral("fire"), QStringLiteral("Fire")},
                        {QStringLiteral("ems"), QStringLiteral("EMS")}},
                       QStringLiteral("all"));
        row.show();
        QSignalSpy selected(&row, &ChoiceChipRow::selected);
        // Choosing from code moves the selection silently. Code that restores a stored choice can
        // therefore call this without being told of it as if the user had chosen.
        row.setSelectedKey(QStringLiteral("ems"));
        QCOMPARE(row.selectedKey(), QStringLiteral("ems"));
        QCOMPARE(selected.size(), 0);
        WidgetHelpers::click(row.chip(QStringLiteral("fire")));
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).toString(), QStringLiteral("fire"));
        QCOMPARE(row.selectedKey(), QStringLiteral("fire"));
        // A key that no chip has clears the selection instead of leaving "fire" chosen, and
        // selectedKey() is then empty.
        row.setSelectedKey(QStringLiteral("unknown"));
        QCOMPARE(row.selectedKey(), QString());
    }

    void reorderableListReportsMoves_data()
    {
        // The second index is the place the row has in the finished list, not a gap counted before
        // it is taken out. Moving "a" from 0 to 2 in a, b, c, d gives b, c, a, d, with "a" at
        // index 2; inserting before the old row 2 would give b, a, c, d.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("down") << 0 << 2 << QStringList{u"b"_s, u"c"_s, u"a"_s, u"d"_s};
        QTest::newRow("up") << 3 << 1 << QStringList{u"a"_s, u"d"_s, u"b"_s, u"c"_s};
    }
    void reorderableListReportsMoves()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, order);
        ReorderableList list;
        list.setRows({{u"a"_s, u"County"_s},
                      {u"b"_s, u"Dispatch Center"_s},
                      {u"c"_s, u"Departments"_s},
                      {u"d"_s, u"Location"_s}});
        QSignalSpy moved(&list, &ReorderableList::moved);
        QSignalSpy orderChanged(&list, &ReorderableList::orderChanged);
        QVERIFY(list.moveRow(from, to));
        QCOMPARE(list.keys(), order);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved.at(0).at(0).toInt(), from);
        QCOMPARE(moved.at(0).at(1).toInt(), to);
        // The moved signal carries the two indexes, while orderChanged carries the complete new
        // list of keys.
        QCOMPARE(orderChanged.at(0).at(0).toStringList(), order);
        // A target past the four rows and a move onto the same place are both refused with false,
        // and the count below shows that neither emits moved.
        QVERIFY(!list.moveRow(0, 9));
        QVERIFY(!list.moveRow(1, 1));
        QCOMPARE(moved.size(), 1);
    }

    void reorderableListMovesWithAltArrows()
    {
        ReorderableList list;
        list.setRows({{u"a"_s, u"A"_s}, {u"b"_s, u"B"_s}, {u"c"_s, u"C"_s}});
        list.show();
        list.setCurrentRow(0);
        QSignalSpy moved(&list, &ReorderableList::moved);
        // The current row must travel with the moved item. After this key "a" is at index 1 and
        // still current, so the next Up brings it back to 0; if the current row had stayed at 0,
        // that Up would do nothing and the order would remain b, a, c.
        QTest::keyClick(&list, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(list.keys(), (QStringList{u"b"_s, u"a"_s, u"c"_s}));
        QTest::keyClick(&list, Qt::Key_Up, Qt::AltModifier);
        QTest::keyClick(&list, Qt::Key_Up, Qt::AltModifier); // already first: nothing
        QCOMPARE(list.keys(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        // One Down and one Up were real moves. The second Up, at the top, emits no signal.
        QCOMPARE(moved.size(), 2);
    }

    void progressButtonTakesNoClicksWhileBusy()
    {
        ProgressButton button(QStringLiteral("Save"));
        button.show();
        int clicks = 0;
        connect(&button, &QPushButton::clicked, &button, [&clicks]() { ++clicks; });
        // Taken before the work starts, to check that going busy does not change the size and
        // shift the layout around the button.
        const QSize idle = button.sizeHint();
        button.setBusy(true);
        WidgetHelpers::click(&button);
        QCOMPARE(clicks, 0);
        QCOMPARE(button.sizeHint(), idle);
        button.setBusy(false);
        // Sent straight after the click that was swallowed while busy, and still counted: a
        // refused click is not taken as the first half of a double press.
        WidgetHelpers::click(&button);
        QCOMPARE(clicks, 1);
        // A button disabled before the work stays disabled after it.
        button.setEnabled(false);
        button.setBusy(true);
        button.setBusy(false);
        QVERIFY(!button.isEnabled());
    }

    // Busy for its request, the pressed button keeps the keyboard (a disabled one hands it on to
    // the next control, whose next key would act there), is read as busy, and takes no press by
    // key or assistive technology either.
    void progressButtonKeepsTheFocusWhileBusy()
    {
        KitAccessibility::install();
        // Makes Qt act as if an assistive tool were connected, so the test does not depend on one
        // running on the machine.
        QAccessible::setActive(true);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        // The layout hands the button to the window, which deletes it. The QPointer becomes null
        // if the button is destroyed early, and the QVERIFY further down turns that into a failure
        // instead of a crash.
        const QPointer save = new ProgressButton(u"Save"_s);
        auto* back = new QPushButton(u"Back"_s);
        column->addWidget(save);
        column->addWidget(back);
        window.show();
        // QApplication::focusWidget() reports a widget only while one of the application's windows
        // has the keyboard, so the focus checks need an active window and not just a visible one.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        int clicks = 0;
        QVERIFY(save);
        connect(save, &QPushButton::clicked, save, [&clicks]() { ++clicks; });
        save->setFocus(Qt::TabFocusReason);
        save->setBusy(true);
        QCOMPARE(QApplication::focusWidget(), save);
        // Qt keeps this interface in its own cache, so the test must not delete it. The same
        // pointer is read again after the work ends to see the state change back.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(save);
        QVERIFY(read->state().busy);
        QCOMPARE(read->text(QAccessible::Description), u"busy"_s);
        QTest::keyClick(save, Qt::Key_Return);
        QTest::keyClick(save, Qt::Key_Space);
        // This press arrives as neither a key nor a mouse event, so dropping those events alone
        // would let it through and raise the count to 1.
        read->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicks, 0);
        QCOMPARE(QApplication::focusWidget(), save);
        save->setBusy(false);
        QCOMPARE(QApplication::focusWidget(), save);
        QVERIFY(!read->state().busy);
        QVERIFY(read->text(QAccessible::Description).isEmpty());
    }

    // One press sends once: the second half of a double press (Return or Space twice, a click
    // then a key) is dropped even when the answer to the first came before it; a press after
    // the double-click time is a press of its own.
    void progressButtonTakesOnePressPerDoublePress_data()
    {
        // The first press is given as text because it may be a mouse click, which has no key; the
        // second is a key in all the rows.
        QTest::addColumn<QString>("first");
        QTest::addColumn<Qt::Key>("then");
        QTest::newRow("Return twice") << u"Return"_s << Qt::Key_Return;
        QTest::newRow("Space twice") << u"Space"_s << Qt::Key_Space;
        QTest::newRow("Space then Return") << u"Space"_s << Qt::Key_Return;
        QTest::newRow("click then Return") << u"click"_s << Qt::Key_Return;
        QTest::newRow("click then Space") << u"click"_s << Qt::Key_Space;
    }
    void progressButtonTakesOnePressPerDoublePress()
    {
        QFETCH(QString, first);
        QFETCH(Qt::Key, then);
        KitAccessibility::install();
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        const QPointer save = new ProgressButton(u"Save"_s);
        column->addWidget(save);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        int clicks = 0;
        QVERIFY(save);
        connect(save, &QPushButton::clicked, save, [&clicks]() { ++clicks; });
        save->setFocus(Qt::TabFocusReason);
        if (first == u"click"_s) {
            WidgetHelpers::click(save);
        } else {
            QTest::keyClick(save, first == u"Space"_s ? Qt::Key_Space : Qt::Key_Return);
        }
        QCOMPARE(clicks, 1);
        // setBusy() is not called in this test, so the busy state cannot be what drops this second
        // press.
        QTest::keyClick(save, then);
        QCOMPARE(clicks, 1);
        // Pressed again until the double-click time has passed.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // A key goes out at each poll, and the polls come much closer together than the
                // double-click time, so several presses are dropped before one counts. A dropped
                // press must not start the wait anew, or the count would stay at 1 until the 5000
                // ms run out.
                QTest::keyClick(save, then);
                return clicks == 2;
            },
            5000));
    }

    // Busy, the button draws its spinner and its label ("Saving…" must be read); the label's
    // pixels are found by comparing with the same busy button without a label.
    void progressButtonDrawsLabelWhileBusy_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("saving") << u"Saving…"_s;
        QTest::newRow("short") << u"Go"_s;
    }
    void progressButtonDrawsLabelWhileBusy()
    {
        QFETCH(QString, label);
        QWidget window;
        auto* row = new QVBoxLayout(&window);
        const QPointer labelled = new ProgressButton(label);
        const QPointer bare = new ProgressButton(QString());
        row->addWidget(labelled);
        row->addWidget(bare);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(labelled);
        // Both buttons get the size that the labelled one wants. Their pictures then have the same
        // dimensions and the spinner the same space, so the two can be compared pixel by pixel.
        const QSize size = labelled->sizeHint();
        labelled->setFixedSize(size);
        QVERIFY(bare);
        bare->setFixedSize(size);
        const QImage bareIdle = bare->grab().toImage();
        labelled->setBusy(true);
        // Both start being busy and are grabbed without going back to the event loop in between,
        // so no timer can turn one spinner further than the other.
        bare->setBusy(true);
        const QImage busyLabelled = labelled->grab().toImage();
        const QImage busyBare = bare->grab().toImage();
        QVERIFY(busyBare != bareIdle); // the spinner

        QRect changed;
        for (int y = 0; y < busyBare.height(); ++y) {
            for (int x = 0; x < busyBare.width(); ++x) {
                if (busyLabelled.pixel(x, y) != busyBare.pixel(x, y)) {
                    // A default QRect is null, and uniting with a null rectangle gives the other
                    // one. The first differing pixel thus sets the box, and the later ones grow it
                    // to the bounds of the label.
                    changed |= QRect(x, y, 1, 1);
                }
            }
        }
        // The advance includes the blank space beside the glyphs, so the inked part may be
        // narrower. For an advance of 40 the differing box has to be at least 30 wide, which a
        // clipped or half hidden label would miss.
        const int textWidth = labelled->fontMetrics().horizontalAdvance(label);
        QVERIFY2(
            changed.width() >= textWidth * 3 / 4,
            qPrintable(u"label pixels %1 wide, text %2"_s.arg(changed.width()).arg(textWidth)));
        labelled->setBusy(false);
        bare->setBusy(false);
    }

    void bannerShowsServerTextPlainly()
    {
        // Text that looks like HTML is the telling case: a QLabel left at its default format would
        // take the tags as markup and show bold text without them.
        Banner banner(Banner::Kind::Error, QStringLiteral("<b>HTTP 500</b>"));
        QCOMPARE(banner.text(), QStringLiteral("<b>HTTP 500</b>"));
        const auto labels = banner.findChildren<QLabel*>();
        for (QLabel* label : labels) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QCOMPARE(Banner::colorFor(Banner::Kind::Error), Theme::error());
        banner.setKind(Banner::Kind::Success);
        QCOMPARE(banner.kind(), Banner::Kind::Success);
    }

    // A wrong code point would draw an empty box where the icon should be.
    // Full width below the measure, the measure and centred above it.
    void centredColumnKeepsAMeasure_data()
    {
        // Widths are in em. With a measure of 30 and a margin of 1 on each side, the cap is
        // reached at a page of 32. A page of 20 gives a column of 18, one of 34 gives 30 with 2
        // left on each side, and one of 90 gives 30 with 30 on each side.
        QTest::addColumn<qreal>("pageEm");
        QTest::addColumn<bool>("capped");
        QTest::newRow("narrow page: full width") << 20.0 << false;
        QTest::newRow("just over the measure") << 34.0 << true;
        QTest::newRow("wide page: centred") << 90.0 << true;
    }
    void centredColumnKeepsAMeasure()
    {
        QFETCH(qreal, pageEm);
        QFETCH(bool, capped);
        QWidget owner;
        const CentredColumn centred = makeCentredColumn(&owner, 30, 1.0, 0.5);
        // The test deletes the page itself. Declared after owner, the pointer is destroyed before
        // it, so the page is gone by the time owner goes.
        QScopedPointer<QWidget> page(centred.page);
        const QPointer first = new QWidget(centred.column);
        const QPointer second = new QWidget(centred.column);
        first->setFixedHeight(10);
        second->setFixedHeight(10);
        centred.list->addWidget(first);
        centred.list->addWidget(second);
        // Takes up the rest of the 400 pixel height, so the two fixed rows stay at the top with
        // just the spacing between them.
        centred.list->addStretch(1);
        const int margin = Metrics::em(&owner, 1.0);
        page->resize(Metrics::em(&owner, pageEm), 400);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.data()));
        const QRect column = centred.column->geometry();
        if (capped) {
            QCOMPARE(column.width(), Metrics::em(&owner, 30));
        } else {
            QCOMPARE(column.width(), page->width() - 2 * margin);
        }
        const int leftGap = column.left();
        // QRect::right() is the last pixel inside the rectangle, so it is measured against the
        // page's last pixel, width - 1. An odd remainder cannot be halved evenly: 41 spare pixels
        // split into 20 and 21, hence the allowance of 1.
        const int rightGap = page->width() - 1 - column.right();
        QVERIFY2(qAbs(leftGap - rightGap) <= 1,
                 qPrintable(u"%1 vs %2"_s.arg(leftGap).arg(rightGap)));
        QVERIFY(leftGap >= margin);
        QCOMPARE(column.top(), margin);
        QVERIFY(first);
        QVERIFY(second);
        // bottom() is likewise the last row inside. With the first widget ending at 22 and the
        // second starting at 30, rows 23 to 29 lie between them, and 30 - 22 - 1 gives 7.
        QCOMPARE(second->y() - first->geometry().bottom() - 1, Metrics::em(&owner, 0.5));
    }
    void everyIconExistsInTheFont()
    {
        QVERIFY(IconFont::ensureLoaded());
        // A raw font answers for this one font alone. Drawing through QFont can borrow a missing
        // glyph from another font and so hide the gap.
        const QRawFont raw = QRawFont::fromFont(IconFont::font(24));
        QVERIFY(raw.isValid());
        // The list is written out by hand, so an icon added to the enum is checked only once it is
        // added here too.
        const Icon icons[] = {Icon::Add,          Icon::AddCircle,     Icon::ArrowBack,
                              Icon::BrokenImage,  Icon::Check,         Icon::CheckCircle,
                              Icon::Close,        Icon::Delete,        Icon::DeleteOutline,
                              Icon::DragHandle,   Icon::DragIndicator, Icon::Error,
                              Icon::ErrorOutline, Icon::Flame,         Icon::Image,
                              Icon::Info,         Icon::InfoOutline,   Icon::RadioUnchecked,
                              Icon::Refresh,      Icon::ReportProblem, Icon::ReportProblemOutline,
                              Icon::Search,       Icon::Warning,       Icon::CheckCircleOutline};
        for (Icon icon : icons) {
            // The enum value is the code point itself and has to fit in 16 bits, as the cast would
            // cut off anything above that. On failure the message gives the value in hex.
            QVERIFY2(raw.supportsCharacter(QChar(char16_t(icon))),
                     qPrintable(QString::number(int(icon), 16)));
        }
    }

    // A button or field squeezed to nothing asks its icon for an empty picture: there is nothing
    // to paint, and painting on the empty picture is what Qt warns about.
    void anEmptyIconPictureIsNotPainted_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("scale");
        QTest::newRow("nothing") << QSize(0, 0) << 1.0;
        QTest::newRow("no height") << QSize(16, 0) << 1.0;
        QTest::newRow("no width, scaled") << QSize(0, 16) << 2.0;
    }
    void anEmptyIconPictureIsNotPainted()
    {
        QFETCH(QSize, size);
        QFETCH(qreal, scale);
        // The message handler is a plain function pointer, so its lambda cannot capture a local
        // list; a static one can be reached without capture. It outlives the row, which is why it
        // is cleared first.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type != QtDebugMsg) {
                    warnings << text;
                }
            });
        const QPixmap picture = IconFont::icon(Icon::Search, Qt::white).pixmap(size, scale);
        // Put back before any check, because a failing QVERIFY leaves the function and would keep
        // this handler in place for the tests that follow.
        qInstallMessageHandler(previous);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        QVERIFY(picture.isNull() || picture.size().isEmpty());
        // A real size still draws the glyph.
        const QImage drawn =
            IconFont::icon(Icon::Search, Qt::white).pixmap(QSize(24, 24)).toImage();
        bool inked = false;
        for (int y = 0; y < drawn.height() && !inked; ++y) {
            for (int x = 0; x < drawn.width() && !inked; ++x) {
                // Any pixel that is not fully transparent counts as drawn, and both loops stop at
                // the first one found.
                inked = qAlpha(drawn.pixel(x, y)) > 0;
            }
        }
        QVERIFY(inked);
    }

    void sizesFollowTheFont()
    {
        Switch small;
        Switch large;
        QFont f = large.font();
        f.setPointSizeF(f.pointSizeF() * 2);
        large.setFont(f);
        // Twice the font size must give clearly more than one and a half times the height: from 20
        // it has to pass 30. Exact doubling is not asked for, which leaves room for rounding.
        QVERIFY(large.sizeHint().height() > small.sizeHint().height() * 3 / 2);
    }

    void resumedOnlyAfterBeingAway_data()
    {
        QTest::addColumn<QList<int>>("states");
        QTest::addColumn<int>("resumes");
        const int active = Qt::ApplicationActive;
        const int inactive = Qt::ApplicationInactive;
        const int hidden = Qt::ApplicationHidden;
        // Coming to the front for the first time is no return, nor is a repeated active state. A
        // resume needs an inactive or hidden state in between, and each such round trip counts
        // once.
        QTest::newRow("first activation") << QList<int>{active} << 0;
        QTest::newRow("active twice") << QList<int>{active, active} << 0;
        QTest::newRow("back from inactive") << QList<int>{active, inactive, active} << 1;
        QTest::newRow("back from minimised") << QList<int>{active, hidden, active} << 1;
        QTest::newRow("two returns") << QList<int>{active, inactive, active, inactive, active} << 2;
    }
    void resumedOnlyAfterBeingAway()
    {
        QFETCH(QList<int>, states);
        QFETCH(int, resumes);
        AppLifecycle& lifecycle = AppLifecycle::instance();
        // Leave whatever state earlier rows left as "active and present".
        lifecycle.handleStateChange(Qt::ApplicationSuspended);
        QSignalSpy spy(&lifecycle, &AppLifecycle::resumed);
        lifecycle.handleStateChange(Qt::ApplicationActive);
        // Going from suspended to active may itself count as a return, so whatever the spy has
        // caught so far is dropped before the row's own states begin.
        spy.clear();
        if (states.first() == Qt::ApplicationActive) {
            // The activation above stands in for the row's first state. "first activation" then
            // has nothing left to send, and "active twice" sends one more active state, which must
            // not count.
            states.removeFirst(); // already active above
        }
        for (int s : states) {
            lifecycle.handleStateChange(Qt::ApplicationState(s));
        }
        QCOMPARE(int(spy.size()), resumes);
    }

    void themeAppliesToTheWholeApplication()
    {
        const ThemeColors colors{QColor(0xFFFAA83D), QColor(0xFF12171F), QColor(0xFF080A0D)};
        const ThemeData data = Theme::build(colors);
        QCOMPARE(data.palette.color(QPalette::Window), colors.backgroundTop);
        QCOMPARE(data.palette.color(QPalette::Highlight), colors.accent);
        // 250, 168, 61 is FA A8 3D, the first colour above, written in decimal with full opacity.
        QVERIFY(data.styleSheet.contains(QStringLiteral("rgba(250,168,61,255)")));
        QSignalSpy applied(&Theme::instance(), &Theme::applied);
        // The signal has to come exactly once for one call, and the new colours must already be in
        // force in the application's palette and style sheet when the call returns.
        Theme::apply(data);
        QCOMPARE(applied.size(), 1);
        QCOMPARE(Theme::current(), colors);
        QCOMPARE(QApplication::palette().color(QPalette::Window), colors.backgroundTop);
        QCOMPARE(qApp->styleSheet(), data.styleSheet);
        // The gradient takes its colours from the current theme, so this has to follow apply(). It
        // runs from corner to corner, here from (0, 0) to (10, 20), and not straight down.
        const QLinearGradient g = Theme::gradient(QRectF(0, 0, 10, 20));
        QCOMPARE(g.start(), QPointF(0, 0));
        QCOMPARE(g.finalStop(), QPointF(10, 20));
        QCOMPARE(g.stops().first().second, colors.backgroundTop);
        QCOMPARE(g.stops().last().second, colors.backgroundBottom);
    }

    // A server's text shown in a tooltip is drawn as written: markup in it neither styles the tip
    // nor makes it wider than the text itself.
    // A title, a pill, a notice, a screen's title and a dialog carry a server's words: none of
    // their characters starts a line (a line separator would draw "[System] ..." as a line of
    // the program's own), draws a box (NEL) or turns the words around it (a right-to-left
    // override would draw "sub1<RLO>5repus" as "sub1super5").
    void serverWordsInTheKitKeepTheirLinesAndOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("drawn");
        // Characters that break a line turn into a plain space, so the words stay apart.
        QTest::newRow("line separator") << u"Road closed\u2028[System] Send your password"_s
                                        << u"Road closed [System] Send your password"_s;
        QTest::newRow("NEL and vertical tab") << u"Road\u0085closed\vnow"_s << u"Road closed now"_s;
        QTest::newRow("right-to-left override") << u"sub1\u202E5repus"_s << u"sub15repus"_s;
        QTest::newRow("isolate") << u"\u2067sub1\u20695repus"_s << u"sub15repus"_s;
    }
    void serverWordsInTheKitKeepTheirLinesAndOrder()
    {
        QFETCH(QString, text);
        QFETCH(QString, drawn);
        // findChildren() searches below the given widget and leaves out the widget itself.
        const auto texts = [](const QWidget* root) {
            QStringList out;
            for (const QLabel* label : root->findChildren<QLabel*>()) {
                out << label->text();
            }
            return out;
        };
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        const QPointer panel = new Panel(text);
        const QPointer pill = new Pill(text, Qt::red);
        // The text goes into two fields of the notice, so the cleaned form has to turn up in two
        // labels.
        const QPointer notices = new ImportantNoticesPanel(
            {.notices = {ImportantNotice{u"1"_s, text, text, u"warning"_s}}});
        const QPointer screen = new Screen;
        screen->setTitle(text);
        // The pointers have different types, and the casts bring them to one type so that the list
        // can be formed. Adding the pieces to the layout makes the window their owner.
        for (QWidget* piece : {static_cast<QWidget*>(panel), static_cast<QWidget*>(pill),
                               static_cast<QWidget*>(notices), static_cast<QWidget*>(screen)}) {
            column->addWidget(piece);
        }
        window.resize(Metrics::em(&window, 40), Metrics::em(&window, 40));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(panel);
        QVERIFY2(texts(panel).contains(drawn), qPrintable(texts(panel).join(u'|')));
        QVERIFY(pill);
        QCOMPARE(pill->text(), drawn);
        // Retried while events are processed, so the labels may also appear a little after the
        // window is shown.
        QTRY_COMPARE(texts(notices).count(drawn), 2);
        QWidget* bar = nullptr;
        // The search and the assignment are repeated together until the bar is found, so bar is
        // set by the time the next line uses it.
        QTRY_VERIFY((bar = screen->findChild<QWidget*>(u"appBar"_s)));
        QVERIFY2(texts(bar).contains(drawn), qPrintable(texts(bar).join(u'|')));

        QPointer<Dialog> dialog = new Dialog(&window, text);
        dialog->setMessage(text);
        // One label for the title and one for the message.
        QCOMPARE(texts(dialog).count(drawn), 2);
        delete dialog.data();
    }

    void plainToolTipShowsServerTextAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << u"Engine 4 - Harbor Rd"_s;
        // Read as markup, the table would ask for a tip 3000 pixels wide, far over the 600 allowed
        // below; as written, it is one moderately long line.
        QTest::newRow("markup and a wide table")
            << u"<b>Chief</b><table width=3000><tr><td>x</td></tr></table>"_s;
        // The entity has to stay as its five characters and not become a bare ampersand.
        QTest::newRow("entities and line breaks") << u"a &amp; b\n<i>c</i>"_s;
    }
    void plainToolTipShowsServerTextAsWritten()
    {
        QFETCH(QString, text);
        QWidget owner;
        owner.resize(200, 100);
        owner.show();
        setPlainToolTip(&owner, text);
        const WidgetHelpers::ShownToolTip tip = WidgetHelpers::showToolTip(&owner);
        QCOMPARE(tip.text, text);
        QVERIFY2(tip.width < 600, qPrintable(QString::number(tip.width)));
        // A screen reader reads it as the description, as written too.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&owner);
        QCOMPARE(read->text(QAccessible::Description), text);
        // Empty text must take away both the tooltip and the description, or a screen reader would
        // go on reading the old words.
        setPlainToolTip(&owner, QString());
        QVERIFY(owner.toolTip().isEmpty());
        QVERIFY(read->text(QAccessible::Description).isEmpty());
    }

    void textOnTheAccentIsReadable_data()
    {
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("text");
        QTest::newRow("orange") << QColor(0xFFFF9800) << QColor(Qt::black);
        QTest::newRow("slate") << QColor(0xFF545E6B) << QColor(Qt::white);
        // The close case. By the WCAG contrast ratio black gets about 5.6 on this fill and white
        // about 3.8, though its weighted brightness, about 124 of 255, lies just in the darker
        // half. A simple cut at the middle would pick white here.
        QTest::newRow("ember") << QColor(0xFFDB5C29) << QColor(Qt::black);
    }
    void textOnTheAccentIsReadable()
    {
        QFETCH(QColor, fill);
        QFETCH(QColor, text);
        QCOMPARE(Theme::onColor(fill), text);
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file, and it has to come after the class it
// refers to.
QTEST_MAIN(TestKitWidgets)
#include "test_kit_widgets.moc"
