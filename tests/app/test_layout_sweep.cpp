// What must be read can be seen, and nothing moves under the pointer. The program's messages are
// made to appear as the user meets them, against a fake backend that refuses (a draft that does
// not save, a decision the server turns down, settings that do not load), with real pointer
// clicks: no control drawn on the screen may have moved when the message shows, and the message
// is wholly in view. Every dialog of the program, opened at the smallest window the program
// allows, shows the whole of its content: no text cut short, no control squeezed.
#include "platform/http.h"
#include "screen_tour.h"
#include "shell/tabs.h"
#include "support/accessibility_recording.h"
#include "support/painted_list_probe.h"
#include "ui/banner.h"
#include "ui/modal_overlay.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {

QString nameOf(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    const QString name = iface ? iface->text(QAccessible::Name) : QString();
    return u"%1 \"%2\""_s.arg(QString::fromLatin1(w->metaObject()->className()), name.left(40));
}

// Where every control the user can point at is drawn in the window: the widgets that take a
// click, and the cards a list paints in view.
QHash<QString, QRect> drawnControls(QWidget* window)
{
    QHash<QString, QRect> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->visibleRegion().isEmpty() || w->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        const QString key =
            nameOf(w) + u" #"_s + QString::number(reinterpret_cast<quintptr>(w), 16);
        out.insert(key, QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
        if (auto* list = qobject_cast<PaintedList*>(w)) {
            for (int row = 0; row < list->count(); ++row) {
                const QRect card = list->rowRect(row);
                if (card.intersects(list->viewport()->rect())) {
                    out.insert(key + u" card "_s + list->model()->keyAt(row),
                               card.translated(list->viewport()->mapTo(window, QPoint(0, 0))));
                }
            }
        }
    }
    return out;
}

// The shown widget that says `text`, wholly in view: drawn inside the window and not cut by a
// pane it lies in.
QString whereShown(QWidget* window, const QString& text)
{
    QString cut;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (!w->isVisible() || !iface || !iface->text(QAccessible::Name).contains(text)) {
            continue;
        }
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        if (window->rect().contains(inWindow) && w->visibleRegion().boundingRect() == w->rect()) {
            return {};
        }
        cut = u"%1 drawn at %2,%3 %4x%5, in view %6 of its %7 px"_s.arg(nameOf(w))
                  .arg(inWindow.x())
                  .arg(inWindow.y())
                  .arg(inWindow.width())
                  .arg(inWindow.height())
                  .arg(w->visibleRegion().boundingRect().height())
                  .arg(w->height());
    }
    return cut.isEmpty() ? u"nothing shows \"%1\""_s.arg(text) : cut;
}

void resizeWindow(SweepWorld& w, QSize size)
{
    w.window->resize(size);
    w.nav->resize(size);
}

PaintedList* listOf(QWidget* window)
{
    for (auto* list : window->findChildren<PaintedList*>()) {
        if (list->isVisible()) {
            return list;
        }
    }
    return nullptr;
}

ModalOverlay* openLayer(QWidget* window)
{
    for (auto* layer : window->findChildren<ModalOverlay*>()) {
        if (layer->isVisible()) {
            return layer;
        }
    }
    return nullptr;
}

QPushButton* buttonIn(QWidget* root, const QString& text)
{
    for (auto* b : root->findChildren<QPushButton*>()) {
        if (b->isVisible() && b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// The quick approval of the queue's first incident, its question open.
bool openQuickApproval(SweepWorld& w)
{
    PaintedList* list = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                list = listOf(w.window.get());
                return list && PaintedListProbe(list).rowOf(u"incident:11"_s) >= 0;
            },
            10000)) {
        return false;
    }
    PaintedListProbe(list).click(u"incident:11"_s, u"Approve"_s);
    return QTest::qWaitFor([&] { return openLayer(w.window.get()) != nullptr; }, 10000);
}

