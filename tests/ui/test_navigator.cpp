#include "support/manual_scheduler.h"
#include "support/widget_helpers.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/press_guard.h"
#include "ui/screen.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A page that opens another and writes the answer into itself, as screens do.
class OpenerPage : public Screen {
public:
    QString answer;
    int resumed = 0;
    // Resumptions that found the page alive but already removed from the navigator.
    static inline int resumedWhileRemoved = 0;

    QCoro::Task<void> openChild(Screen* child)
    {
        QPointer<OpenerPage> self(this);
        const QVariant result = co_await navigator()->push(child);
        if (!self) {
            co_return;
        }
        if (!self->isShown()) {
            ++resumedWhileRemoved;
        }
        ++resumed;
        answer = result.isValid() ? result.toString() : QStringLiteral("<none>");
    }
};

class GuardedPage : public Screen {
public:
    bool allowLeave = false;
    int asked = 0;
    QCoro::Task<bool> onWillPop() override
    {
        ++asked;
        co_return allowLeave;
    }
};

QVariant awaitTask(QCoro::Task<QVariant>& task)
{
    return QCoro::waitFor(task);
}

// The presses (double-click presses included) a widget receives.
class PressCounter : public QObject {
public:
    explicit PressCounter(QWidget* widget) { widget->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress ||
            event->type() == QEvent::MouseButtonDblClick) {
            ++presses;
        }
        return false;
    }
};

// A page with a hidden banner above a field and a "Save" button, and a large button below them.
// "Save" shows the banner, opens a confirmation, or does nothing but count.
class FormPage : public Screen {
public:
    enum class OnSave { Nothing, Banner, Confirm };
    explicit FormPage(OnSave onSave)
    {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        banner = new QLabel(QStringLiteral("The save failed."));
        banner->setFixedHeight(48);
        banner->hide();
        field = new QLineEdit;
        field->setFixedHeight(48);
        save = new QPushButton(QStringLiteral("Save"));
        save->setFixedHeight(48);
        behind = new QPushButton(QStringLiteral("Open another"));
        behind->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        for (QWidget* w : {static_cast<QWidget*>(banner), static_cast<QWidget*>(field),
                           static_cast<QWidget*>(save), static_cast<QWidget*>(behind)}) {
            column->addWidget(w);
        }
        setBody(body);
        connect(save, &QPushButton::clicked, this, [this, onSave] {
            ++saves;
            if (onSave == OnSave::Banner) {
                banner->show();
            } else if (onSave == OnSave::Confirm) {
                confirm();
            }
        });
        connect(behind, &QPushButton::clicked, this, [this] { ++behindClicks; });
    }
    QCoro::Task<void> confirm()
    {
        QPointer<FormPage> self(this);
        const bool yes = co_await Dialogs::confirm(
            this, {.title = QStringLiteral("Delete?"), .confirmText = QStringLiteral("Delete")});
        if (self && yes) {
            ++confirmed;
        }
    }
    QLabel* banner;
    QLineEdit* field;
    QPushButton* save;
    QPushButton* behind;
    int saves = 0;
    int confirmed = 0;
    int behindClicks = 0;
};

// A page that would lose what it names if the window closed now.
class WorkPage : public Screen {
public:
    explicit WorkPage(QString work) : m_work(std::move(work)) {}
    QString unsavedWork() const override { return m_work; }

private:
    QString m_work;
};

// A double click as a person makes it: the page takes the first click, and draws what it
// changed, before the second press comes, within the double-click interval.
void doubleClickAcrossTurns(QWindow* window, QPoint at)
{
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    // QTest keeps separate clicks a double-click interval apart; a person's second press comes
    // sooner.
    QTest::lastMouseTimestamp -= QTest::mouseDoubleClickInterval - 100;
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
}

} // namespace

class TestNavigator : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    Navigator* m_nav = nullptr;

