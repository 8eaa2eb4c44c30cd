// A form's watch before something else takes the form's place (another record, a new one, the
// record read again): what reads as changed, the question asked then, and the letters typed as
// it opens.
#include "support/key_helpers.h"
#include "support/widget_helpers.h"
#include "ui/dialogs.h"
#include "ui/form_watch.h"
#include "ui/screen.h"
#include "ui/switch.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QCursor>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// A page that keeps its edits on the way out (a preference page saves them): Back never asks.
class KeepsEditsOnLeave : public Screen {
public:
    using Screen::Screen;
    QCoro::Task<bool> onWillPop() override { co_return true; }
};
} // namespace

class TestFormWatch : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    Dialog* question() const { return m_window->findChild<Dialog*>(); }

private Q_SLOTS:
    void init() { m_window.reset(WidgetHelpers::makeWindow()); }
    void cleanup()
    {
        QCursor::setPos(QPoint(-4000, -4000));
        m_window.reset();
        QCoreApplication::processEvents();
    }

    // While the form differs from what it was loaded with (words typed, a switch flipped, a
    // choice made, a value picked) it gives way only after a question naming its work as Back's
    // does and what would take its place, answered by that action, not by "Leave": Stay keeps it
    // whole, the action lets it go. A page that keeps its edits when left asks all the same:
    // they do not go with another record. A form as loaded gives way at once.
    void mayReplaceAsksAsBackDoes_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("keepsEditsOnLeave");
        QTest::addColumn<bool>("leave");
        QTest::newRow("nothing changed") << u"nothing"_s << false << false;
        QTest::newRow("typed and taken out") << u"typed back"_s << false << false;
        QTest::newRow("words typed, Stay") << u"text"_s << false << false;
        QTest::newRow("words typed, Leave") << u"text"_s << false << true;
        QTest::newRow("a switch flipped, Stay") << u"switch"_s << false << false;
        QTest::newRow("a choice made, Leave") << u"choice"_s << false << true;
        QTest::newRow("a value picked, Stay") << u"value"_s << false << false;
        QTest::newRow("a page that keeps its edits on leaving, Stay") << u"text"_s << true << false;
    }
    void mayReplaceAsksAsBackDoes()
    {
        QFETCH(QString, change);
        QFETCH(bool, keepsEditsOnLeave);
        QFETCH(bool, leave);
        auto* screen =
            keepsEditsOnLeave ? new KeepsEditsOnLeave(m_window.get()) : new Screen(m_window.get());
        screen->setGeometry(m_window->rect());
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        const QPointer name = new QLineEdit(u"Kim Ray"_s, body);
        const QPointer flip = new Switch(body);
        const QPointer level = new QComboBox(body);
        level->addItems({u"1 — Subscriber"_s, u"2 — Dispatcher"_s});
        column->addWidget(name);
        column->addWidget(flip);
        column->addWidget(level);
        screen->setBody(body);
        screen->show();
        QString picked = u"ALL"_s;
        const QPointer form = new FormWatch(screen, u"Your changes to kim are not saved."_s);
        form->watch(body);
        form->watchValue([&picked] { return QVariant(picked); });

        if (change == u"text"_s || change == u"typed back"_s) {
            name->setFocus();
            name->end(false);
            QTest::keyClicks(name, u" Jr"_s);
            if (change == u"typed back"_s) {
                for (int i = 0; i < 3; ++i) {
                    QTest::keyClick(name, Qt::Key_Backspace);
                }
            }
        } else if (change == u"switch"_s) {
            flip->setFocus();
            QTest::keyClick(flip, Qt::Key_Space);
        } else if (change == u"choice"_s) {
            level->setFocus();
            QTest::keyClick(level, Qt::Key_Down);
        } else if (change == u"value"_s) {
            picked = u"Fire"_s;
            form->recheck();
        }
        const QString nameShown = name->text();
        const bool flipShown = flip->isChecked();
        const int levelShown = level->currentIndex();

        auto task = form->mayReplace(u"Load Draft #7 over work not saved?"_s, u"Load Draft #7"_s);
        if (change == u"nothing"_s || change == u"typed back"_s) {
            QVERIFY(task.isReady());
            QVERIFY(QCoro::waitFor(task));
            QVERIFY(!question());
            return;
        }
        QTRY_VERIFY(question());
        const QString asked = WidgetHelpers::labelTexts(question()).join(u'\n');
        QVERIFY2(asked.contains(u"Load Draft #7 over work not saved?"_s) &&
                     asked.contains(u"Your changes to kim are not saved."_s) &&
                     asked.contains(u"Load Draft #7 now loses it; staying keeps it."_s) &&
                     !asked.contains(u"Leave"_s),
                 qPrintable(asked));
        QVERIFY(!WidgetHelpers::button(question(), u"Leave"_s));
        QVERIFY(!task.isReady());
        if (leave) {
            WidgetHelpers::click(WidgetHelpers::button(question(), u"Load Draft #7"_s));
        } else {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused && question()->isAncestorOf(focused) ? focused : question(),
                            Qt::Key_Escape);
        }
        QCOMPARE(QCoro::waitFor(task), leave);
        QTRY_VERIFY(!question());
        // Answering changes nothing: the one asking replaces the form, or keeps it.
        QCOMPARE(name->text(), nameShown);
        QVERIFY(flip);
        QCOMPARE(flip->isChecked(), flipShown);
        QVERIFY(level);
        QCOMPARE(level->currentIndex(), levelShown);
        QVERIFY(form);
        QCOMPARE(form->isChanged(), true);
    }

    // The question opens by itself while the user types (a draft arriving): the letters already
    // on their way when it opens, before it is drawn, were typed at the field and land there;
    // those typed once it shows are the question's, which takes no words, and the form keeps
    // them out. A Backspace on its way goes with the letters; Stay still answers. A question
    // asked at a press (Refresh) has every key typed after it.
    void lettersTypedAsTheQuestionOpensStayInTheField_data()
    {
        QTest::addColumn<bool>("byItself");
        QTest::addColumn<QString>("kept");
        QTest::newRow("a draft arriving") << true << u"Smoke from the attic"_s;
        QTest::newRow("Refresh pressed") << false << u"Smoke from the "_s;
    }
    void lettersTypedAsTheQuestionOpensStayInTheField()
    {
        QFETCH(bool, byItself);
        QFETCH(QString, kept);
        auto* screen = new Screen(m_window.get());
        screen->setGeometry(m_window->rect());
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        const QPointer details = new QLineEdit(u"Smoke"_s, body);
        column->addWidget(details);
        screen->setBody(body);
        screen->show();
        const QPointer form = new FormWatch(screen, u"The incident you typed is not submitted."_s);
        form->watch(body);
        details->setFocus();
        details->end(false);
        QTest::keyClicks(details, u" from the "_s);
        QTRY_COMPARE(QApplication::focusWidget(), details.data());

        QVERIFY(form);
        auto task = byItself ? form->mayReplace(u"Load Draft #7 over work not saved?"_s,
                                                u"Load Draft #7"_s, true)
                             : form->mayReplace(u"Refresh with work not saved?"_s, u"Refresh"_s);
        QPointer<Dialog> asked = question();
        QVERIFY(asked);
        // Its first frame, which the keys wait for.
        struct FrameWatch : QObject {
            bool drawn = false;
            bool eventFilter(QObject*, QEvent* event) override
            {
                drawn = drawn || event->type() == QEvent::Paint;
                return false;
            }
        } frames;
        asked->installEventFilter(&frames);
        QWindow* keyboard = m_window->windowHandle();
        KeyHelpers::arriving(keyboard, {Qt::Key_A, Qt::Key_T, Qt::Key_T, Qt::Key_Backspace,
                                        Qt::Key_T, Qt::Key_I, Qt::Key_C});
        QVERIFY(!frames.drawn);
        QVERIFY(details);
        QCOMPARE(details->text(), kept);

        QTRY_VERIFY(frames.drawn);
        QTRY_VERIFY(asked && asked->isAncestorOf(QApplication::focusWidget()));
        KeyHelpers::arriving(keyboard, {Qt::Key_S, Qt::Key_X, Qt::Key_Backspace});
        QCoreApplication::processEvents();
        QVERIFY(details);
        QCOMPARE(details->text(), kept);
        QVERIFY(asked && asked->isVisible());
        QVERIFY(!task.isReady());

        KeyHelpers::arriving(keyboard, {Qt::Key_Escape});
        QCOMPARE(QCoro::waitFor(task), false);
        QTRY_VERIFY(!question());
        QVERIFY(details);
        QCOMPARE(details->text(), kept);
        QTRY_COMPARE(QApplication::focusWidget(), details.data());
        QVERIFY(details);
    }
};

QTEST_MAIN(TestFormWatch)
#include "test_form_watch.moc"
