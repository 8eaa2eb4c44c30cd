// Every screen and dialog a dispatcher and an administrator reach, walked with the keyboard: from
// the first control of the screen, Tab pressed as the keyboard sends it goes through every
// control the screen shows, in the order the screen is read (down the page, and left to right
// along a row, by where each control is drawn), and comes back to where it started. A step up
// the page, or to the left along a row, is the focus jumping somewhere the eye does not follow.
#include "screen_tour.h"
#include "support/accessibility_recording.h"
#include "ui/modal_overlay.h"

#include <QAccessible>
#include <QApplication>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {

// What the user can reach with Tab on the screen or in its open layer.
QWidget* keyboardScope(QWidget* window)
{
    for (auto* layer : window->findChildren<ModalOverlay*>()) {
        if (layer->isVisible()) {
            if (auto* surface = layer->findChild<QWidget*>(u"overlaySurface"_s)) {
                return surface;
            }
        }
    }
    return window;
}

QList<QWidget*> shownStops(QWidget* scope)
{
    QList<QWidget*> stops;
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisible() &&
            w->isEnabled()) {
            stops.append(w);
        }
    }
    return stops;
}

QString describe(QWidget* w, QWidget* scope)
{
    QString name;
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w)) {
        name = iface->text(QAccessible::Name);
    }
    const QPoint at = w->mapTo(scope, QPoint(0, 0));
    return u"%1 \"%2\" drawn at %3,%4 %5x%6"_s
        .arg(QString::fromLatin1(w->metaObject()->className()), name.left(40))
        .arg(at.x())
        .arg(at.y())
        .arg(w->width())
        .arg(w->height());
}

// The two controls' places as the page is read, judged where their ways part: the parts of the
// nearest widget holding both that hold each, where those parts are drawn. Inside a scrolled
// pane both move alike; a control below a pane is read after all of the pane's content,
// however far it runs, since the pane as a whole is drawn above it.
std::pair<QRect, QRect> whereWaysPart(QWidget* a, QWidget* b)
{
    QWidget* common = a;
    while (common && common != b && !common->isAncestorOf(b)) {
        common = common->parentWidget();
    }
    const auto branch = [common](QWidget* w) {
        if (w == common) {
            return QRect(QPoint(0, 0), w->size());
        }
        while (w->parentWidget() && w->parentWidget() != common) {
            w = w->parentWidget();
        }
        return w->geometry();
    };
    return {branch(a), branch(b)};
}

// A step the eye does not follow: up the page, or back along a row.
bool stepsBack(const QRect& from, const QRect& to)
{
    if (to.bottom() < from.top()) {
        return true;
    }
    const bool sameRow = to.top() <= from.bottom() && from.top() <= to.bottom();
    return sameRow && to.right() < from.left() && to.bottom() <= from.bottom();
}

bool stepsBack(QWidget* from, QWidget* to)
{
    const auto [fromPlace, toPlace] = whereWaysPart(from, to);
    return stepsBack(fromPlace, toPlace);
}

// Read before: higher on the page, or to the left along the same top.
bool readBefore(QWidget* a, QWidget* b)
{
    const auto [ra, rb] = whereWaysPart(a, b);
    return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
}

struct Walk {
    QList<QWidget*> visited;
    QStringList backSteps;
    QStringList missed;
};

// Tab pressed from the first control until the focus is back on it.
Walk walkWithTab(QWidget* window)
{
    Walk walk;
    QWidget* scope = keyboardScope(window);
    const QList<QWidget*> stops = shownStops(scope);
    if (stops.isEmpty()) {
        return walk;
    }
    QWidget* first = *std::min_element(stops.cbegin(), stops.cend(), readBefore);
    first->setFocus(Qt::TabFocusReason);
    walk.visited.append(first);
    // A list moves through its cards' actions before it lets the focus go: many presses per
    // stop are allowed, never an endless walk.
    for (int press = 0; press < 40 * int(stops.size()) + 200; ++press) {
        QWidget* from = QApplication::focusWidget();
        if (!from) {
            break;
        }
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* to = QApplication::focusWidget();
        if (!to || to == from) {
            continue;
        }
        if (to == first) {
            break;
        }
        const bool nested = from->isAncestorOf(to) || to->isAncestorOf(from);
        if (!nested && stepsBack(from, to)) {
            walk.backSteps.append(describe(from, scope) + u"  ->  "_s + describe(to, scope));
        }
        if (walk.visited.contains(to)) {
            break;
        }
        walk.visited.append(to);
    }
    // Read again once round: a row of choices keeps one stop, the chosen one, once it has had
    // the focus (the arrows move along it).
    for (QWidget* stop : shownStops(scope)) {
        if (!walk.visited.contains(stop)) {
            walk.missed.append(describe(stop, scope));
        }
    }
    return walk;
}