// The text cut or the control squeezed inside a dialog's card.
QStringList squeezed(QWidget* surface)
{
    QStringList out;
    for (QWidget* w : surface->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->width() <= 0) {
            continue;
        }
        int needed = -1;
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            needed = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                : label->sizeHint().height();
        } else if (qobject_cast<QAbstractButton*>(w)) {
            needed = w->minimumSizeHint().height();
        }
        if (needed > 0 && w->height() < needed) {
            out.append(
                u"%1 drawn %2 px high, needs %3"_s.arg(nameOf(w)).arg(w->height()).arg(needed));
        }
        // A pane that scrolls shows its whole content while the window has room for it, and
        // never less than a few lines of it.
        if (auto* pane = qobject_cast<QScrollArea*>(w); pane && pane->widget()) {
            QWidget* content = pane->widget();
            const int width = pane->viewport()->width();
            const int whole = content->hasHeightForWidth() ? content->heightForWidth(width)
                                                           : content->sizeHint().height();
            const int shown = pane->viewport()->height();
            const bool roomLeft = surface->height() < surface->parentWidget()->height() * 85 / 100;
            if (shown < whole && (roomLeft || shown < 3 * pane->fontMetrics().lineSpacing())) {
                out.append(u"%1 shows %2 px of its %3 in a card %4 px high in a window of %5"_s
                               .arg(nameOf(w))
                               .arg(shown)
                               .arg(whole)
                               .arg(surface->height())
                               .arg(surface->parentWidget()->height()));
            }
        }
        // Outside a pane that scrolls, what the card cuts off cannot be reached at all.
        bool scrolls = false;
        for (QWidget* at = w->parentWidget(); at && at != surface; at = at->parentWidget()) {
            scrolls = scrolls || qobject_cast<QAbstractScrollArea*>(at);
        }
        if (!scrolls && !qobject_cast<QAbstractScrollArea*>(w) &&
            w->visibleRegion().boundingRect() != w->rect()) {
            out.append(u"%1 cut by the card: %2 of its %3 px in view"_s.arg(nameOf(w))
                           .arg(w->visibleRegion().boundingRect().height())
                           .arg(w->height()));
        }
    }
    return out;
}

// Every message shown in the window now, by the widget that shows it: whatever the kit speaks as
// a message (banners, snack bars, toasts, the messages of a screen) that says something.
QHash<QWidget*, QString> shownMessages(QWidget* window)
{
    QHash<QWidget*, QString> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        const auto* label =
            qobject_cast<QLabel*>(w->property("nelvoAnnouncedText").value<QObject*>());
        if (!label || !w->isVisible()) {
            continue;
        }
        const QString text =
            qobject_cast<Banner*>(w) ? static_cast<Banner*>(w)->text() : label->text();
        if (!text.trimmed().isEmpty()) {
            out.insert(w, text);
        }
    }
    return out;
}

// The messages of `now` that were not shown, or said something else, in `before`.
QHash<QWidget*, QString> newMessages(const QHash<QWidget*, QString>& before,
                                     const QHash<QWidget*, QString>& now)
{
    QHash<QWidget*, QString> out;
    for (auto at = now.cbegin(); at != now.cend(); ++at) {
        if (before.value(at.key()) != at.value()) {
            out.insert(at.key(), at.value());
        }
    }
    return out;
}

// The controls drawn in the window once they have held their places for a while: two reads on
// neighbouring turns can agree while a reply that lands a moment later still lays the screen out
// again.
QHash<QString, QRect> settledControls(QWidget* window)
{
    QHash<QString, QRect> controls = drawnControls(window);
    QElapsedTimer unchanged;
    unchanged.start();
    (void)QTest::qWaitFor(
        [&] {
            const QHash<QString, QRect> now = drawnControls(window);
            if (now != controls) {
                controls = now;
                unchanged.restart();
            }
            return unchanged.elapsed() >= 50;
        },
        5000);
    return controls;
}

QStringList movedBetween(const QHash<QString, QRect>& before, const QHash<QString, QRect>& after)
{
    QStringList moved;
    for (auto at = before.cbegin(); at != before.cend(); ++at) {
        // A list whose view a strip below it shortens moves nothing in it: only places count.
        if (after.contains(at.key()) && after.value(at.key()).topLeft() != at.value().topLeft()) {
            const QRect to = after.value(at.key());
            moved.append(u"%1 moved %2 px across and %3 px down"_s.arg(at.key())
                             .arg(to.x() - at.value().x())
                             .arg(to.y() - at.value().y()));
        }
    }
    return moved;
}

