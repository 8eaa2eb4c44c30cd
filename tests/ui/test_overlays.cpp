/*
 * Drives the window's overlays (dialogs, bottom and picker sheets, snack bars, toasts and a
 * banner) through simulated clicks, keys and drags, and checks what they answer, where they stand
 * and when they go. A test typically starts an overlay on the shared window, which gives back a
 * pending task or a pointer, finds the overlay's controls, acts on them, then runs the event loop
 * until the result arrives. The window is made anew before a test and destroyed after it, so
 * overlays must cope with ending together with it. Since overlays delete themselves, the tests
 * mostly follow them through QPointer and wait for it to turn null.
 */
#include "support/widget_helpers.h"
#include "ui/banner.h"
#include "ui/bottom_sheet.h"
#include "ui/dialogs.h"
#include "ui/picker_sheet.h"
#include "ui/screen.h"
#include "ui/snack_bar.h"
#include "ui/switch.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using WidgetHelpers::button;
using namespace Qt::StringLiterals;

namespace {

// The search goes through all descendants and gives null when there is none. A dialog that has
// ended but is not deleted yet is still found, so callers that wait for the end poll this or check
// visibility too. With two dialogs up it does not tell them apart; the tests that open a question
// over a dialog search for themselves.
Dialog* openDialog(QWidget* window)
{
    return window->findChild<Dialog*>();
}

// Counts the paint events a widget receives: it has been drawn once the count is above nought.
struct PaintCount : QObject {
    // The watched widget is not owned. The filter is this object itself, and Qt drops it from the
    // widget when this object is destroyed, so it may be a local that ends before the widget does.
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        // False lets the event go on to the widget; true would swallow its painting, and other
        // events with it.
        return false;
    }
    int count = 0;
};