private Q_SLOTS:
    void init()
    {
        m_window.reset(WidgetHelpers::makeWindow());
        m_nav = new Navigator(m_window.get());
        m_nav->resize(m_window->size());
        m_nav->show();
    }
    void cleanup()
    {
        m_window.reset();
        // Routes and layers ended with the window deliver their results on the next turn.
        QCoreApplication::processEvents();
    }

    void poppedResultReachesTheAwaitingPush()
    {
        const QPointer root = new OpenerPage;
        m_nav->push(root);
        root->openChild(new Screen);
        QCOMPARE(m_nav->depth(), 2);
        QVERIFY(m_nav->top()->backButton()->isVisibleTo(m_nav));
        QVERIFY(!root->backButton()->isVisibleTo(m_nav));

        QVERIFY(m_nav->pop(QStringLiteral("chosen")));
        QTRY_COMPARE(root->resumed, 1);
        QVERIFY(root);
        QCOMPARE(root->answer, QStringLiteral("chosen"));
        QCOMPARE(m_nav->top(), root);
    }

    // The second click of a double click lands nowhere when what it was meant for has gone (the
    // confirmation it closed) or moved (a banner appeared above the button): never on the page
    // behind or on a field that took the button's place. A button that stays takes both.
    void secondClickOfADoubleClick_data()
    {
        QTest::addColumn<int>("onSave");
        QTest::addColumn<bool>("atOnce"); // one synchronous double click, as QTest makes it
        QTest::addColumn<int>("saves");
        QTest::addColumn<int>("confirmed");
        QTest::addColumn<int>("fieldPresses");
        QTest::addColumn<int>("behindClicks");
        const int nothing = int(FormPage::OnSave::Nothing);
        const int banner = int(FormPage::OnSave::Banner);
        const int confirm = int(FormPage::OnSave::Confirm);
        QTest::newRow("confirmation's button, one double click")
            << confirm << true << 1 << 1 << 0 << 0;
        QTest::newRow("confirmation's button, across turns")
            << confirm << false << 1 << 1 << 0 << 0;
        QTest::newRow("banner appears above the button") << banner << false << 1 << 0 << 0 << 0;
        QTest::newRow("nothing moves") << nothing << false << 2 << 0 << 0 << 0;
    }
    void secondClickOfADoubleClick()
    {
        QFETCH(int, onSave);
        QFETCH(bool, atOnce);
        QFETCH(int, saves);
        QFETCH(int, confirmed);
        QFETCH(int, fieldPresses);
        QFETCH(int, behindClicks);
        const QPointer page = new FormPage(FormPage::OnSave(onSave));
        m_nav->push(page);
        WidgetHelpers::settle();
        QVERIFY(page);
        PressCounter field(page->field);
        QWindow* window = m_window->windowHandle();
        const auto centreOf = [this](QWidget* w) {
            return w->mapTo(m_window.get(), w->rect().center());
        };
        QPoint at = centreOf(page->save);
        if (onSave == int(FormPage::OnSave::Confirm)) {
            // The confirmation is open; its button lies over the large button of the page.
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
            Dialog* dialog = m_window->findChild<Dialog*>();
            QVERIFY(dialog && dialog->isVisible());
            at = centreOf(WidgetHelpers::button(dialog, QStringLiteral("Delete")));
            QVERIFY(page->behind->geometry().contains(
                page->behind->parentWidget()->mapFrom(m_window.get(), at)));
        }
        if (atOnce) {
            QTest::mouseDClick(window, Qt::LeftButton, {}, at);
        } else {
            doubleClickAcrossTurns(window, at);
        }
        WidgetHelpers::settle();
        QCOMPARE(page->saves, saves);
        QCOMPARE(page->confirmed, confirmed);
        QCOMPARE(field.presses, fieldPresses);
        QCOMPARE(page->behindClicks, behindClicks);
        // A click after the double-click interval is a click again.
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(page->behind));
        QCOMPARE(page->behindClicks, behindClicks + 1);
    }

    // A button that sends (a save) takes one click from a double click, even where nothing
    // moves under the pointer; a click after the double-click interval is a click again.
    void aButtonThatSendsTakesOneClickOfADoubleClick_data()
    {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("one double click") << true;
        QTest::newRow("across turns") << false;
    }
    void aButtonThatSendsTakesOneClickOfADoubleClick()
    {
        QFETCH(bool, atOnce);
        const QPointer page = new FormPage(FormPage::OnSave::Nothing);
        Navigator::takeOneClickPerDoubleClick(page->save);
        m_nav->push(page);
        WidgetHelpers::settle();
        QWindow* window = m_window->windowHandle();
        QVERIFY(page);
        const QPoint at = page->save->mapTo(m_window.get(), page->save->rect().center());
        if (atOnce) {
            QTest::mouseDClick(window, Qt::LeftButton, {}, at);
        } else {
            doubleClickAcrossTurns(window, at);
        }
        WidgetHelpers::settle();
        QCOMPARE(page->saves, 1);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(page->saves, 2);
    }

    // Closing the window while a screen holds work that would be lost asks first, naming the
    // work of every screen once; the window stays unless the user closes anyway.
    void closingTheWindowAsksFirst_data()
    {
        QTest::addColumn<QStringList>("work"); // of the two screens, bottom first
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closed");
        QTest::newRow("nothing to lose") << QStringList{QString(), QString()} << QString() << true;
        QTest::newRow("stay") << QStringList{QString(), u"A message is not sent."_s} << u"Stay"_s
                              << false;
        QTest::newRow("close anyway")
            << QStringList{u"A save is under way."_s, u"A message is not sent."_s}
            << u"Close Anyway"_s << true;
    }
    void closingTheWindowAsksFirst()
    {
        QFETCH(QStringList, work);
        QFETCH(QString, answer);
        QFETCH(bool, closed);
        m_nav->push(new WorkPage(work[0]));
        m_nav->push(new WorkPage(work[1]));
        WidgetHelpers::settle();
        const bool atOnce = m_window->close();
        if (answer.isEmpty()) {
            QVERIFY(atOnce);
            QVERIFY(!m_window->isVisible());
            return;
        }
        QVERIFY(!atOnce);
        QVERIFY(m_window->isVisible());
        // Asked once, however often the window is asked to close meanwhile.
        QVERIFY(!m_window->close());
        QCOMPARE(m_window->findChildren<Dialog*>().size(), 1);
        Dialog* ask = m_window->findChild<Dialog*>();
        QVERIFY(ask && ask->isVisible());
        const QString shown = WidgetHelpers::labelTexts(ask).join(u'\n');
        for (const QString& lost : work) {
            if (!lost.isEmpty()) {
                QCOMPARE(shown.count(lost), 1);
            }
        }
        WidgetHelpers::click(WidgetHelpers::button(ask, answer));
        QTRY_COMPARE(!m_window->isVisible(), closed);
        WidgetHelpers::settle();
        QCOMPARE(!m_window->isVisible(), closed);
    }

    // A page that comes under a still pointer takes no click at once: the second click of
    // someone who pressed a button that opened it goes nowhere, until the pointer moves or a
    // moment passes. The back arrow of the page beneath, where the back arrow of the page that
    // went was, is the control the user aimed at: Back clicked twice goes back twice.
    void aClickLandsOnlyOnWhatItWasAimedAt_data()
    {
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<int>("taken");
        QTest::newRow("a page pushed under the pointer") << false << false << false << 0;
        QTest::newRow("a page pushed, the pointer moved onto it") << false << true << false << 1;
        QTest::newRow("a page pushed, clicked after the pause") << false << false << true << 1;
        QTest::newRow("Back, and Back again on the page beneath") << true << false << false << 1;
    }
    void aClickLandsOnlyOnWhatItWasAimedAt()
    {
        QFETCH(bool, back);
        QFETCH(bool, moved);
        QFETCH(bool, paused);
        QFETCH(int, taken);
        ScopedClock clock(QDateTime::currentDateTime());
        QWindow* window = m_window->windowHandle();
        const auto centreOf = [this](QWidget* w) {
            return w->mapTo(m_window.get(), w->rect().center());
        };
        if (back) {
            for (int i = 0; i < 3; ++i) {
                m_nav->push(new Screen);
            }
            WidgetHelpers::settle();
            const QPoint at = centreOf(m_nav->top()->backButton());
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
            QTRY_COMPARE(m_nav->depth(), 2);
            WidgetHelpers::settle();
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
            QTRY_COMPARE(m_nav->depth(), 3 - 1 - taken);
            return;
        }
        // Both above a page, so that both show the back arrow and lay out alike.
        m_nav->push(new Screen);
        const QPointer first = new FormPage(FormPage::OnSave::Nothing);
        m_nav->push(first);
        const QPointer second = new FormPage(FormPage::OnSave::Nothing);
        connect(first->save, &QPushButton::clicked, this, [this, second] { m_nav->push(second); });
        WidgetHelpers::settle();
        QVERIFY(first);
        const QPoint at = centreOf(first->save);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QVERIFY(second);
        QCOMPARE(m_nav->top(), second);
        WidgetHelpers::settle();
        QCOMPARE(centreOf(second->save), at);
        if (moved) {
            QTest::mouseMove(window, at + QPoint(40, 0));
            QTest::mouseMove(window, at);
        }
        if (paused) {
            clock.advance(PressGuard::pause);
        }
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(second->saves, taken);
        // Once a moment has passed, the click is taken.
        clock.advance(PressGuard::pause);
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
        QCOMPARE(second->saves, taken + 1);
    }

    void bottomRouteIsNotPopped()
    {
        m_nav->push(new Screen);
        QVERIFY(!m_nav->pop());
        QCOMPARE(m_nav->depth(), 1);
    }

    void replacedRouteEndsWithTheGivenResult()
    {
        m_nav->push(new Screen);
        auto first = m_nav->push(new Screen);
        auto second = m_nav->pushReplacement(new Screen, QStringLiteral("replaced"));
        QCOMPARE(m_nav->depth(), 2);
        QCOMPARE(awaitTask(first).toString(), QStringLiteral("replaced"));
        QVERIFY(!second.isReady());
    }

    void pushAndRemoveUntilMakesTheOnlyScreen()
    {
        auto a = m_nav->push(new Screen);
        auto b = m_nav->push(new Screen);
        auto* only = new Screen;
        m_nav->pushAndRemoveUntil(only);
        QCOMPARE(m_nav->depth(), 1);
        QCOMPARE(m_nav->top(), only);
        QVERIFY(!only->backButton()->isVisibleTo(m_nav));
        QVERIFY(!awaitTask(a).isValid());
        QVERIFY(!awaitTask(b).isValid());
    }

    void pushAndRemoveUntilKeepsTheAcceptedRoute()
    {
        auto* keep = new Screen;
        keep->setTitle(QStringLiteral("home"));
        m_nav->push(keep);
        m_nav->push(new Screen);
        m_nav->push(new Screen);
        m_nav->pushAndRemoveUntil(
            new Screen, [](const Screen* s) { return s->title() == QStringLiteral("home"); });
        QCOMPARE(m_nav->depth(), 2);
        QCOMPARE(m_nav->screens().first(), keep);
    }

    void backControlAsksOnWillPop_data()
    {
        QTest::addColumn<bool>("allow");
        QTest::newRow("kept") << false;
        QTest::newRow("left") << true;
    }
    void backControlAsksOnWillPop()
    {
        QFETCH(bool, allow);
        m_nav->push(new Screen);
        const QPointer guarded = new GuardedPage;
        guarded->allowLeave = allow;
        m_nav->push(guarded);
        QPointer<GuardedPage> watch(guarded);
        guarded->backButton()->click();
        QTRY_COMPARE(guarded->asked, 1);
        QTRY_COMPARE(m_nav->depth(), allow ? 1 : 2);
        if (allow) {
            QVERIFY(!guarded->isShown());
            QTRY_VERIFY(watch.isNull()); // deleted on a later turn of the loop
        }
    }

    // A pushed page has the back control even when it hides its app bar (as a tab page does);
    // as the only page it keeps the bar hidden.
    void pushedPageWithoutAppBarHasTheBackControl()
    {
        m_nav->push(new Screen);
        auto* page = new Screen;
        page->setTitle(QStringLiteral("Map"));
        page->setAppBarVisible(false);
        m_nav->push(page);
        QVERIFY(page->backButton()->isVisibleTo(m_window.get()));
        QVERIFY(WidgetHelpers::labelTexts(page).contains(QStringLiteral("Map")));
        WidgetHelpers::click(page->backButton());
        QTRY_COMPARE(m_nav->depth(), 1);

        auto* only = new Screen;
        only->setTitle(QStringLiteral("Tabs"));
        only->setAppBarVisible(false);
        m_nav->pushAndRemoveUntil(only);
        QVERIFY(!only->backButton()->isVisibleTo(m_window.get()));
        QVERIFY(!WidgetHelpers::labelTexts(only).contains(QStringLiteral("Tabs")));
    }

    // The usual back keys and the mouse's back button leave a pushed page from wherever the
    // user is on it, as Escape closes a dialog from wherever its focus is; in a text field
    // Backspace edits the text.
    void backKeysLeaveAPushedPage_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("leaves");
        for (const char* target : {"button", "page", "field"}) {
            const bool field = QByteArray(target) == "field";
            QTest::addRow("Escape on %s", target)
                << u"escape"_s << QString::fromLatin1(target) << true;
            QTest::addRow("Alt+Left on %s", target)
                << u"alt-left"_s << QString::fromLatin1(target) << true;
            QTest::addRow("Backspace on %s", target)
                << u"backspace"_s << QString::fromLatin1(target) << !field;
            QTest::addRow("mouse back on %s", target)
                << u"mouse"_s << QString::fromLatin1(target) << true;
        }
    }
    void backKeysLeaveAPushedPage()
    {
        QFETCH(QString, input);
        QFETCH(QString, target);
        QFETCH(bool, leaves);
        m_nav->push(new Screen);
        auto* page = new Screen;
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        const QPointer field = new QLineEdit(QStringLiteral("Engine 4"), body);
        auto* action = new QPushButton(QStringLiteral("Save"), body);
        column->addWidget(field);
        column->addWidget(action);
        page->setBody(body);
        m_nav->push(page);
        QPointer<Screen> watch(page);
        const QPointer<QWidget> at = target == u"field"_s    ? static_cast<QWidget*>(field)
                                     : target == u"button"_s ? static_cast<QWidget*>(action)
                                                             : page;
        at->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), at);
        if (input == u"escape"_s) {
            QTest::keyClick(at, Qt::Key_Escape);
        } else if (input == u"alt-left"_s) {
            QTest::keyClick(at, Qt::Key_Left, Qt::AltModifier);
        } else if (input == u"backspace"_s) {
            QTest::keyClick(at, Qt::Key_Backspace);
        } else {
            QTest::mouseClick(at, Qt::BackButton);
        }
        if (leaves) {
            QTRY_COMPARE(m_nav->depth(), 1);
            QTRY_VERIFY(watch.isNull());
        } else {
            QCOMPARE(field->text(), input == u"backspace"_s ? QStringLiteral("Engine ")
                                                            : QStringLiteral("Engine 4"));
            WidgetHelpers::settle();
            QCOMPARE(m_nav->depth(), 2);
        }
    }

    // A pushed page takes the keyboard on its first control, never on the page itself; back, the
    // page below has it again where it was.
    void keyboardFollowsTheRoutes_data()
    {
        QTest::addColumn<QString>("upper");
        QTest::addColumn<QString>("focused");
        QTest::newRow("the body's first Tab stop") << u"label,open,field"_s << u"open"_s;
        QTest::newRow("the control the page names") << u"open,field,names field"_s << u"field"_s;
        QTest::newRow("nothing to act on yet: back") << u"label"_s << u"back"_s;
    }
    void keyboardFollowsTheRoutes()
    {
        QFETCH(QString, upper);
        QFETCH(QString, focused);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        const auto pageOf = [](const QStringList& parts) {
            auto* page = new Screen;
            auto* body = new QWidget;
            auto* column = new QVBoxLayout(body);
            for (const QString& part : parts) {
                QWidget* w = nullptr;
                if (part == u"label"_s) {
                    w = new QLabel(u"Incident 4"_s, body);
                } else if (part == u"field"_s) {
                    w = new QLineEdit(body);
                } else if (part == u"names field"_s) {
                    page->setFocusProxy(body->findChild<QLineEdit*>());
                    continue;
                } else {
                    w = new QPushButton(part, body);
                }
                w->setObjectName(part);
                column->addWidget(w);
            }
            page->setBody(body);
            return page;
        };
        m_nav->push(pageOf({u"first"_s, u"second"_s}));
        Screen* lower = m_nav->top();
        const QPointer<QWidget> second = lower->findChild<QWidget*>(u"second"_s);
        second->setFocus(Qt::TabFocusReason);
        m_nav->push(pageOf(upper.split(u',')));
        Screen* top = m_nav->top();
        const quint64 expected = WidgetHelpers::identity(
            focused == u"back"_s ? top->backButton() : top->findChild<QWidget*>(focused));
        QVERIFY(expected);
        QTRY_COMPARE(WidgetHelpers::identity(QApplication::focusWidget()), expected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(m_nav->depth(), 1);
        QVERIFY(second);
        QCOMPARE(QApplication::focusWidget(), second);
    }

    // The back keys ask the page, as the back control does, and do nothing on the only page.
    void backKeysAskThePageAndKeepTheOnlyPage()
    {
        auto* root = new Screen;
        m_nav->push(root);
        root->setFocus();
        QTest::keyClick(root, Qt::Key_Escape);
        QTest::mouseClick(root, Qt::BackButton);
        WidgetHelpers::settle();
        QCOMPARE(m_nav->depth(), 1);
        const QPointer guarded = new GuardedPage;
        m_nav->push(guarded);
        guarded->setFocus();
        QTest::keyClick(guarded, Qt::Key_Escape);
        QTRY_COMPARE(guarded->asked, 1);
        WidgetHelpers::settle();
        QCOMPARE(m_nav->depth(), 2);
        QVERIFY(guarded);
        guarded->allowLeave = true;
        QTest::keyClick(guarded, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(m_nav->depth(), 1);
    }

    // A page removed while it awaits a result must not be written to afterwards.
    void pageClosedDuringAwaitIsNotTouched()
    {
        auto* root = new Screen;
        m_nav->push(root);
        auto* opener = new OpenerPage;
        m_nav->push(opener);
        QPointer<OpenerPage> watch(opener);
        opener->openChild(new Screen);
        QCOMPARE(m_nav->depth(), 3);
        // Both the child and the opener go (as when another screen becomes the only one).
        m_nav->pushAndRemoveUntil(new Screen, [root](const Screen* s) { return s == root; });
        QVERIFY(!opener->isShown());
        // The resumed coroutine runs during this wait; ASan reports any write to the opener.
        QTRY_VERIFY(watch.isNull());
        QTest::qWait(20);
        QCOMPARE(OpenerPage::resumedWhileRemoved, 0);
        QCOMPARE(m_nav->depth(), 2);
    }

    void destroyingTheNavigatorEndsPendingPushes()
    {
        m_nav->push(new Screen);
        auto pending = m_nav->push(new Screen);
        delete m_nav;
        m_nav = nullptr;
        QVERIFY(!awaitTask(pending).isValid());
    }

    void removedScreenStopsTimersAndFrameCallbacks()
    {
        m_nav->push(new Screen);
        const QPointer page = new Screen;
        m_nav->push(page);
        int ticks = 0;
        int frames = 0;
        QTimer* timer = page->makeTimer(std::chrono::milliseconds(5), [&ticks]() { ++ticks; });
        timer->start();
        QTRY_VERIFY(ticks > 0);
        QVERIFY(page);
        page->afterNextFrame([&frames]() { ++frames; });
        m_nav->pop();
        QVERIFY(!timer->isActive());
        const int ticksAtPop = ticks;
        QTest::qWait(30);
        QCOMPARE(ticks, ticksAtPop);
        QCOMPARE(frames, 0);
    }

    void afterNextFrameRunsOnceAfterPainting()
    {
        auto* page = new Screen;
        m_nav->push(page);
        int frames = 0;
        page->afterNextFrame([&frames]() { ++frames; });
        QCOMPARE(frames, 0); // never synchronously
        QTRY_COMPARE(frames, 1);
        QTest::qWait(20);
        QCOMPARE(frames, 1);
    }
};

QTEST_MAIN(TestNavigator)
#include "test_navigator.moc"