// The requests to the backend on `port` the program has out now.
QSet<QNetworkReply*> requestsOut(int port)
{
    QSet<QNetworkReply*> out;
    for (QNetworkReply* reply : Http::manager().findChildren<QNetworkReply*>()) {
        if (reply->isRunning() && reply->url().port() == port &&
            reply->url().path().startsWith(u"/v2/"_s)) {
            out.insert(reply);
        }
    }
    return out;
}

// The screens shown in the window now.
QList<Screen*> shownScreens(QWidget* window)
{
    QList<Screen*> out;
    for (Screen* screen : window->findChildren<Screen*>()) {
        if (screen->isVisible()) {
            out.append(screen);
        }
    }
    return out;
}

// The buttons of the screen a user points at, in the order of the screen: every shown, enabled
// one that takes the focus, but those that end the session.
QList<QPointer<QAbstractButton>> buttonsOf(QWidget* window)
{
    QList<QPointer<QAbstractButton>> out;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        const QString text = b->text().remove(u'&');
        if (b->isVisible() && b->isEnabled() && b->focusPolicy() != Qt::NoFocus &&
            !b->visibleRegion().isEmpty() && !text.contains(u"Log Out"_s) &&
            !text.contains(u"Sign Out"_s) && !qobject_cast<SnackBar*>(b->parentWidget())) {
            out.append(b);
        }
    }
    return out;
}

// The button of a question that goes on with what was asked (not the one that stays).
QAbstractButton* goOnButton(QWidget* layer)
{
    static const QStringList stays{u"Cancel"_s,  u"Stay"_s, u"Close"_s, u"No"_s,
                                   u"Dismiss"_s, u"Keep"_s, u"Back"_s};
    QAbstractButton* found = nullptr;
    for (QAbstractButton* b : layer->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && b->isEnabled() && !stays.contains(b->text().remove(u'&'))) {
            found = b;
        }
    }
    return found;
}

// A click where the widget is drawn with the pointer left there, as a user's hand leaves it.
void pointAndClick(QWidget* widget)
{
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QCursor::setPos(window->mapToGlobal(at));
    clickAt(widget);
}

} // namespace

Q_IMPORT_PLUGIN(RecordingBridgePlugin)

class TestLayoutSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aMessageMovesNothingAndShowsInView_data();
    void aMessageMovesNothingAndShowsInView();
    void everyStopHoldsStillWhenTheServerRefuses_data();
    void everyStopHoldsStillWhenTheServerRefuses();
    void everyDialogShowsItsWholeContent_data();
    void everyDialogShowsItsWholeContent();
};

void TestLayoutSweep::aMessageMovesNothingAndShowsInView_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QSize>("window");
    QTest::addColumn<Moves>("refuse");
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QString>("ready");
    QTest::addColumn<Moves>("aim");
    QTest::addColumn<Moves>("act");
    QTest::addColumn<QString>("message");

    const auto nothing = Moves([](SweepWorld&) { return true; });
    const auto tab = [](const QString& key) {
        return Opener([key](SweepWorld& w) -> QWidget* { return w.open(key); });
    };
    const auto refused = [](const char* method, const char* file, int status, const char* error) {
        return Moves([=](SweepWorld& w) {
            w.backend.onJson(method, u"/v2/"_s + QString::fromLatin1(file),
                             json{{"success", false}, {"error", error}}, status);
            return true;
        });
    };

    QTest::newRow("Submit: a draft that does not save")
        << 2 << QSize(1000, 800)
        << refused("POST", "incident_draft_save.php", 500, "Database unavailable")
        << tab(TabKeys::submit) << u"Select incident type"_s << Moves([](SweepWorld& w) {
               // Details typed, and the form scrolled down to its actions, as the user does.
               for (auto* details : w.window->findChildren<QPlainTextEdit*>()) {
                   if (details->accessibleName() == u"Details"_s) {
                       details->setFocus();
                       QTest::keyClicks(details, u"Smoke from the roof"_s);
                   }
               }
               QPushButton* save = buttonIn(w.window.get(), u"Save Draft"_s);
               auto* form = w.window->findChild<QScrollArea*>();
               if (save && form) {
                   form->ensureWidgetVisible(save);
               }
               return save != nullptr;
           })
        << Moves([](SweepWorld& w) { return click(w.window.get(), u"Save Draft"_s); })
        << u"Unable to save draft"_s;
    QTest::newRow("Approvals: a decision the server turns down")
        << 5 << QSize(1000, 800)
        << refused("POST", "incident_approval_action.php", 200, "Incident is not pending approval.")
        << tab(TabKeys::approvals) << u"Gas Leak"_s << nothing << Moves([](SweepWorld& w) {
               if (!openQuickApproval(w)) {
                   return false;
               }
               QPushButton* approve = buttonIn(openLayer(w.window.get()), u"Approve"_s);
               if (approve) {
                   QTest::mouseClick(approve, Qt::LeftButton);
               }
               return approve != nullptr;
           })
        << u"Incident is not pending approval."_s;
    QTest::newRow("System: settings that did not load, in a short window")
        << 5 << QSize(1000, 640)
        << refused("GET", "system_settings_get.php", 500, "Database unavailable")
        << tab(TabKeys::systemConfig) << u"Enable Pager Coding"_s << nothing << nothing
        << u"The current settings could not be loaded from the server."_s;
}

