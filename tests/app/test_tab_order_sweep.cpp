// Every screen and dialog a dispatcher and an administrator reach, walked with the keyboard: from
// the first control of the screen, Tab pressed as the keyboard sends it goes through every
// control the screen shows, in the order the screen is read (down the page, and left to right
// along a row, by where each control is drawn), and comes back to where it started. A step up
// the page, or to the left along a row, is the focus jumping somewhere the eye does not follow.
// After every sending button's answer, saved or refused, the focus is on a control that takes
// keys, and Tab and Shift+Tab move it; and Escape in a text field does what it does on a button.
#include "platform/http.h"
#include "screen_tour.h"
#include "support/accessibility_recording.h"
#include "support/key_helpers.h"
#include "sweep_actions.h"
#include "ui/modal_overlay.h"
#include "ui/navigator.h"
#include "ui/press_guard.h"
#include "ui/progress_button.h"
#include "ui/reading_order.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>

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

// What a press's answer is, for the rows of the sweep after the answers.
enum class Answer { Saved, Refused };

// The requests the program has out now to the backend on `port`.
QSet<QNetworkReply*> requestsOutTo(int port)
{
    QSet<QNetworkReply*> out;
    for (QNetworkReply* reply : Http::manager().findChildren<QNetworkReply*>()) {
        if (reply->isRunning() && reply->url().port() == port) {
            out.insert(reply);
        }
    }
    return out;
}

// What the keyboard reaches now: the layer on top while one is open, else the window.
QWidget* reachable(QWidget* window)
{
    ModalOverlay* layer = ModalOverlay::openOver(window);
    if (!layer) {
        return window;
    }
    QWidget* surface = layer->findChild<QWidget*>(u"overlaySurface"_s);
    return surface ? surface : layer;
}

// The sending buttons the user reaches now: every ProgressButton shown and usable, however far
// down its pane, named with how many of that name came before it.
QList<std::pair<QString, QPointer<ProgressButton>>> sendingButtons(QWidget* window)
{
    QList<std::pair<QString, QPointer<ProgressButton>>> out;
    QHash<QString, int> seen;
    for (ProgressButton* b : reachable(window)->findChildren<ProgressButton*>()) {
        if (!b->isVisible() || !b->isEnabled()) {
            continue;
        }
        const QString name = nameOf(b);
        out.append({u"%1 #%2"_s.arg(name).arg(seen[name]++), b});
    }
    return out;
}

// Words in every empty field that takes them, where the user reaches now: what a button needs
// before it sends (an update, a message, a reason). A field for an address or a number (a link,
// an email, a phone) is left as it is: words there are refused before anything is sent.
void fillEmptyFields(QWidget* window)
{
    static const QStringList notWords{u"url"_s, u"link"_s, u"email"_s, u"phone"_s};
    for (QWidget* field : wordFields(reachable(window))) {
        const QString name = nameOf(field).toLower();
        const bool address = std::any_of(notWords.cbegin(), notWords.cend(),
                                         [&name](const QString& n) { return name.contains(n); });
        if (!address && fieldText(field).isEmpty()) {
            typeInto(field, u"Units on scene"_s);
        }
    }
}

// Where the focus is, for a fault's words.
QString focusNow(QWidget* window)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        return u"the focus is nowhere"_s;
    }
    return describe(focus, window) + (focus->isEnabled() ? QString() : u" (unavailable)"_s) +
           (focus->isVisible() ? QString() : u" (hidden)"_s);
}

// A key as the keyboard sends it: to the focused control, or to the window when none has it.
void keyToFocus(QWidget* window, Qt::Key key)
{
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to ? to : window, key);
}

} // namespace

// A screen reader's bridge, as on a desktop where one runs: the openers press a list's cards
// through it.
Q_IMPORT_PLUGIN(RecordingBridgePlugin)

Q_DECLARE_METATYPE(Answer)

class TestTabOrderSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tabFollowsTheReadingOrder_data();
    void tabFollowsTheReadingOrder();
    void tabMovesOnAfterEveryAnswer_data();
    void tabMovesOnAfterEveryAnswer();
    void escapeInATextFieldDoesWhatItDoesOnAButton_data();
    void escapeInATextFieldDoesWhatItDoesOnAButton();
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

