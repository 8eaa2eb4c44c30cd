#include "support/key_helpers.h"
#include "support/manual_scheduler.h"
#include "support/widget_helpers.h"
#include "ui/navigator.h"
#include "ui/press_guard.h"
#include "ui/screen.h"

#include <QApplication>
#include <QCoroTask>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A page of buttons, one under the other at the same places on every page, each counting its
// presses. `available` of them take presses; the rest stand unavailable, as a page's controls do
// while it loads.
class ButtonsPage : public Screen {
public:
    explicit ButtonsPage(int count, int available)
    {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        for (int i = 0; i < count; ++i) {
            auto* button = new QPushButton(u"Button %1"_s.arg(i + 1));
            button->setFixedHeight(48);
            button->setEnabled(i < available);
            column->addWidget(button);
            connect(button, &QPushButton::clicked, this, [this, i] { ++presses[i]; });
            buttons.append(button);
            presses.append(0);
        }
        column->addStretch(1);
        setBody(body);
    }
    QList<QPushButton*> buttons;
    QList<int> presses;
};

} // namespace

// A press lands only on what was under it when it was aimed (PressGuard), with the keys as with
// the pointer, judged on what the user reads: which button took the press, which page shows.
class TestPressGuard : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    QPointer<Navigator> m_nav;

    QPoint centreOf(QWidget* w) const { return w->mapTo(m_window.get(), w->rect().center()); }

    // Keys are typed at the window, as the window system hands them on.
    void press(bool keys, QWidget* target)
    {
        if (keys) {
            KeyHelpers::typedAt(m_window.get(), {Qt::Key_Return});
        } else {
            QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, {}, centreOf(target));
        }
    }

    // A first page whose first button opens `next` over it, pressed by the keys or the pointer,
    // with the pointer or the focus left where the press was, once the first page has been
    // read. Returns where the pointer is.
    QPoint openFrom(ScopedClock& clock, bool keys, Screen* next)
    {
        if (!m_nav) {
            return {};
        }
        m_nav->push(new Screen);
        auto* page = new ButtonsPage(2, 2);
        connect(page->buttons[0], &QPushButton::clicked, this, [this, next] {
            if (m_nav) {
                m_nav->push(next);
            }
        });
        m_nav->push(page);
        QPointer<ButtonsPage> first(page);
        WidgetHelpers::settle();
        if (!first) {
            return {};
        }
        first->buttons[0]->setFocus(Qt::TabFocusReason);
        clock.advance(PressGuard::pause);
        const QPoint at = centreOf(first->buttons[0]);
        press(keys, first->buttons[0]);
        WidgetHelpers::settle();
        return at;
    }