void TestLayoutSweep::aMessageMovesNothingAndShowsInView()
{
    QFETCH(int, level);
    QFETCH(QSize, window);
    QFETCH(Moves, refuse);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    QFETCH(Moves, aim);
    QFETCH(Moves, act);
    QFETCH(QString, message);
    SweepWorld w(level);
    resizeWindow(w, window);
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(refuse(w));
    QVERIFY(opener(w));
    QVERIFY(waitForName(w.window.get(), ready));
    QVERIFY(aim(w));
    // What arrived with the screen's data is laid out on a later turn.
    QHash<QString, QRect> before;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QHash<QString, QRect> now = drawnControls(w.window.get());
            const bool settled = now == before;
            before = now;
            return settled;
        },
        5000));
    QVERIFY(act(w));
    QVERIFY(waitForName(w.window.get(), message));
    // The question that led to the request has closed by now; what it covered is read again.
    QVERIFY(QTest::qWaitFor([&] { return openLayer(w.window.get()) == nullptr; }, 5000));

    // The message's own room is laid out on a later turn too.
    QHash<QString, QRect> after;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QHash<QString, QRect> now = drawnControls(w.window.get());
            const bool settled = now == after;
            after = now;
            return settled;
        },
        5000));
    QStringList moved;
    for (auto at = before.cbegin(); at != before.cend(); ++at) {
        if (after.contains(at.key()) && after.value(at.key()) != at.value()) {
            moved.append(u"%1 moved from %2,%3 to %4,%5"_s.arg(at.key())
                             .arg(at.value().x())
                             .arg(at.value().y())
                             .arg(after.value(at.key()).x())
                             .arg(after.value(at.key()).y()));
        }
    }
    const QString hidden = whereShown(w.window.get(), message);
    qInfo().noquote() << u"layout sweep %1: %2 controls, %3 moved, message %4"_s
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(before.size())
                             .arg(moved.size())
                             .arg(hidden.isEmpty() ? u"in view"_s : hidden);
    QVERIFY2(moved.isEmpty(), qPrintable(moved.join(u"\n"_s)));
    QVERIFY2(hidden.isEmpty(), qPrintable(hidden));
}

void TestLayoutSweep::everyStopHoldsStillWhenTheServerRefuses_data()
{
    addScreenRows();
}