void TestTabOrderSweep::tabMovesOnAfterEveryAnswer_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QString>("ready");
    QTest::addColumn<Answer>("answer");
    QList<Stop> stops = everyScreen();
    stops.append(formDialogs());
    for (const Stop& stop : std::as_const(stops)) {
        for (const Answer answer : {Answer::Saved, Answer::Refused}) {
            const QString row = QString::fromLatin1(stop.screen) +
                                (answer == Answer::Saved ? u", saved"_s : u", refused"_s);
            QTest::newRow(qPrintable(row)) << stop.level << stop.opener << stop.ready << answer;
        }
    }
}

// Every screen and form dialog of the tour, its data in and its empty fields given words: each
// sending button the keyboard reaches is pressed with Return (going on through the question it
// asks), against a server that saves whatever is sent, or one that refuses it. Once the answer
// is in, the focus is on a control that takes keys, and Tab, then Shift+Tab, move it: a control
// left unavailable or hidden with the focus (an update posted, its field emptied) would lose
// every key that follows.
void TestTabOrderSweep::tabMovesOnAfterEveryAnswer()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    QFETCH(Answer, answer);
    SweepWorld w(level);
    // Edit refuses a record of another incident than the one it opens.
    w.answerEveryIncident();
    const QPointer<QWidget> window = w.window.get();
    window->show();
    QVERIFY(KeyHelpers::activate(window));
    QVERIFY(opener(w));
    QVERIFY(waitForName(window, ready));
    const int port = w.backend.port();
    // The screen's own loads answered first, so that only what a press sends meets the answers:
    // none out for a while, since a screen starts some a turn after it shows (Edit its record).
    QElapsedTimer quiet;
    quiet.start();
    (void)QTest::qWaitFor(
        [&] {
            if (!requestsOutTo(port).isEmpty()) {
                quiet.restart();
            }
            return quiet.elapsed() >= 150;
        },
        10000);
    if (answer == Answer::Refused) {
        w.backend.answerEveryRequest([](const RecordedRequest&) {
            return ScriptedReply::json(json{{"success", false}, {"error", "Database unavailable"}},
                                       500);
        });
    } else {
        // What the world does not serve is saved, with the ids a save names.
        w.backend.answerUnscripted([](const RecordedRequest&) {
            return ScriptedReply::json(
                json{{"success", true}, {"ok", true}, {"draft_id", 77}, {"incident_id", 640}});
        });
    }

    QList<QPointer<Screen>> screens;
    QVERIFY(window);
    for (Screen* screen : shownScreens(window)) {
        screens.append(screen);
    }
    // The row's own dialog, when it is one: it stays open through the presses made in it.
    const QPointer<ModalOverlay> ownLayer = ModalOverlay::openOver(window);
    const bool inLayer = ownLayer;
    QStringList pressed;
    QStringList faults;
    QStringList checked;
    // A form that sends only what changed has a change to send.
    if (const QList<QWidget*> fields = wordFields(reachable(window));
        !fields.isEmpty() && !fieldText(fields.first()).isEmpty()) {
        typeInto(fields.first(), u" 2"_s);
    }
    for (int round = 0; round < 30; ++round) {
        fillEmptyFields(window);
        QPointer<ProgressButton> button;
        QString key;
        for (const auto& [name, b] : sendingButtons(window)) {
            if (!pressed.contains(name)) {
                key = name;
                button = b;
                break;
            }
        }
        if (!button) {
            break;
        }
        pressed.append(key);
        const int heard = int(w.backend.requests().size());
        const int heardByScanner = int(w.scanner.requests().size());
        const QSet<QNetworkReply*> out = requestsOutTo(port);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        // The questions the press asks are gone on through, by keys, with words where they ask
        // for them.
        for (int asked = 0; asked < 3; ++asked) {
            QCoreApplication::processEvents();
            const QPointer<ModalOverlay> layer = ModalOverlay::openOver(window);
            if (!layer || layer == ownLayer) {
                break;
            }
            fillEmptyFields(window);
            QAbstractButton* goOn = goOnButton(layer);
            if (!goOn || !(requestsOutTo(port) - out).isEmpty()) {
                break;
            }
            goOn->setFocus(Qt::TabFocusReason);
            QTest::keyClick(goOn, Qt::Key_Return);
        }
        QCoreApplication::processEvents();
        const bool sent = w.backend.requests().size() > heard ||
                          w.scanner.requests().size() > heardByScanner ||
                          !(requestsOutTo(port) - out).isEmpty();
        if (sent) {
            // The answers in, and those of what they start (a list read again), a few rounds.
            for (int settle = 0; settle < 4; ++settle) {
                QVERIFY(QTest::qWaitFor([port] { return requestsOutTo(port).isEmpty(); }, 10000));
                QTest::qWait(0);
                if (requestsOutTo(port).isEmpty()) {
                    break;
                }
            }
            const QString what = u"after %1's answer"_s.arg(key);
            // The focus where keys are taken: a screen moves it once it has drawn the answer.
            if (!QTest::qWaitFor(
                    [] {
                        QWidget* f = QApplication::focusWidget();
                        return f && f->isEnabled() && f->isVisible();
                    },
                    2000)) {
                faults.append(u"%1: %2"_s.arg(what, focusNow(window)));
            }
            for (const Qt::Key tab : {Qt::Key_Tab, Qt::Key_Backtab}) {
                const QPointer<QWidget> before = QApplication::focusWidget();
                const QString from = focusNow(window);
                keyToFocus(window, tab);
                const bool moved = QTest::qWaitFor(
                    [before] {
                        QWidget* f = QApplication::focusWidget();
                        return f && f != before && f->isEnabled() && f->isVisible();
                    },
                    2000);
                if (!moved) {
                    faults.append(u"%1: %2 from %3 left %4"_s.arg(
                        what, tab == Qt::Key_Tab ? u"Tab"_s : u"Shift+Tab"_s, from,
                        focusNow(window)));
                }
            }
            checked.append(key);
        }
        // What the press opened is closed again and a page it went to left; a screen of the
        // row that closed on its answer is opened again for the buttons still to press.
        for (int i = 0;
             i < 3 && ModalOverlay::openOver(window) && ModalOverlay::openOver(window) != ownLayer;
             ++i) {
            keys({QKeyCombination(Qt::Key_Escape)});
        }
        for (Screen* screen : shownScreens(window)) {
            if (!screens.contains(screen)) {
                if (Navigator* nav = Navigator::of(screen)) {
                    nav->pop();
                }
            }
        }
        QCoreApplication::processEvents();
        // A dialog closed on its answer has nothing more to press.
        if (inLayer ? !ownLayer || ModalOverlay::openOver(window) != ownLayer
                    : shownScreens(window).isEmpty()) {
            break;
        }
        const bool left =
            std::none_of(screens.cbegin(), screens.cend(),
                         [](const QPointer<Screen>& s) { return s && s->isVisible(); });
        if (left) {
            QVERIFY(opener(w));
            QVERIFY(waitForName(window, ready));
            (void)QTest::qWaitFor([port] { return requestsOutTo(port).isEmpty(); }, 10000);
            screens.clear();
            for (Screen* screen : shownScreens(window)) {
                screens.append(screen);
            }
        }
    }
    QStringList unsent = pressed;
    for (const QString& key : std::as_const(checked)) {
        unsent.removeOne(key);
    }
    qInfo().noquote()
        << u"answer sweep %1: %2 sending presses answered (%3), %4 faults; sent nothing: %5"_s
               .arg(QString::fromLatin1(QTest::currentDataTag()))
               .arg(checked.size())
               .arg(checked.join(u", "_s))
               .arg(faults.size())
               .arg(unsent.join(u", "_s));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
}