private Q_SLOTS:
    void init()
    {
        m_window.reset(WidgetHelpers::makeWindow());
        m_nav = new Navigator(m_window.get());
        m_nav->resize(m_window->size());
        m_nav->show();
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup()
    {
        m_window.reset();
        QCoreApplication::processEvents();
    }

    // The second press of someone who pressed what opened a page goes nowhere for a second from
    // the page's appearance, however often it comes: pressing again because nothing happened does
    // not hold the hand any longer, and a press after the second acts.
    // A screen reader listening has every key before the program, which gets it a moment later
    // from the platform's bridge rather than from the window system: the same keys, the same rule.
    void thePauseCountsFromTheAppearance_data()
    {
        QTest::addColumn<bool>("keys");
        QTest::addColumn<bool>("screenReader");
        QTest::addColumn<QList<int>>("dropped"); // ms after the appearance
        QTest::newRow("Return again and again") << true << false << QList<int>{300, 600, 900};
        QTest::newRow("Return again and again, a screen reader listening")
            << true << true << QList<int>{300, 600, 900};
        QTest::newRow("clicked again and again") << false << false << QList<int>{300, 600, 900};
        QTest::newRow("Return once after the pause") << true << false << QList<int>{};
        QTest::newRow("Return once after the pause, a screen reader listening")
            << true << true << QList<int>{};
        QTest::newRow("clicked once after the pause") << false << false << QList<int>{};
    }
    void thePauseCountsFromTheAppearance()
    {
        QFETCH(bool, keys);
        QFETCH(bool, screenReader);
        QFETCH(QList<int>, dropped);
        std::optional<KeyHelpers::ScreenReaderListening> listening;
        if (screenReader) {
            listening.emplace();
        }
        ScopedClock clock(QDateTime::currentDateTime());
        QPointer<ButtonsPage> next(new ButtonsPage(2, 2));
        const QPoint pointer = openFrom(clock, keys, next);
        QVERIFY(next);
        QVERIFY(m_nav);
        QCOMPARE(m_nav->top(), next.data());
        QVERIFY(next->buttons[0]->hasFocus());
        // The page's first button lies where the press was.
        QCOMPARE(centreOf(next->buttons[0]), pointer);
        std::chrono::milliseconds at{0};
        for (int ms : dropped) {
            clock.advance(std::chrono::milliseconds(ms) - at);
            at = std::chrono::milliseconds(ms);
            press(keys, next->buttons[0]);
            QCOMPARE(next->presses[0], 0);
        }
        // Just past the second from the appearance, whatever came before.
        clock.advance(PressGuard::pause + 100ms - at);
        press(keys, next->buttons[0]);
        QTRY_VERIFY(next && next->presses[0] == 1);
        QVERIFY(m_nav);
        QCOMPARE(m_nav->top(), next.data());
    }

    // Return, Tab, Return typed ahead as a page opens: the Tab moves on from the page's first
    // stop, and the Return presses the control it reached. Where the page has no second stop yet
    // (its controls unavailable while it loads), the Tab goes round to the back arrow at the top,
    // or moves nothing where the back arrow is all there is, and the Return, on a stop that
    // nobody aimed at, goes nowhere until the pause is over.
    void aTabTypedAheadAsAPageOpens_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<bool>("screenReader");
        for (const bool listening : {false, true}) {
            const QString by = listening ? u", a screen reader listening"_s : QString();
            QTest::newRow(qPrintable(u"a second stop: the Tab reaches it"_s + by))
                << 2 << listening;
            QTest::newRow(qPrintable(u"one stop yet: the Tab goes round to the back arrow"_s + by))
                << 1 << listening;
            QTest::newRow(qPrintable(u"the page loading: the Tab moves nothing"_s + by))
                << 0 << listening;
        }
    }
    void aTabTypedAheadAsAPageOpens()
    {
        QFETCH(int, available);
        QFETCH(bool, screenReader);
        std::optional<KeyHelpers::ScreenReaderListening> listening;
        if (screenReader) {
            listening.emplace();
        }
        ScopedClock clock(QDateTime::currentDateTime());
        QPointer<ButtonsPage> next(new ButtonsPage(2, available));
        openFrom(clock, true, next);
        QVERIFY(next);
        QVERIFY(m_nav);
        QCOMPARE(m_nav->top(), next.data());
        const QPointer<QWidget> first = QApplication::focusWidget();
        QVERIFY(first && next->isAncestorOf(first));
        clock.advance(150ms);
        QVERIFY(first);
        KeyHelpers::typedAt(m_window.get(), {Qt::Key_Tab});
        clock.advance(150ms);
        QVERIFY(next);
        if (available > 1) {
            QCOMPARE(QApplication::focusWidget(), next->buttons[1]);
            KeyHelpers::typedAt(m_window.get(), {Qt::Key_Return});
            QTRY_COMPARE(next->presses, (QList<int>{0, 1}));
            return;
        }
        QCOMPARE(QApplication::focusWidget(), next->backButton());
        KeyHelpers::typedAt(m_window.get(), {Qt::Key_Return});
        WidgetHelpers::settle();
        QVERIFY(next);
        QVERIFY(m_nav);
        QCOMPARE(m_nav->top(), next.data());
        // Pressed again once the page has been seen, the back arrow acts: the page goes.
        clock.advance(PressGuard::pause);
        KeyHelpers::typedAt(m_window.get(), {Qt::Key_Return});
        QTRY_VERIFY(!next);
        WidgetHelpers::settle();
    }
};

QTEST_MAIN(TestPressGuard)
#include "test_press_guard.moc"