// Every screen and dialog of the tour, its data in, then a server that refuses whatever is sent
// or loaded: each of the screen's buttons is pressed with the pointer (going on through the
// question it asks, if any); where the press sends, the refusal is let through once the screen
// is at rest, and the message that tells it may move no control drawn on the screen, is wholly
// in view, and does not cover the pointer.
void TestLayoutSweep::everyStopHoldsStillWhenTheServerRefuses()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    SweepWorld w(level);
    resizeWindow(w, QSize(1000, 800));
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(opener(w));
    QVERIFY(waitForName(w.window.get(), ready));
    QWidget* window = w.window.get();
    // The screen's own loads answered first: a load still out when the refusals begin is refused
    // too, and whether it was depends on how fast the machine is.
    (void)QTest::qWaitFor([&w] { return requestsOut(w.backend.port()).isEmpty(); }, 5000);
    (void)settledControls(window);

    // From here on every answer is a refusal, held until the test lets it go.
    auto gate = std::make_shared<std::shared_ptr<ReplyGate>>(std::make_shared<ReplyGate>());
    w.backend.answerEveryRequest([gate](const RecordedRequest&) {
        ScriptedReply refusal =
            ScriptedReply::json(json{{"success", false}, {"error", "Database unavailable"}}, 500);
        refusal.heldBy = *gate;
        return refusal;
    });

    const QList<Screen*> screens = shownScreens(window);
    QStringList faults;
    QStringList silent;
    int sent = 0;
    int told = 0;
    for (const QPointer<QAbstractButton>& button : buttonsOf(window)) {
        if (!button || !button->isVisible() || !button->isEnabled() ||
            button->visibleRegion().isEmpty() || ModalOverlay::openOver(window)) {
            continue;
        }
        const QString pressed = nameOf(button);
        const QSet<QNetworkReply*> out = requestsOut(w.backend.port());
        const int heard = int(w.backend.requests().size());
        pointAndClick(button);
        QCoreApplication::processEvents();
        // The button whose press sent: the one pressed, or the one that goes on in what it opened.
        QPointer<QAbstractButton> sender = button.data();
        if (ModalOverlay* layer = ModalOverlay::openOver(window)) {
            if (QAbstractButton* goOn = goOnButton(layer)) {
                pointAndClick(goOn);
                QCoreApplication::processEvents();
                sender = goOn;
            }
        }
        bool wentOn = false;
        for (Screen* screen : shownScreens(window)) {
            wentOn = wentOn || !screens.contains(screen);
        }
        // A press that sends: a request the press put out, or one the server has heard since.
        QList<QPointer<QNetworkReply>> putOut;
        for (QNetworkReply* reply : requestsOut(w.backend.port()) - out) {
            putOut.append(reply);
        }
        const bool sends = !putOut.isEmpty() || w.backend.requests().size() > heard;
        // A press that goes to another screen is the tour's own stop; here it is left again.
        if (sends && !wentOn) {
            ++sent;
            const QPoint pointer = window->mapFromGlobal(QCursor::pos());
            // The press itself may draw the button busy: the screen is read once it rests.
            QVERIFY(QTest::qWaitFor([&] { return !(*gate)->waiting.empty(); }, 10000));
            const QHash<QString, QRect> before = settledControls(window);
            const QHash<QWidget*, QString> heldMessages = shownMessages(window);
            // Pressed again while its answer is out, as an impatient hand does: nothing more is
            // sent (a question it asks again is answered Cancel).
            if (sender && sender->isVisible()) {
                const QSet<QNetworkReply*> outBefore = requestsOut(w.backend.port());
                pointAndClick(sender);
                QCoreApplication::processEvents();
                if (ModalOverlay* layer = ModalOverlay::openOver(window)) {
                    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                                : layer,
                                    Qt::Key_Escape);
                    (void)QTest::qWaitFor([&] { return !ModalOverlay::openOver(window); }, 5000);
                }
                const bool again = QTest::qWaitFor(
                    [&] { return !(requestsOut(w.backend.port()) - outBefore).isEmpty(); }, 200);
                if (again) {
                    QStringList to;
                    for (QNetworkReply* reply : requestsOut(w.backend.port()) - outBefore) {
                        to.append(reply->url().path());
                    }
                    faults.append(
                        u"%1 pressed again while its request was out sent again (%2)"_s.arg(
                            pressed, to.join(u", "_s)));
                }
            }
            (*gate)->release();
            // The screen reads the refusals of what the press sent (and of what it sent on
            // reading them), then comes to rest.
            // A poller's requests go on for ever: a few rounds of it are enough.
            QHash<QString, QRect> after;
            for (int round = 0; round < 4; ++round) {
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return std::all_of(putOut.cbegin(), putOut.cend(),
                                           [](const QPointer<QNetworkReply>& reply) {
                                               return !reply || reply->isFinished();
                                           });
                    },
                    10000));
                after = settledControls(window);
                putOut.clear();
                for (QNetworkReply* reply : requestsOut(w.backend.port())) {
                    putOut.append(reply);
                }
                if (putOut.isEmpty()) {
                    break;
                }
            }
            const QHash<QWidget*, QString> appeared =
                newMessages(heldMessages, shownMessages(window));
            const bool said = !appeared.isEmpty();
            *gate = std::make_shared<ReplyGate>();
            for (const QString& moved : movedBetween(before, after)) {
                faults.append(u"after %1: %2"_s.arg(pressed, moved));
            }
            if (!said) {
                silent.append(pressed);
            }
            for (auto at = appeared.cbegin(); said && at != appeared.cend(); ++at) {
                ++told;
                QWidget* message = at.key();
                const QString where = whereShown(window, at.value().left(40));
                if (!where.isEmpty()) {
                    faults.append(
                        u"after %1: \"%2\" not in view: %3"_s.arg(pressed, at.value(), where));
                }
                const bool floats =
                    qobject_cast<SnackBar*>(message) || qobject_cast<Toast*>(message);
                if (floats && window->rect().contains(pointer) &&
                    QRect(message->mapTo(window, QPoint(0, 0)), message->size())
                        .contains(pointer)) {
                    faults.append(
                        u"after %1: \"%2\" drawn over the pointer"_s.arg(pressed, at.value()));
                }
            }
        }
        // What the press opened is closed again, and a page it went to is left.
        for (int i = 0; i < 3 && ModalOverlay::openOver(window); ++i) {
            keys({QKeyCombination(Qt::Key_Escape)});
        }
        for (Screen* screen : shownScreens(window)) {
            if (!screens.contains(screen)) {
                if (Navigator* nav = Navigator::of(screen)) {
                    nav->pop();
                }
            }
        }
        (*gate)->release();
        *gate = std::make_shared<ReplyGate>();
    }
    // What is still out is answered while this world lasts.
    (*gate)->release();
    (void)QTest::qWaitFor([&] { return requestsOut(w.backend.port()).isEmpty(); }, 10000);
    qInfo().noquote()
        << u"refusal sweep %1: %2 sends, %3 messages, %4 faults; no message after: %5"_s
               .arg(QString::fromLatin1(QTest::currentDataTag()))
               .arg(sent)
               .arg(told)
               .arg(faults.size())
               .arg(silent.join(u", "_s));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
}