void TestTabOrderSweep::escapeInATextFieldDoesWhatItDoesOnAButton_data()
{
    addScreenRows();
    addFormDialogRows();
}

// Escape is one key wherever the focus is on a screen or in a dialog: with words typed into the
// first field that takes them, Escape pressed in that field does what it does on a button of the
// same screen (asks about the words, or nothing), and the question asked keeps the words when
// the user stays.
void TestTabOrderSweep::escapeInATextFieldDoesWhatItDoesOnAButton()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    SweepWorld w(level);
    // Held, so that the pause a reader takes before answering a question is the sweep's to give.
    w.fixClock(QDateTime::currentDateTime());
    w.answerEveryIncident();
    const QPointer<QWidget> window = w.window.get();
    window->show();
    QVERIFY(KeyHelpers::activate(window));
    // Each screen opened over another, as from More or a list: there is a way back to take.
    (void)w.nav->push(new Screen);
    QVERIFY(opener(w));
    QVERIFY(waitForName(window, ready));
    const int port = w.backend.port();
    (void)QTest::qWaitFor([port] { return requestsOutTo(port).isEmpty(); }, 10000);
    if (qobject_cast<TabsRoot*>(w.nav->top())) {
        QSKIP("the tab shell is the program's first page, with no way back to take");
    }
    QVERIFY(window);
    const QPointer<ModalOverlay> ownLayer = ModalOverlay::openOver(window);
    const bool inLayer = ownLayer;
    const QList<QWidget*> fields = wordFields(reachable(window));
    if (fields.isEmpty()) {
        QSKIP("no field that takes words here");
    }
    const QPointer<QWidget> field = fields.first();
    typeInto(field, u" Engine 4"_s);
    // Held so that a button its own Escape took away is read as gone.
    QPointer<QAbstractButton> button;
    for (QWidget* stop : ReadingOrder::tabStops(reachable(window))) {
        if ((button = qobject_cast<QAbstractButton*>(stop))) {
            break;
        }
    }
    QVERIFY(button);
    const QString buttonName = nameOf(button);
    const QString fieldName = nameOf(field);
    const QString typed = fieldText(field);
    QList<QPointer<Screen>> screens;
    for (Screen* screen : shownScreens(window)) {
        screens.append(screen);
    }

    // What Escape on `from` does: asks (the question answered with its focused answer, which
    // stays), leaves, or nothing.
    const auto escapeOn = [&](QWidget* from) -> QString {
        from->setFocus(Qt::TabFocusReason);
        QTest::keyClick(from, Qt::Key_Escape);
        const auto askedNow = [&] {
            ModalOverlay* top = ModalOverlay::openOver(window);
            return top && top != ownLayer ? top : nullptr;
        };
        const auto leftNow = [&] {
            return inLayer ? !ownLayer || ModalOverlay::openOver(window) != ownLayer
                           : std::none_of(screens.cbegin(), screens.cend(),
                                          [](const QPointer<Screen>& s) {
                                              return s && s->isVisible() && s->isShown();
                                          });
        };
        if (!QTest::qWaitFor([&] { return askedNow() || leftNow(); }, 5000)) {
            return u"nothing"_s;
        }
        if (!askedNow()) {
            return u"left"_s;
        }
        const QPointer<ModalOverlay> question = askedNow();
        // Answered as a reader does, once the question has been seen: a Return that comes with
        // it is taken for the press before it.
        w.clock->advance(PressGuard::pause);
        keyToFocus(window, Qt::Key_Return);
        // Gone, not only hidden: the way out that asked is ready for the next key once its
        // question has ended.
        if (!QTest::qWaitFor([&] { return !question; }, 5000)) {
            return u"asked, and staying did not close the question"_s;
        }
        if (!field || fieldText(field) != typed) {
            return u"asked, and staying lost the words"_s;
        }
        return u"asked"_s;
    };
    const QString inField = escapeOn(field);
    QVERIFY2(inField != u"left"_s,
             qPrintable(u"Escape in %1 left without asking"_s.arg(describe(field, window))));
    const QString onButton = escapeOn(button);
    qInfo().noquote() << u"escape sweep %1: in %2 %3; on %4 %5"_s.arg(
        QString::fromLatin1(QTest::currentDataTag()), fieldName, inField, buttonName, onButton);
    QCOMPARE(inField, onButton);
}

QTEST_MAIN(TestTabOrderSweep)
#include "test_tab_order_sweep.moc"