// The bar's tabs as the program shows them: the page under the tab shell, the bar below it, so
// that the bar is read with the page (after all of it, however far the page scrolls).
void addTabBarRows()
{
    const auto underTheBar = [](const QString& key) {
        return Opener([key](SweepWorld& w) -> QWidget* {
            auto* shell = new TabsRoot(w.signedIn, w.services());
            (void)w.nav->push(shell);
            const QStringList keys = shell->tabLayout().barKeys();
            if (!keys.contains(key)) {
                return nullptr;
            }
            shell->chooseTab(int(keys.indexOf(key)));
            return shell;
        });
    };
    const struct {
        const char* row;
        int level;
        QString key;
        QString ready;
    } tabs[] = {
        {"dispatcher: Submit under the tab bar", 2, TabKeys::submit, u"Submit"_s},
        {"dispatcher: Drafts under the tab bar", 2, TabKeys::drafts, u"Tree on wires"_s},
        {"dispatcher: Recent under the tab bar", 2, TabKeys::recent,
         u"Important Notice: Road closed"_s},
        {"dispatcher: Voxlane under the tab bar", 2, TabKeys::media, u"Now Playing"_s},
        {"administrator: Submit under the tab bar", 5, TabKeys::submit, u"Submit"_s},
    };
    for (const auto& tab : tabs) {
        QTest::newRow(tab.row) << tab.level << underTheBar(tab.key) << tab.ready;
    }
}

} // namespace

// A screen reader's bridge, as on a desktop where one runs: the openers press a list's cards
// through it.
Q_IMPORT_PLUGIN(RecordingBridgePlugin)

class TestTabOrderSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tabFollowsTheReadingOrder_data();
    void tabFollowsTheReadingOrder();
};

void TestTabOrderSweep::tabFollowsTheReadingOrder_data()
{
    addScreenRows();
    addFormDialogRows();
    addTabBarRows();
}

void TestTabOrderSweep::tabFollowsTheReadingOrder()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    SweepWorld w(level);
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(opener(w));
    QVERIFY(waitForName(w.window.get(), ready));
    // A screen is whole once what it loads beside its first data is in (the Submit form's
    // incident types).
    (void)QTest::qWaitFor(
        [&w] {
            const QStringList names = shownNames(w.window.get());
            return std::none_of(names.cbegin(), names.cend(),
                                [](const QString& n) { return n.startsWith(u"Loading"_s); });
        },
        10000);
    // Rows that arrived with the data are laid out on a later turn.
    (void)QTest::qWaitFor(
        [&w] {
            const QList<QWidget*> stops = shownStops(keyboardScope(w.window.get()));
            return std::none_of(stops.cbegin(), stops.cend(),
                                [](QWidget* stop) { return stop->height() == 0; });
        },
        5000);
    const Walk walk = walkWithTab(w.window.get());
    qInfo().noquote() << u"tab sweep %1: %2 stops, %3 steps out of order, %4 never reached"_s
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(walk.visited.size())
                             .arg(walk.backSteps.size())
                             .arg(walk.missed.size());
    QVERIFY(!walk.visited.isEmpty());
    QVERIFY2(walk.backSteps.isEmpty(), qPrintable(walk.backSteps.join(u"\n"_s)));
    QVERIFY2(walk.missed.isEmpty(),
             qPrintable(u"never reached by Tab:\n"_s + walk.missed.join(u"\n"_s)));
}

QTEST_MAIN(TestTabOrderSweep)
#include "test_tab_order_sweep.moc"