void TestLayoutSweep::everyDialogShowsItsWholeContent_data()
{
    // The tour's dialogs and sheets.
    addScreenRows([](const QString& name) { return name.contains(u"sheet"_s); });
    QTest::newRow("approval from the queue") << 5 << Opener([](SweepWorld& w) -> QWidget* {
        w.open(TabKeys::approvals);
        return openQuickApproval(w) ? w.window.get() : nullptr;
    }) << u"Post to ONDREL"_s;
    QTest::newRow("Submit layout order") << 2 << Opener([](SweepWorld& w) -> QWidget* {
        w.open(TabKeys::submit);
        return click(w.window.get(), u"Edit Order"_s) ? w.window.get() : nullptr;
    }) << u"Location"_s;
}

void TestLayoutSweep::everyDialogShowsItsWholeContent()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    SweepWorld w(level);
    resizeWindow(w, TabsRoot::minimumWindowSize);
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(opener(w));
    QVERIFY(waitForName(w.window.get(), ready));
    QVERIFY(QTest::qWaitFor([&] { return openLayer(w.window.get()) != nullptr; }, 10000));
    QWidget* surface = openLayer(w.window.get())->findChild<QWidget*>(u"overlaySurface"_s);
    QVERIFY(surface);
    // The card is fitted to its content on a later turn.
    QStringList found;
    (void)QTest::qWaitFor(
        [&] {
            found = squeezed(surface);
            return found.isEmpty();
        },
        3000);
    qInfo().noquote() << u"dialog sweep %1: %2 cut or squeezed"_s
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(found.size());
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u"\n"_s)));
}

QTEST_MAIN(TestLayoutSweep)
#include "test_layout_sweep.moc"