// Runs every layout waiting to be done, and those that doing them asks for.
void layOutAll()
{
    // A layout that is done can post a request for the widget around it, so one pass need not be
    // the last. The fixed count keeps widgets that go on asking from holding the test here. Only
    // layout requests are delivered: timers, paints and deferred deletions stay queued, so what is
    // measured next is the effect of layout alone.
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

// A page-like widget that awaits a dialog and writes the answer into itself.
class Asker : public QWidget {
public:
    using QWidget::QWidget;
    int answers = 0;
    // The coroutine runs at once up to its first wait, so the dialog is open when the call
    // returns. Dropping the returned task does not stop it: QCoro lets it run on, and it resumes
    // when the dialog ends, even if this widget is gone by then.
    QCoro::Task<void> ask()
    {
        // The guard lives in the coroutine's own frame, not in the widget, so it can still be read
        // after the widget is deleted. It has to be made before the wait; afterwards `this` may
        // already dangle and could not be used to make one.
        QPointer<Asker> self(this);
        const bool yes = co_await Dialogs::confirm(this, {.title = QStringLiteral("Sure?")});
        if (!self) {
            co_return;
        }
        // A yes and a no add different amounts, so the sum tells them apart: one yes and one no
        // give 101.
        answers += yes ? 1 : 100;
    }
};

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot of the same name without it. The window is owned here; overlays are made as its
// children and go with it if they have not ended before.
class TestOverlays : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

private Q_SLOTS:
    // Called before each row of a table as well as before each plain test, so rows do not see one
    // another's dialogs or snack bars.
    void init() { m_window.reset(WidgetHelpers::makeWindow()); }
    void cleanup()
    {
        // The pointer away from every window, as the other cases expect it.
        QCursor::setPos(QPoint(-4000, -4000));
        m_window.reset();
        // Routes and layers ended with the window deliver their results on the next turn.
        QCoreApplication::processEvents();
    }

    void confirmAnswers_data()
    {
        // `how` is a small script: "outside" at its start means a click beside the card, "escape"
        // the key, and what follows the last plus sign is the button to press. "outside+Delete"
        // therefore clicks beside the card first, which must do nothing, and then presses Delete.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<bool>("expected");
        QTest::newRow("confirm button") << "Delete" << true << true;
        QTest::newRow("cancel button") << "Cancel" << true << false;
        QTest::newRow("tap outside") << "outside" << true << false;
        QTest::newRow("escape") << "escape" << true << false;
        QTest::newRow("not dismissible, then confirm") << "outside+Delete" << false << true;
    }
    void confirmAnswers()
    {
        QFETCH(QString, how);
        QFETCH(bool, dismissible);
        QFETCH(bool, expected);
        // The call runs up to its first wait before it returns, so the dialog can be looked up on
        // the next line without turning the event loop. The task has to be kept, as the answer is
        // read from it at the end.
        auto task =
            Dialogs::confirm(m_window.get(), {.title = QStringLiteral("Delete notice?"),
                                              .message = QStringLiteral("This will remove it."),
                                              .confirmText = QStringLiteral("Delete"),
                                              .destructive = true,
                                              .dismissible = dismissible});
        Dialog* dialog = openDialog(m_window.get());
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(WidgetHelpers::labelTexts(dialog).contains(QStringLiteral("This will remove it.")));
        const QPoint outside(3, 3);
        // Guards the test's own premise: were the card to reach this point, the click below would
        // land on the card and prove nothing about tapping outside. The point is in the dialog's
        // coordinates, as is the geometry of its surface.
        QVERIFY(!dialog->surface()->geometry().contains(outside));
        if (how.startsWith(u"outside")) {
            WidgetHelpers::click(dialog, outside);
        }
        if (how == u"escape") {
            // A key press goes to the focused widget in real use, so it is sent there when the
            // focus is inside the dialog. Otherwise, as when the window is not active and nothing
            // has the focus, the dialog gets it directly.
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused && dialog->isAncestorOf(focused) ? focused : dialog,
                            Qt::Key_Escape);
        }
        if (how.endsWith(u"Delete") || how == u"Cancel") {
            QVERIFY(!task.isReady()); // a non-dismissible dialog ignored the tap outside
            // Without a plus sign the last section is the whole string, so "Cancel" names itself,
            // while "outside+Delete" gives "Delete".
            button(dialog, how.section(u'+', -1))->click();
        }
        // Turns the event loop until the task is done, then gives its value. The dialog object may
        // outlive its answer by a turn or more, which is why its absence is polled for afterwards.
        QCOMPARE(QCoro::waitFor(task), expected);
        QTRY_VERIFY(!openDialog(m_window.get()));
    }

    // Escape closes a dialog at once unless one of its fields shows text typed there; then it
    // asks first.
    void escapeAsksOnlyForTypedText_data()
    {
        // `erased` counts backspaces after typing: "Ice" with 3 brings the field back to empty.
        // That row shows that the text is compared with what the dialog opened with, and that key
        // presses alone do not count as unsaved work.
        QTest::addColumn<QString>("openedWith");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("erased");
        QTest::addColumn<bool>("asks");
        QTest::newRow("nothing typed") << QString() << QString() << 0 << false;
        QTest::newRow("opened with text, nothing typed")
            << QStringLiteral("Road closed") << QString() << 0 << false;
        QTest::newRow("typed, then erased") << QString() << QStringLiteral("Ice") << 3 << false;
        QTest::newRow("typed") << QString() << QStringLiteral("Ice on Route 9") << 0 << true;
        QTest::newRow("typed after the text it opened with")
            << QStringLiteral("Road closed") << QStringLiteral(" at 5th") << 0 << true;
    }
    void escapeAsksOnlyForTypedText()
    {
        QFETCH(QString, openedWith);
        QFETCH(QString, typed);
        QFETCH(int, erased);
        QFETCH(bool, asks);
        QPointer dialog = new Dialog(m_window.get(), QStringLiteral("Add notice"));
        const QPointer field = new QLineEdit(openedWith);
        dialog->setContent(field);
        dialog->addButton(QStringLiteral("Cancel"), Dialog::ButtonRole::Text, QVariant());
        // Starting the dialog by exec rather than open gives a task that carries its result. The
        // dialog is shown by the time this returns, so the field can take the focus and keys right
        // away.
        auto task = dialog->exec();
        QVERIFY(dialog);
        QPointer<Dialog> watch(dialog);
        QVERIFY(field);
        field->setFocus();
        // Puts the cursor behind the opening text with nothing selected, so typing appends. A
        // selection would be replaced by the first key, and the field would not hold openedWith +
        // typed as checked below.
        field->end(false);
        QTest::keyClicks(field, typed);
        for (int i = 0; i < erased; ++i) {
            QTest::keyClick(field, Qt::Key_Backspace);
        }
        QTest::keyClick(field, Qt::Key_Escape);
        // Finds the question by elimination: a visible dialog in the window, other than the one
        // under test, that carries the question's text. Visibility matters because an answered
        // question can remain a child of the window until it is deleted. The capture holds a
        // guarded pointer, so the comparison stays valid after the dialog under test is gone.
        const auto askShown = [this, dialog = watch] {
            for (Dialog* d : m_window->findChildren<Dialog*>()) {
                if (d != dialog && d->isVisible() &&
                    WidgetHelpers::labelTexts(d).contains(
                        QStringLiteral("Discard what you typed?"))) {
                    return d;
                }
            }
            return static_cast<Dialog*>(nullptr);
        };
        QCOMPARE(askShown() != nullptr, asks);
        // Checked without turning the event loop, so it holds both halves of the rule: with
        // nothing to lose the dialog is gone or hidden within the key press itself, and with typed
        // text it stays visible beneath the question.
        QCOMPARE(watch && watch->isVisible(), asks);
        if (asks) {
            QVERIFY(watch && watch->isVisible());
            // A second Escape answers the question, not the dialog below it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!askShown());
            QVERIFY(watch && watch->isVisible());
            QCOMPARE(field->text(), openedWith + typed);
            WidgetHelpers::settle();
            QTest::keyClick(field, Qt::Key_Escape);
            QTRY_VERIFY(askShown());
            WidgetHelpers::click(button(askShown(), QStringLiteral("Discard")));
        }
        // Both ways out give an invalid QVariant: the plain Escape and the Discard button. A
        // caller thus sees one kind of dismissal, whether or not the user was asked.
        QVERIFY(!QCoro::waitFor(task).isValid());
        QTRY_VERIFY(watch.isNull());
    }

    // A choice made in a box or a switch flipped in a dialog is its work as words are: Escape
    // asks while one differs from what the dialog opened with.
    void escapeAsksForAChoiceOrASwitchChanged_data()
    {
        // One change leaves the input different from how it opened, two bring it back. The box
        // goes from its first entry to the second and back by Down and Up; the switch goes on and
        // off by Space twice.
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("changes");
        QTest::addColumn<bool>("asks");
        QTest::newRow("a type chosen") << u"box"_s << 1 << true;
        QTest::newRow("a type chosen and chosen back") << u"box"_s << 2 << false;
        QTest::newRow("a switch flipped") << u"switch"_s << 1 << true;
        QTest::newRow("a switch flipped back") << u"switch"_s << 2 << false;
    }
    void escapeAsksForAChoiceOrASwitchChanged()
    {
        QFETCH(QString, input);
        QFETCH(int, changes);
        QFETCH(bool, asks);
        QPointer dialog = new Dialog(m_window.get(), QStringLiteral("Quick button"));
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        const QPointer box = new QComboBox(content);
        // Adding entries to an empty box makes the first one current, so the dialog opens with
        // index 0 and a Down press moves to index 1.
        box->addItems({u"Structure Fire"_s, u"Gas Leak"_s});
        const QPointer flip = new Switch(content);
        column->addWidget(box);
        column->addWidget(flip);
        dialog->setContent(content);
        dialog->addButton(QStringLiteral("Cancel"), Dialog::ButtonRole::Text, QVariant());
        auto task = dialog->exec();
        QVERIFY(dialog);
        QPointer<Dialog> watch(dialog);
        QVERIFY(box);
        QVERIFY(flip);
        // Both inputs are seen through one guarded pointer of their common base class, so the
        // focus, the keys and the comparisons below serve either row. The cast gives the two
        // branches of the choice a common type.
        const QPointer<QWidget> changed = input == u"box"_s ? static_cast<QWidget*>(box) : flip;
        changed->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < changes; ++i) {
            if (changed == box) {
                QTest::keyClick(box, i == 0 ? Qt::Key_Down : Qt::Key_Up);
            } else {
                QTest::keyClick(flip, Qt::Key_Space);
            }
        }
        QTest::keyClick(changed, Qt::Key_Escape);
        const auto askShown = [this, dialog = watch] {
            for (Dialog* d : m_window->findChildren<Dialog*>()) {
                if (d != dialog && d->isVisible()) {
                    return d;
                }
            }
            return static_cast<Dialog*>(nullptr);
        };
        QCOMPARE(askShown() != nullptr, asks);
        if (asks) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(!askShown());
            QVERIFY(watch && watch->isVisible());
            // This branch is reached only with a single change, so exactly one input differs: for
            // the box row index 1 and the switch off, for the switch row index 0 and the switch
            // on. Declining to discard must not roll either of them back.
            QCOMPARE(box->currentIndex(), changed == box ? 1 : 0);
            QCOMPARE(flip->isChecked(), changed == flip);
            WidgetHelpers::settle();
            QTest::keyClick(changed, Qt::Key_Escape);
            QTRY_VERIFY(askShown());
            WidgetHelpers::click(button(askShown(), QStringLiteral("Discard")));
        }
        QVERIFY(!QCoro::waitFor(task).isValid());
        QTRY_VERIFY(watch.isNull());
    }

    void infoEndsOnItsButton()
    {
        // An info dialog has no answer to compare; what matters is that the task stays pending
        // until the button is pressed and is finished by it. If it were not, the wait below would
        // not return.
        auto task = Dialogs::info(m_window.get(), QStringLiteral("Saved"), QStringLiteral("Done."));
        QVERIFY(!task.isReady());
        button(openDialog(m_window.get()), QStringLiteral("OK"))->click();
        QCoro::waitFor(task);
    }

    // A form dialog keeps its own state and ends only when its handler decides.
    void formDialogValidatesBeforeClosing()
    {
        const QPointer dialog = new Dialog(m_window.get(), QStringLiteral("Add notice"));
        const QPointer field = new QLineEdit;
        dialog->setContent(field);
        // The label is never placed in the dialog and has no parent, so the dialog's end does not
        // delete it. The test can read it throughout and deletes it itself at the end.
        const QPointer error = new QLabel;
        dialog->addButton(QStringLiteral("Cancel"), Dialog::ButtonRole::Text, QVariant());
        // A button given a function instead of a value leaves the end of the dialog to that
        // function. Returning without finish keeps it open: the first press, on an empty field,
        // sets the error and leaves the task pending; the second, with text, passes that text on
        // as the result.
        dialog->addButton(QStringLiteral("Save"), Dialog::ButtonRole::Primary, [=]() {
            if (field->text().trimmed().isEmpty()) {
                error->setText(QStringLiteral("Title required."));
                return;
            }
            dialog->finish(field->text());
        });
        auto task = dialog->exec();
        QVERIFY(dialog);
        QPointer<Dialog> watch(dialog);
        button(dialog, QStringLiteral("Save"))->click();
        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral("Title required."));
        QVERIFY(!task.isReady());
        QVERIFY(field);
        QTest::keyClicks(field, QStringLiteral("Road closed"));
        button(dialog, QStringLiteral("Save"))->click();
        QCOMPARE(QCoro::waitFor(task).toString(), QStringLiteral("Road closed"));
        QTRY_VERIFY(watch.isNull());
        delete error;
    }

    void askerGoneBeforeTheAnswerIsNotTouched()
    {
        auto* asker = new Asker(m_window.get());
        // The returned task is dropped on purpose for this case: nobody waits for the coroutine,
        // which stays suspended on the dialog while its widget is deleted. The dialog must survive
        // that deletion, as its button is pressed afterwards.
        asker->ask();
        Dialog* dialog = openDialog(m_window.get());
        QVERIFY(dialog);
        delete asker;
        button(dialog, QStringLiteral("OK"))->click();
        QTest::qWait(20); // the answer arrives here; ASan reports a write to the deleted asker
        // Accepts a dialog that is deleted or merely hidden, since which of the two holds after
        // the short wait depends on when its deletion is carried out.
        QVERIFY(!openDialog(m_window.get()) || !openDialog(m_window.get())->isVisible());
    }

    // Every button of a dialog shows its whole text, as the theme draws it: the card widens for
    // a row that does not fit, and the buttons stack when even the window is too narrow for it.
    void buttonsShowTheirWholeText_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons"); // text, normal, primary
        const QString fireTitle = QStringLiteral("Confirm Working / Structure Fire");
        const QString fireMessage = QStringLiteral(
            "Is this a confirmed working/structure fire VERIFIED by an official on scene and "
            "been acknowledged by the dispatch center?");
        const QStringList fire{QStringLiteral("No \u2014 Select Another Type"),
                               QStringLiteral("No \u2014 Save as Draft"), QStringLiteral("Yes")};
        const QString addressTitle = QStringLiteral("Verify Incident Location");
        const QString addressMessage =
            QStringLiteral("The address could not be verified.\n\nRecommended: 12 Oak Ave, Avon");
        const QStringList address{QStringLiteral("Back to Edit"),
                                  QStringLiteral("Use Recommendation"),
                                  QStringLiteral("Send for Approval")};
        // Each of the two button sets is tried at three widths, six rows in all, from a window
        // with ample room to one as narrow as a phone. The texts differ in length, so a card sized
        // for one set does not pass by chance for the other.
        for (const int width : {1400, 700, 360}) {
            QTest::addRow("working fire, window %d wide", width)
                << width << fireTitle << fireMessage << fire;
            QTest::addRow("address, window %d wide", width)
                << width << addressTitle << addressMessage << address;
        }
    }
    void buttonsShowTheirWholeText()
    {
        QFETCH(int, windowWidth);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        const QString appStyle = qApp->styleSheet();
        // Theme::apply is followed by a restore of the application's style sheet, which is shared
        // by all tests in this process. The guard runs on every way out of the function, including
        // the early return a failed QVERIFY makes, so a failure here does not restyle the tests
        // that follow.
        const auto restore = qScopeGuard([&] { qApp->setStyleSheet(appStyle); });
        Theme::apply(Theme::build(Theme::current()));
        m_window->resize(windowWidth, 700);
        const QPointer dialog = new Dialog(m_window.get(), title);
        dialog->setMessage(message);
        dialog->setDismissible(false);
        dialog->addButton(buttons[0], Dialog::ButtonRole::Text, QVariant(0));
        dialog->addButton(buttons[1], Dialog::ButtonRole::Normal, QVariant(2));
        dialog->addButton(buttons[2], Dialog::ButtonRole::Primary, QVariant(1));
        dialog->open();
        // The dialog spans the whole window and the card is a smaller surface within it, so the
        // dialog's width tells that it has followed the resize. Measuring before that would check
        // the card against an outdated width.
        QTRY_VERIFY(dialog->isVisible() && dialog->width() == windowWidth);
        QCoreApplication::processEvents();
        QVERIFY(dialog);
        const QWidget* card = dialog->surface();
        QVERIFY(dialog->rect().contains(card->geometry()));
        QList<QRect> placed;
        for (const QString& text : buttons) {
            QAbstractButton* b = button(dialog, text);
            QVERIFY2(b && b->isVisible(), qPrintable(text));
            const QString detail = text + QStringLiteral(": width %1, needs %2, text %3")
                                              .arg(b->width())
                                              .arg(b->sizeHint().width())
                                              .arg(b->fontMetrics().horizontalAdvance(text));
            // Two separate demands: the button gets the width it asks for, padding included, and
            // it is wider than its bare text. The second would still catch a button whose own size
            // hint is too small for its text, which the first would let through.
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(detail));
            QVERIFY2(b->width() > b->fontMetrics().horizontalAdvance(text), qPrintable(detail));
            // Drawn inside the card, not cut at its edge, and clear of the other buttons.
            const QRect inCard(b->mapTo(card, QPoint(0, 0)), b->size());
            QVERIFY2(card->rect().contains(inCard), qPrintable(text));
            // Each button is compared with those placed before it, which covers every pair once.
            // Nothing is said about a row or a stack, so either arrangement passes as long as
            // nothing overlaps.
            for (const QRect& other : std::as_const(placed)) {
                QVERIFY2(!other.intersects(inCard), qPrintable(text));
            }
            placed << inCard;
        }
        dialog->finish();
    }

    void closingTheWindowEndsAnOpenDialogWithNo()
    {
        // The task is held outside the window and outlives it. Destroying the window presses no
        // button, yet the caller must still be resumed, and with false: an action waiting for a
        // yes must not go ahead because its window closed.
        auto task = Dialogs::confirm(m_window.get(), {.title = QStringLiteral("Leave?")});
        m_window.reset();
        // Routes and layers ended with the window deliver their results on the next turn.
        QCoreApplication::processEvents();
        QCOMPARE(QCoro::waitFor(task), false);
    }

    void bottomSheetHeights_data()
    {
        // The share is that of the window's height. Content of 5000 pixels is far more than the
        // window has, so it meets the 90 % cap, while the 65 % row has content of only 120 to show
        // that a fixed share ignores a small content.
        QTest::addColumn<bool>("fractional");
        QTest::addColumn<int>("contentHeight");
        QTest::addColumn<double>("expectedShare"); // < 0: content-sized
        QTest::newRow("content fits") << false << 120 << -1.0;
        QTest::newRow("content capped at 90 %") << false << 5000 << 0.9;
        QTest::newRow("65 % of the window") << true << 120 << 0.65;
    }
    void bottomSheetHeights()
    {
        QFETCH(bool, fractional);
        QFETCH(int, contentHeight);
        QFETCH(double, expectedShare);
        auto* sheet = new BottomSheet(m_window.get(), fractional ? BottomSheet::Height::share(0.65)
                                                                 : BottomSheet::Height::content());
        auto* content = new QWidget;
        content->setFixedHeight(contentHeight);
        sheet->setContent(content);
        sheet->open();
        const QRect s = sheet->surface()->geometry();
        // Both bottoms are QRect's, which are top + height - 1, so they can be compared directly:
        // the sheet has to end on the window's last row of pixels.
        QCOMPARE(s.bottom(), m_window->rect().bottom());
        if (expectedShare < 0) {
            // The sheet adds its handle and margins to the content, so the height is held to a
            // range, from 120 up to but not including 320 for this row. The upper bound catches a
            // sheet that takes a large share of the window for little content.
            QVERIFY(s.height() >= contentHeight && s.height() < contentHeight + 200);
        } else {
            // The share rarely comes out as a whole number of pixels, so rounding by one is
            // allowed: in a window 701 high, 65 % is 455.65, and both 455 and 456 pass.
            QVERIFY(qAbs(s.height() - m_window->height() * expectedShare) <= 1);
        }
        sheet->finish();
    }

    void bottomSheetFollowsContentWhileOpen()
    {
        const QPointer sheet = new BottomSheet(m_window.get());
        const QPointer content = new QWidget;
        content->setFixedHeight(100);
        sheet->setContent(content);
        auto task = sheet->exec();
        QVERIFY(sheet);
        const int before = sheet->surface()->height();
        QVERIFY(content);
        content->setFixedHeight(250);
        // Going from 100 to 250 adds 150, and the sheet has to grow by just that, whatever its
        // handle and margins take. The new height arrives through a posted layout request, so it
        // is polled for.
        QTRY_COMPARE(sheet->surface()->height(), before + 150);
        sheet->finish(QStringLiteral("picked"));
        QCOMPARE(QCoro::waitFor(task).toString(), QStringLiteral("picked"));
    }

    // A sheet sized by its content, once drawn, keeps its controls where they are while a strip
    // under its list comes and goes (a button for the rows chosen, a failure): the list gives
    // way, from its bottom.
    void bottomSheetKeepsItsTopWhileAStripComesAndGoes_data()
    {
        QTest::addColumn<int>("strip");
        QTest::newRow("a button") << 0;
        QTest::newRow("a failure of two lines") << 1;
    }
    void bottomSheetKeepsItsTopWhileAStripComesAndGoes()
    {
        QFETCH(int, strip);
        const QPointer sheet = new BottomSheet(m_window.get());
        QPointer<BottomSheet> open(sheet);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        const QPointer done = new QPushButton(QStringLiteral("Done"), content);
        layout->addWidget(done);
        const QPointer list = new QListWidget(content);
        // The low minimum and the stretch given below make the list the part that can shrink and
        // grow. With 20 rows it has more to show than it needs, so giving up height at its bottom
        // only hides rows behind scrolling.
        list->setMinimumHeight(60);
        for (int i = 0; i < 20; ++i) {
            list->addItem(QStringLiteral("Row %1").arg(i));
        }
        layout->addWidget(list, 1);
        const QPointer<QWidget> appears =
            strip == 0 ? static_cast<QWidget*>(new QPushButton(QStringLiteral("Clear"), content))
                       : new QLabel(QStringLiteral("Could not load.\nTry again."), content);
        // Hidden before the sheet opens, so the first measurement has no room for it; a layout
        // leaves out hidden widgets.
        appears->hide();
        layout->addWidget(appears);
        sheet->setContent(content);
        PaintCount painted(sheet->surface());
        sheet->open();
        // Positions are taken in the window's coordinates, so a sheet that moves up as it grows is
        // noticed. Within the sheet, the button would seem to stay where it is.
        const auto inWindow = [this](QWidget* w) { return w->mapTo(m_window.get(), QPoint(0, 0)); };
        QTRY_VERIFY(painted.count > 0);
        QVERIFY(done);
        const QPoint doneAt = inWindow(done);
        // The first row's place includes the list's scrolling, because visualItemRect is relative
        // to the viewport. A list that kept its frame in place but scrolled its rows would fail
        // the later comparison.
        const QPoint rowAt =
            inWindow(list->viewport()) + list->visualItemRect(list->item(0)).topLeft();
        QVERIFY(appears);
        appears->show();
        // Laid out, the sheet measured again too: the strip takes its place in the sheet.
        layOutAll();
        // A positive height alone would not do, as a widget can have a size and still lie beyond
        // the sheet's edge. The strip must be wholly inside the surface before positions are
        // compared.
        QTRY_VERIFY(appears->height() > 0 &&
                    sheet->surface()->rect().contains(
                        QRect(appears->mapTo(sheet->surface(), QPoint(0, 0)), appears->size())));
        QCOMPARE(inWindow(done), doneAt);
        QCOMPARE(inWindow(list->viewport()) + list->visualItemRect(list->item(0)).topLeft(), rowAt);
        const int heightWith = sheet->surface()->height();
        appears->hide();
        layOutAll();
        // A hidden widget keeps its last geometry, so the strip's old top still marks where it
        // began. The list reaching past it shows that it has taken the room back, while the
        // sheet's height stays as it was with the strip.
        QTRY_VERIFY(list->geometry().bottom() > appears->geometry().top());
        QCOMPARE(inWindow(done), doneAt);
        QCOMPARE(sheet->surface()->height(), heightWith);
        sheet->finish();
    }

    // A sheet that draws the page beneath once shows the same picture as one that paints the
    // page on every frame, after a change of a widget it keeps live: its text, or a move that
    // shifts what lies below it.
    void keptBackdropShowsTheLiveWidgetsChange_data()
    {
        QTest::addColumn<bool>("moves");
        QTest::newRow("new text") << false;
        QTest::newRow("moved") << true;
    }
    void keptBackdropShowsTheLiveWidgetsChange()
    {
        QFETCH(bool, moves);
        auto* page = new QWidget(m_window.get());
        page->setGeometry(m_window->rect());
        // The page paints its own background, so the pictures compared below depend on the page
        // and not on what the window has beneath it.
        page->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(page);
        const QPointer live = new QLabel(QStringLiteral("2 selected"), page);
        layout->addWidget(live);
        layout->addWidget(new QLabel(QStringLiteral("Beneath the count"), page));
        layout->addStretch(1);
        page->show();
        // Plays the same scene with and without a kept backdrop and returns the frame after the
        // change. The label's text and minimum height are put back at the end, so the second run
        // starts from the same page as the first; otherwise the two pictures would differ for that
        // reason alone. The sheet takes half the height, which leaves the labels at the page's top
        // in view.
        const auto window = [&](bool keep) {
            const QPointer sheet = new BottomSheet(m_window.get(), BottomSheet::Height::share(0.5));
            sheet->setContent(new QLabel(QStringLiteral("In the sheet")));
            if (keep) {
                sheet->keepBackdrop({live});
            }
            sheet->open();
            m_window->grab(); // the first frame, which draws the backdrop
            live->setText(QStringLiteral("3 selected"));
            if (moves) {
                live->setMinimumHeight(live->height() + 40);
            }
            // The new text or height only asks for a layout. Delivering the request before the
            // grab makes sure the frame shows the labels in their new places, not halfway through
            // the change.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QImage shown = m_window->grab().toImage();
            sheet->finish();
            live->setText(QStringLiteral("2 selected"));
            live->setMinimumHeight(0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return shown;
        };
        const QImage kept = window(true);
        const QImage painted = window(false);
        // Compares the pictures pixel by pixel, so even a leftover trace of "2 selected", or of
        // the lower label at its former place, fails.
        QVERIFY(kept == painted);
    }

    void draggingTheHandleDownDismisses()
    {
        const QPointer sheet = new BottomSheet(m_window.get());
        auto* content = new QWidget;
        content->setFixedHeight(200);
        sheet->setContent(content);
        auto task = sheet->exec();
        QVERIFY(sheet);
        // The handle is the first item in the surface's layout. The test relies on that order, so
        // placing anything above the handle makes it drag the wrong widget.
        QWidget* handle = sheet->surface()->layout()->itemAt(0)->widget();
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // The event is built by hand so that its two positions can differ: the global one is 200
        // pixels below the press, the one within the handle only 5. The left button is given as
        // held, which makes it a drag and not a hover.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 5)),
                         QPointF(handle->mapToGlobal(start + QPoint(0, 200))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, 200));
        QVERIFY(!QCoro::waitFor(task).isValid());
    }

    void pickerFiltersAndPicksOne()
    {
        PickerOptions options{.title = QStringLiteral("Select County"),
                              .items = {{QStringLiteral("1"), QStringLiteral("Adams")},
                                        {QStringLiteral("2"), QStringLiteral("Clark")},
                                        {QStringLiteral("3"), QStringLiteral("Lake Clarke")}},
                              .selectedKeys = {QStringLiteral("1")}};
        auto task = PickerSheet::pick(m_window.get(), options);
        auto* sheet = m_window->findChild<PickerSheet*>();
        QVERIFY(sheet);
        QCOMPARE(sheet->searchField()->placeholderText(), QStringLiteral("Search…"));
        // The blanks around the word and its capitals must not matter, and a match may lie
        // anywhere in the name: "  CLARK " leaves "Clark" and "Lake Clarke" and drops "Adams".
        QTest::keyClicks(sheet->searchField(), QStringLiteral("  CLARK "));
        QCOMPARE(sheet->visibleKeys(), (QStringList{QStringLiteral("2"), QStringLiteral("3")}));
        QVERIFY(!sheet->list()->item(0)->icon().isNull()); // the tick on the selected item
        sheet->searchField()->clear();
        QCOMPARE(sheet->visibleKeys().size(), 3);
        QListWidget* list = sheet->list();
        // With the search cleared all three rows are back, so row 2 is "Lake Clarke". In a picker
        // for one item the click itself ends it, and the result is the new key alone: "1",
        // selected at the start, is replaced.
        WidgetHelpers::click(list->viewport(), list->visualItemRect(list->item(2)).center());
        const auto picked = QCoro::waitFor(task);
        QVERIFY(picked.has_value());
        QCOMPARE(*picked, QStringList{QStringLiteral("3")});
    }

    // Ticks count as they are made: Done, Escape and a tap beside the sheet all end it with them.
    void pickerMultiSelectAndClose_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("done") << u"Done"_s;
        QTest::newRow("escape") << u"Escape"_s;
        QTest::newRow("a tap beside") << u"tap"_s;
    }
    void pickerMultiSelectAndClose()
    {
        QFETCH(QString, way);
        PickerOptions options{.title = QStringLiteral("Agencies"),
                              .items = {{QStringLiteral("a"), QStringLiteral("Fire")},
                                        {QStringLiteral("b"), QStringLiteral("EMS")},
                                        {QStringLiteral("c"), QStringLiteral("Police")}},
                              .selectedKeys = {QStringLiteral("c")},
                              .multiSelect = true};
        auto task = PickerSheet::pick(m_window.get(), options);
        auto* sheet = m_window->findChild<PickerSheet*>();
        QListWidget* list = sheet->list();
        WidgetHelpers::click(list->viewport(), list->visualItemRect(list->item(0)).center());
        // Here a click on a row only ticks it, so the task must still be pending; the picker is
        // ended by one of the three ways below.
        QVERIFY(!task.isReady());
        QVERIFY(!button(sheet, QStringLiteral("Close")));
        if (way == u"Done"_s) {
            button(sheet, QStringLiteral("Done"))->click();
        } else if (way == u"Escape"_s) {
            QTest::keyClick(list, Qt::Key_Escape);
        } else {
            QVERIFY(!sheet->surface()->geometry().contains(QPoint(3, 3)));
            WidgetHelpers::click(sheet, QPoint(3, 3));
        }
        const auto picked = QCoro::waitFor(task);
        QVERIFY(picked.has_value());
        // The item "c" was ticked from the start and "a" only afterwards, yet "a" comes first, so
        // the result does not follow the order of ticking.
        QCOMPARE(*picked, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    }

    void snackBarDurations_data()
    {
        // Zero stands for leaving the duration out of the call, so that the default itself is
        // tested; it is not passed on as a duration of zero.
        QTest::addColumn<int>("ms");
        QTest::newRow("default") << 0;
        QTest::newRow("custom") << 150;
    }
    void snackBarDurations()
    {
        QFETCH(int, ms);
        QPointer<SnackBar> bar = ms == 0 ? SnackBar::show(m_window.get(), QStringLiteral("Saved."))
                                         : SnackBar::show(m_window.get(), QStringLiteral("Saved."),
                                                          std::chrono::milliseconds(ms));
        QVERIFY(bar && bar->isVisible());
        QCOMPARE(bar->duration().count(), ms == 0 ? 3000 : ms);
        QCOMPARE(bar->text(), QStringLiteral("Saved."));
        QCOMPARE(bar->geometry().bottom() < m_window->height(), true);
        // Only the short duration is waited out. For the default it is enough that 3000 ms is
        // reported, which spares the test three seconds.
        if (ms > 0) {
            QTRY_VERIFY(bar.isNull());
        }
    }

    void newSnackBarReplacesTheShownOne()
    {
        QPointer<SnackBar> first = SnackBar::show(m_window.get(), QStringLiteral("one"));
        // No time is left between the two calls, so the first must make way long before its own
        // duration is over.
        QPointer<SnackBar> second = SnackBar::show(m_window.get(), QStringLiteral("two"));
        QTRY_VERIFY(first.isNull());
        QCOMPARE(SnackBar::current(m_window.get()), second.data());
    }

    // An outcome to act on stays until dismissed: a passing snack bar shows above it without
    // covering it and goes; its Dismiss button is named and answers the keyboard, as does
    // Escape while the keyboard is on it.
    void anOutcomeToActOnStaysUntilDismissed_data()
    {
        QTest::addColumn<int>("key"); // 0: a click
        QTest::newRow("click") << 0;
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void anOutcomeToActOnStaysUntilDismissed()
    {
        QFETCH(int, key);
        QPointer<SnackBar> outcome =
            SnackBar::show(m_window.get(), QStringLiteral("Incident #88 was not saved."),
                           SnackBar::untilDismissed);
        QPointer<SnackBar> passing = SnackBar::show(m_window.get(), QStringLiteral("Copied."),
                                                    std::chrono::milliseconds(150));
        QVERIFY(outcome && outcome->isVisible() && passing && passing->isVisible());
        QVERIFY(!outcome->geometry().intersects(passing->geometry()));
        QVERIFY(passing->geometry().bottom() < outcome->geometry().top());
        // While both are up, the passing message counts as the current one; once it has gone, the
        // lasting outcome does again. It was never replaced, only stood behind the newer one.
        QCOMPARE(SnackBar::current(m_window.get()), passing.data());
        QTRY_VERIFY(passing.isNull());
        QVERIFY(outcome && outcome->isVisible());
        QCOMPARE(SnackBar::current(m_window.get()), outcome.data());
        QAbstractButton* dismiss = button(outcome, QStringLiteral("Dismiss"));
        QVERIFY(dismiss && dismiss->isVisible());
        QCOMPARE(dismiss->accessibleName(), QStringLiteral("Dismiss"));
        QVERIFY(dismiss->focusPolicy() & Qt::TabFocus);
        // A second outcome stands above the first; neither replaces the other.
        QPointer<SnackBar> second = SnackBar::show(
            m_window.get(), QStringLiteral("Your message is back."), SnackBar::untilDismissed);
        QVERIFY(outcome && second && second->geometry().bottom() < outcome->geometry().top());
        // Taken while both outcomes are up and before the lower one is dismissed. The remaining
        // one has to end with its bottom at this very height.
        const int lowest = outcome->geometry().bottom();
        if (key == 0) {
            WidgetHelpers::click(dismiss);
        } else {
            // A widget gets the keyboard focus only in an active window, so the window is
            // activated first. Escape dismisses only while the focus is on the button, which makes
            // this order part of what is tested.
            m_window->activateWindow();
            dismiss->setFocus(Qt::TabFocusReason);
            QTest::keyClick(dismiss, Qt::Key(key));
        }
        QTRY_VERIFY(outcome.isNull());
        QVERIFY(second && second->isVisible());
        // What is left moves down into the freed place.
        QTRY_COMPARE(second->geometry().bottom(), lowest);
    }

    // The next outcome of an action takes the place of its last, passing or staying: the success
    // of a retry leaves no failure standing, and a second failure does not stand beside the
    // first. Another action's outcome stays; a screen that tells the outcome itself withdraws
    // the window's, and a banner that tells it does so by showing.
    void anOutcomeTakesThePlaceOfTheLastOfItsAction_data()
    {
        QTest::addColumn<bool>("firstStays");
        QTest::addColumn<int>("next"); // 0: told passing, 1: told to stay, 2: withdrawn,
                                       // 3: a banner of the action shows
        QTest::newRow("a failure, then its retry's success") << true << 0;
        QTest::newRow("a failure, then the same failure") << true << 1;
        QTest::newRow("a success, then a failure") << false << 1;
        QTest::newRow("a failure its screen tells itself") << true << 2;
        QTest::newRow("a failure a banner tells") << true << 3;
    }
    void anOutcomeTakesThePlaceOfTheLastOfItsAction()
    {
        QFETCH(bool, firstStays);
        QFETCH(int, next);
        // Gives either the marker for staying until dismissed or a long but finite duration. Long
        // matters for the row whose first message passes: it must go because it is replaced, not
        // because its time ran out.
        const auto lasting = [](bool stays) {
            return stays ? SnackBar::untilDismissed : SnackBar::longDuration;
        };
        // An outcome of another action, told first and lasting. It must be there at the end in
        // every row, which shows that replacing goes by the action's name and not by what happens
        // to be showing.
        QPointer<SnackBar> other =
            SnackBar::tell(m_window.get(), QStringLiteral("chat send 7"),
                           QStringLiteral("Send failed: Room is closed"), SnackBar::untilDismissed);
        QPointer<SnackBar> first = SnackBar::tell(
            m_window.get(), QStringLiteral("draft"),
            QStringLiteral("Unable to save draft: Database unavailable"), lasting(firstStays));
        QVERIFY(first && first->isVisible() && other && other->isVisible());
        QPointer<SnackBar> second;
        std::unique_ptr<Banner> banner;
        if (next <= 1) {
            second = SnackBar::tell(m_window.get(), QStringLiteral("draft"),
                                    next == 0 ? QStringLiteral("Draft saved.")
                                              : QStringLiteral("Unable to save draft: Timeout"),
                                    lasting(next == 1));
            QVERIFY(second && second->isVisible());
        } else if (next == 2) {
            SnackBar::withdraw(m_window.get(), QStringLiteral("draft"));
        } else {
            // The banner is both owned here and a child of the window. That is sound because this
            // pointer is destroyed when the test returns, before cleanup destroys the window, and
            // a QObject leaves its parent as it is deleted.
            banner = std::make_unique<Banner>(Banner::Kind::Error, QString(), m_window.get());
            banner->setOutcomeOf(QStringLiteral("draft"));
            // Naming the action while the banner is hidden must not withdraw the message, or the
            // user would be told by neither. Only showing the banner does so.
            banner->hide();
            QVERIFY(first && first->isVisible());
            banner->setText(QStringLiteral("Unable to save draft: Database unavailable"));
            banner->show();
        }
        QTRY_VERIFY(first.isNull());
        QVERIFY(other && other->isVisible());
        // The list is compared in order, the older outcome first. In the rows that withdraw or use
        // a banner there is no second message, so only the other action's outcome is expected.
        QList<SnackBar*> expected{other.data()};
        if (second) {
            expected.append(second.data());
        }
        QCOMPARE(SnackBar::showing(m_window.get()), expected);
    }

    // An outcome to act on is about the screen that told it while the user was on it: another
    // page in its place hides it, the screen back shows it again, and it goes with the screen.
    // One told from a screen the user is not on is told wherever the user is.
    void anOutcomeToActOnStaysWithItsScreen()
    {
        const QPointer pages = new QStackedWidget(m_window.get());
        pages->setGeometry(m_window->rect());
        QPointer<Screen> form = new Screen;
        QPointer<Screen> list = new Screen;
        // The stack becomes the parent of both screens and shows one at a time, so changing the
        // current widget hides the one and shows the other, as navigation does.
        pages->addWidget(form);
        pages->addWidget(list);
        pages->show();
        pages->setCurrentWidget(form);
        QPointer<SnackBar> failure =
            SnackBar::show(form, QStringLiteral("Unable to save draft: Database unavailable"),
                           SnackBar::untilDismissed);
        QVERIFY(failure && failure->isVisible());

        pages->setCurrentWidget(list);
        QTRY_VERIFY(failure && !failure->isVisible());
        // The failure still exists at this point but is hidden, and a hidden message does not
        // count as showing.
        QVERIFY(SnackBar::showing(m_window.get()).isEmpty());
        // Told by the form while the user is on the list: it is shown there.
        QPointer<SnackBar> late =
            SnackBar::show(form, QStringLiteral("Submit error: Timeout"), SnackBar::untilDismissed);
        QVERIFY(late && late->isVisible());

        QVERIFY(pages);
        pages->setCurrentWidget(form);
        QTRY_VERIFY(failure && failure->isVisible());
        QVERIFY(late && late->isVisible());
        QVERIFY(!failure->geometry().intersects(late->geometry()));

        // The two messages part here although the form told both: the first was told while the
        // form was in front and ends with it; the second was told while the user was elsewhere and
        // is not tied to the form.
        form->dispose();
        QTRY_VERIFY(failure.isNull());
        QVERIFY(late && late->isVisible());
    }

    // A message never lands on what the pointer is on: with the pointer on a button where the
    // message would stand, it takes the other edge, and one already showing stays where it is.
    void aMessageStandsAsideFromThePointer_data()
    {
        QTest::addColumn<int>("kind"); // 0: a passing snack bar, 1: one to dismiss, 2: a toast
        QTest::addColumn<bool>("pointerAtTop");
        QTest::newRow("snack bar, pointer at the bottom") << 0 << false;
        QTest::newRow("outcome to dismiss, pointer at the bottom") << 1 << false;
        QTest::newRow("toast, pointer at the bottom") << 2 << false;
        QTest::newRow("snack bar, pointer at the top") << 0 << true;
        QTest::newRow("outcome to dismiss, pointer at the top") << 1 << true;
        QTest::newRow("toast, pointer at the top") << 2 << true;
    }
    void aMessageStandsAsideFromThePointer()
    {
        QFETCH(int, kind);
        QFETCH(bool, pointerAtTop);
        m_window->resize(600, 400);
        auto* send = new QPushButton(QStringLiteral("Send"), m_window.get());
        // At the bottom, where the message would stand: a toast floats a little higher.
        send->setGeometry(250, pointerAtTop ? 20 : (kind == 2 ? 300 : 330), 100, 36);
        send->show();
        const QPoint pointer = send->geometry().center();
        // Has to come before the message is shown, as its place is chosen with regard to the
        // pointer. For the button at y 330 the pointer is at (299, 347) in the window.
        QCursor::setPos(m_window->mapToGlobal(pointer));
        QWidget* message = nullptr;
        if (kind == 2) {
            message = Toast::show(m_window.get(), QStringLiteral("Copied"));
        } else {
            message =
                SnackBar::show(m_window.get(), QStringLiteral("Incident #88 was not saved."),
                               kind == 1 ? SnackBar::untilDismissed : SnackBar::defaultDuration);
        }
        QVERIFY(message && message->isVisible());
        QVERIFY2(!message->geometry().intersects(send->geometry()),
                 qPrintable(QStringLiteral("the message at y %1..%2 covers Send at y %3..%4")
                                .arg(message->geometry().top())
                                .arg(message->geometry().bottom())
                                .arg(send->geometry().top())
                                .arg(send->geometry().bottom())));
        // Beyond the rectangles not meeting, the button must still be what a click at the pointer
        // reaches, so nothing invisible may lie over it either.
        QCOMPARE(m_window->childAt(pointer), send);
        if (kind != 1) {
            return;
        }
        // The pointer goes on to the outcome's Dismiss; the next one joins it without moving it
        // or covering the pointer.
        const QRect first = message->geometry();
        // The pointer now rests on the first message itself. The next one has to find a place
        // beside it: it may neither push the first away from under the pointer nor be laid over
        // it.
        QCursor::setPos(m_window->mapToGlobal(first.center()));
        QPointer<SnackBar> next =
            SnackBar::show(m_window.get(), QStringLiteral("Copied."), SnackBar::untilDismissed);
        QVERIFY(next && !next->geometry().intersects(first));
        QVERIFY(!next->geometry().contains(first.center()));
        QCOMPARE(message->geometry(), first);
    }

    void snackBarActionRunsAndDismisses()
    {
        int pressed = 0;
        QPointer<SnackBar> bar =
            SnackBar::show(m_window.get(), QStringLiteral("Deleted."), SnackBar::defaultDuration,
                           {QStringLiteral("Undo"), [&pressed]() { ++pressed; }});
        bar->actionButton()->click();
        // The action runs within the click, so it is counted before the event loop turns; the
        // snack bar goes afterwards, well within its own duration.
        QCOMPARE(pressed, 1);
        QTRY_VERIFY(bar.isNull());
    }

    void noContextShowsNothing()
    {
        // A caller may have lost its window by the time it has something to tell. Null is accepted
        // and gives a null pointer back, so callers have to test the result before using it.
        QVERIFY(SnackBar::show(nullptr, QStringLiteral("x")).isNull());
        QVERIFY(Toast::show(nullptr, QStringLiteral("x")).isNull());
    }

    void toastGoesAwayAndTakesNoClicks()
    {
        QPointer<Toast> toast =
            Toast::show(m_window.get(), QStringLiteral("Copied"), std::chrono::milliseconds(100));
        // With this attribute Qt passes mouse events to the widget beneath, so a toast over a
        // button does not block it.
        QVERIFY(toast->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(toast->text(), QStringLiteral("Copied"));
        QTRY_VERIFY(toast.isNull());
    }
};

// Makes the application object, runs the tests in the order they are declared and returns the
// number of failures. The generated include after it is needed because a class with Q_OBJECT is
// defined in a source file and not in a header.
QTEST_MAIN(TestOverlays)
#include "test_overlays.moc"
