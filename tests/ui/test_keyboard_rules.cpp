// The keyboard as a keyboard-only user works the kit: Return and Enter press the focused button,
// a layer gives the focus back to the control that opened it, and a control disabled while its
// work runs has the focus again once it is usable. Keys are real key events on the focused
// widget; what is checked is what was pressed and where the focus is.
#include "support/key_helpers.h"
#include "support/widget_helpers.h"
#include "ui/bottom_sheet.h"
#include "ui/chip.h"
#include "ui/dialogs.h"
#include "ui/kit_accessibility.h"
#include "ui/picker_sheet.h"
#include "ui/progress_button.h"
#include "ui/screen.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    KeyHelpers::press(key, modifiers);
}

} // namespace

class TestKeyboardRules : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    QVBoxLayout* m_column = nullptr;

    template <typename T> T* add(T* widget)
    {
        m_column->addWidget(widget);
        widget->show();
        return widget;
    }

private Q_SLOTS:
    void initTestCase() { KitAccessibility::install(); }
    void init()
    {
        m_window.reset(WidgetHelpers::makeWindow());
        m_column = new QVBoxLayout(m_window.get());
        QVERIFY(KeyHelpers::activate(m_window.get()));
    }
    void cleanup()
    {
        m_window.reset();
        QCoreApplication::processEvents();
    }

    void returnPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int keypad = int(Qt::KeypadModifier);
        for (const QString& kind : {u"push"_s, u"tool"_s, u"chip"_s, u"row with labels"_s}) {
            QTest::addRow("%s, Return", qPrintable(kind)) << kind << int(Qt::Key_Return) << 0;
            QTest::addRow("%s, Enter", qPrintable(kind)) << kind << int(Qt::Key_Enter) << keypad;
        }
    }
    void returnPressesTheFocusedButton()
    {
        QFETCH(QString, kind);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        auto* field = add(new QLineEdit);
        QPointer<QAbstractButton> target = nullptr;
        if (kind == u"push"_s) {
            target = new QPushButton(u"Send"_s);
        } else if (kind == u"tool"_s) {
            auto* tool = new QToolButton;
            tool->setText(u"Back"_s);
            tool->setFocusPolicy(Qt::StrongFocus);
            target = tool;
        } else if (kind == u"chip"_s) {
            target = new Chip(u"Fire"_s);
        } else {
            // A card-like button with texts laid out in it, as the More page's rows.
            auto* row = new QPushButton;
            auto* line = new QHBoxLayout(row);
            line->addWidget(new QLabel(u"Settings"_s));
            target = row;
        }
        add(target.data());
        QSignalSpy clicked(target, &QAbstractButton::clicked);
        field->setFocus(Qt::OtherFocusReason);
        QVERIFY(KeyHelpers::tabInto(target));
        pressKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(clicked.size(), 1);
        QVERIFY(target);
        QCOMPARE(QApplication::focusWidget(), target);
    }

    // A text field keeps its own Return; a button that is a default button presses once.
    void returnKeepsItsMeaningElsewhere()
    {
        auto* field = add(new QLineEdit);
        const QPointer notes = add(new QPlainTextEdit);
        auto* send = add(new QPushButton(u"Send"_s));
        const QPointer fallback = add(new QPushButton(u"OK"_s));
        fallback->setAutoDefault(true);
        QSignalSpy returned(field, &QLineEdit::returnPressed);
        QSignalSpy sent(send, &QAbstractButton::clicked);
        QSignalSpy confirmed(fallback, &QAbstractButton::clicked);

        field->setFocus(Qt::OtherFocusReason);
        pressKey(Qt::Key_Return);
        QCOMPARE(returned.size(), 1);
        QVERIFY(notes);
        notes->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(notes, u"one"_s);
        pressKey(Qt::Key_Return);
        QTest::keyClicks(notes, u"two"_s);
        QCOMPARE(notes->toPlainText(), u"one\ntwo"_s);
        QVERIFY(fallback);
        fallback->setFocus(Qt::OtherFocusReason);
        pressKey(Qt::Key_Return);
        QCOMPARE(confirmed.size(), 1);
        QCOMPARE(sent.size(), 0);
    }

    // Held down, Return sends once, not once per repeat.
    void heldReturnPressesOnce()
    {
        auto* send = add(new QPushButton(u"Send"_s));
        QSignalSpy sent(send, &QAbstractButton::clicked);
        send->setFocus(Qt::OtherFocusReason);
        QKeyEvent first(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_s);
        QApplication::sendEvent(send, &first);
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_s, true);
            QApplication::sendEvent(send, &repeat);
        }
        QCOMPARE(sent.size(), 1);
    }

    // The focused button of a dialog is the one Return presses, not its first or primary one.
    void returnInADialogPressesTheFocusedButton()
    {
        const QPointer opener = add(new QPushButton(u"Delete"_s));
        opener->setFocus(Qt::OtherFocusReason);
        auto answer = Dialogs::confirm(m_window.get(),
                                       {.title = u"Delete user?"_s, .confirmText = u"Delete"_s});
        auto* dialog = m_window->findChild<Dialog*>();
        QVERIFY(dialog);
        QAbstractButton* confirm = WidgetHelpers::button(dialog, u"Delete"_s);
        QVERIFY(confirm);
        QVERIFY(KeyHelpers::tabInto(confirm));
        pressKey(Qt::Key_Return);
        QTRY_VERIFY(answer.isReady());
        QVERIFY(QCoro::waitFor(answer));
        // And the focus is back where the dialog was opened from.
        QTRY_COMPARE(QApplication::focusWidget(), opener);
    }

    // Whichever way a sheet closes, the control that opened it has the focus again, also when the
    // screen cleared the focus before opening it.
    void closedSheetGivesTheFocusBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("clearedFirst");
        for (const bool cleared : {false, true}) {
            const char* c = cleared ? "focus cleared first" : "focus kept";
            QTest::addRow("pick, %s", c) << u"pick"_s << cleared;
            QTest::addRow("Done, %s", c) << u"done"_s << cleared;
            QTest::addRow("Escape, %s", c) << u"escape"_s << cleared;
            QTest::addRow("plain sheet's Escape, %s", c) << u"sheet"_s << cleared;
        }
    }
    void closedSheetGivesTheFocusBack()
    {
        QFETCH(QString, how);
        QFETCH(bool, clearedFirst);
        add(new QLineEdit);
        const QPointer opener = add(new QPushButton(u"Select incident type…"_s));
        add(new QPushButton(u"Reset"_s));
        QVERIFY(KeyHelpers::tabInto(opener));
        if (clearedFirst) {
            opener->clearFocus();
            QVERIFY(!QApplication::focusWidget());
        }
        if (how == u"sheet"_s) {
            QPointer sheet = new BottomSheet(m_window.get());
            auto* content = new QWidget;
            auto* line = new QVBoxLayout(content);
            line->addWidget(new QPushButton(u"Fire"_s));
            sheet->setContent(content);
            auto shown = sheet->exec();
            QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
            pressKey(Qt::Key_Escape);
            QTRY_VERIFY(shown.isReady());
        } else {
            PickerOptions options{.title = u"Incident Type"_s,
                                  .items = {{u"1"_s, u"Brush Fire"_s}, {u"2"_s, u"Crash"_s}},
                                  .multiSelect = how == u"done"_s};
            auto picked = PickerSheet::pick(m_window.get(), options);
            const QPointer sheet = m_window->findChild<PickerSheet*>();
            QVERIFY(sheet);
            QVERIFY(sheet->isAncestorOf(QApplication::focusWidget()));
            if (how == u"escape"_s) {
                pressKey(Qt::Key_Escape);
            } else {
                sheet->list()->setFocus(Qt::TabFocusReason);
                sheet->list()->setCurrentRow(0);
                pressKey(Qt::Key_Return);
                if (how == u"done"_s) {
                    QAbstractButton* done = WidgetHelpers::button(sheet, u"Done"_s);
                    QVERIFY(KeyHelpers::tabInto(done));
                    pressKey(Qt::Key_Space);
                }
            }
            QTRY_VERIFY(picked.isReady());
            const auto chosen = QCoro::waitFor(picked);
            QCOMPARE(chosen.has_value(), how != u"escape"_s);
        }
        QTRY_COMPARE(QApplication::focusWidget(), opener);
    }

    // A save disables its button and the ones beside it while it runs: the focus comes back to the
    // button pressed once it is usable again, unless the user has put it elsewhere meanwhile.
    void disabledWhileWorkingGetsTheFocusBack_data()
    {
        QTest::addColumn<bool>("userMoved");
        QTest::newRow("left alone") << false;
        QTest::newRow("user moved on") << true;
    }
    void disabledWhileWorkingGetsTheFocusBack()
    {
        QFETCH(bool, userMoved);
        const QPointer field = add(new QLineEdit);
        const QPointer save = add(new QPushButton(u"Save Draft"_s));
        const QPointer reset = add(new QPushButton(u"Reset"_s));
        add(new QPushButton(u"Use GPS"_s));
        QObject::connect(save, &QPushButton::clicked, save, [save, reset] {
            save->setEnabled(false);
            reset->setEnabled(false);
        });
        QVERIFY(KeyHelpers::tabInto(save));
        pressKey(Qt::Key_Space);
        QVERIFY(!save->isEnabled());
        if (userMoved) {
            QVERIFY(KeyHelpers::tabInto(field));
        }
        save->setEnabled(true);
        QVERIFY(reset);
        reset->setEnabled(true);
        QCOMPARE(QApplication::focusWidget(), userMoved ? static_cast<QWidget*>(field) : save);
    }

    // A screen's form in a pane taller than its view: a note field, the button that sends it and
    // a control after them. The focused control goes dim or away while the user works on the
    // page; the press that follows must still move the focus, or every key is lost.
    void tabLeavesADimControl_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QString>("lands");
        QTest::newRow("disabled, Tab") << u"disable"_s << true << u"after"_s;
        QTest::newRow("disabled, Shift+Tab") << u"disable"_s << false << u"note"_s;
        QTest::newRow("hidden, Tab") << u"hide"_s << true << u"after"_s;
        QTest::newRow("disabled then hidden, Tab") << u"disable and hide"_s << true << u"after"_s;
        QTest::newRow("disabled then hidden, Shift+Tab")
            << u"disable and hide"_s << false << u"note"_s;
    }
    void tabLeavesADimControl()
    {
        QFETCH(QString, how);
        QFETCH(bool, forward);
        QFETCH(QString, lands);
        auto* screen = add(new Screen);
        const QPointer pane = new QScrollArea;
        pane->setWidgetResizable(true);
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        const QPointer note = new QLineEdit;
        const QPointer send = new QPushButton(u"Send"_s);
        const QPointer after = new QPushButton(u"Refresh"_s);
        column->addSpacing(500);
        column->addWidget(note);
        column->addWidget(send);
        column->addWidget(after);
        column->addSpacing(500);
        pane->setWidget(form);
        screen->setBody(pane);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(send);
        QVERIFY(KeyHelpers::tabInto(send));
        QTRY_VERIFY(!send->visibleRegion().isEmpty());
        QVERIFY(pane);
        const int scrolled = pane->verticalScrollBar()->value();

        if (how.contains(u"disable"_s)) {
            send->setEnabled(false);
            // Kept where the user left it, the page with it: nothing scrolls under the pointer.
            QCOMPARE(QApplication::focusWidget(), send);
            QTRY_COMPARE(pane->verticalScrollBar()->value(), scrolled);
        }
        if (how.contains(u"hide"_s)) {
            send->hide();
        }
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        if (focused != send) {
            // Qt moved the focus on as the control went: Tab goes on from there.
            QCOMPARE(focused, after);
            QTest::keyClick(focused, forward ? Qt::Key_Tab : Qt::Key_Backtab);
            QTRY_VERIFY(QApplication::focusWidget() != after);
            return;
        }
        QTest::keyClick(send, forward ? Qt::Key_Tab : Qt::Key_Backtab);
        QTRY_COMPARE(QApplication::focusWidget(),
                     lands == u"note"_s ? static_cast<QWidget*>(note) : after);
    }

    // A sending button whose answer leaves it unavailable (the field it sent is empty now) hands
    // the focus to the field, ready for the next words, whether the page dims it before or after
    // the button stops being busy; typing there does not pull the focus back to the button when
    // it becomes available again.
    void aSendingButtonLeftDimHandsTheFocusToItsField_data()
    {
        QTest::addColumn<bool>("dimmedWhileBusy");
        QTest::newRow("dimmed while busy") << true;
        QTest::newRow("dimmed once idle") << false;
    }
    void aSendingButtonLeftDimHandsTheFocusToItsField()
    {
        QFETCH(bool, dimmedWhileBusy);
        auto* screen = add(new Screen);
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        const QPointer update = new QPlainTextEdit;
        update->setTabChangesFocus(true);
        const QPointer post = new ProgressButton(u"Post Update"_s);
        auto* after = new QPushButton(u"Open Chat"_s);
        column->addWidget(update);
        column->addWidget(post);
        column->addWidget(after);
        screen->setBody(form);
        QObject::connect(update, &QPlainTextEdit::textChanged, post,
                         [update, post] { post->setEnabled(!update->toPlainText().isEmpty()); });
        QObject::connect(post, &QPushButton::clicked, post, [post] { post->setBusy(true); });
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(update);
        update->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(update, u"Fire knocked down"_s);
        QVERIFY(post);
        QVERIFY(KeyHelpers::tabInto(post));
        pressKey(Qt::Key_Return);
        QVERIFY(post->isBusy());
        QCOMPARE(QApplication::focusWidget(), post);

        // The answer: the update is saved, its field emptied.
        if (dimmedWhileBusy) {
            update->clear();
            post->setBusy(false);
        } else {
            post->setBusy(false);
            update->clear();
        }
        QTRY_COMPARE(QApplication::focusWidget(), update);
        QTest::keyClicks(update, u"Units clearing"_s);
        QTRY_VERIFY(post->isEnabled());
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), update);
        QCOMPARE(update->toPlainText(), u"Units clearing"_s);
    }

    void aWheelOverAChoiceScrollsTheForm_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("combo box") << u"combo"_s;
        QTest::newRow("spin box") << u"spin"_s;
        QTest::newRow("slider") << u"slider"_s;
    }
    // A form taller than its view, scrolled with the wheel: the choice the scrolling brings under
    // the pointer keeps its value and the form goes on scrolling; once the user has given the
    // choice the focus, the wheel is the choice's own.
    void aWheelOverAChoiceScrollsTheForm()
    {
        QFETCH(QString, kind);
        const QPointer area = add(new QScrollArea);
        area->setFixedHeight(200);
        area->setWidgetResizable(true);
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        const QPointer before = new QLineEdit;
        column->addWidget(before);
        column->addSpacing(300);
        QPointer<QWidget> choice = nullptr;
        std::function<int()> value;
        if (kind == u"combo"_s) {
            auto* combo = new QComboBox;
            combo->addItems({u"1 - Subscriber"_s, u"2 - Dispatcher"_s, u"5 - Administrator"_s});
            value = [combo] { return combo->currentIndex(); };
            choice = combo;
        } else if (kind == u"spin"_s) {
            auto* spin = new QSpinBox;
            spin->setRange(0, 10);
            spin->setValue(5);
            value = [spin] { return spin->value(); };
            choice = spin;
        } else {
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setRange(0, 10);
            slider->setValue(5);
            value = [slider] { return slider->value(); };
            choice = slider;
        }
        column->addWidget(choice);
        column->addSpacing(600);
        area->setWidget(form);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(before);
        before->setFocus(Qt::OtherFocusReason);
        QVERIFY(area);
        QVERIFY(choice);
        area->ensureWidgetVisible(choice);
        QCoreApplication::processEvents();
        QScrollBar* bar = area->verticalScrollBar();
        const int scrolled = bar->value();
        const int chosen = value();

        auto turn = [&] {
            const QPoint at = choice->rect().center();
            QWheelEvent down(at, choice->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(choice, &down);
        };
        turn();
        QCOMPARE(value(), chosen);
        QVERIFY2(bar->value() > scrolled, qPrintable(u"the form stayed at %1"_s.arg(bar->value())));
        QCOMPARE(QApplication::focusWidget(), before);

        choice->setFocus(Qt::TabFocusReason);
        turn();
        QVERIFY(value() != chosen);
    }
};

QTEST_MAIN(TestKeyboardRules)
#include "test_keyboard_rules.moc"
