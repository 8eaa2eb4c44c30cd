// What must be read can be seen, and nothing moves under the pointer. The program's messages are
// made to appear as the user meets them, against a fake backend that refuses (a draft that does
// not save, a decision the server turns down, settings that do not load), with real pointer
// clicks: no control drawn on the screen may have moved when the message shows, and the message
// is wholly in view. Every dialog of the program, opened at the smallest window the program
// allows, shows the whole of its content: no text cut short, no control squeezed. In every sheet
// and picker, choosing, unchoosing and clearing rows moves no row or control that stays drawn,
// also while a slow server's answer to the choice is out. Every action that sends, pressed against
// a slow server, moves nothing while its busy text shows nor once its answer (a success or a
// refusal) is told, and a clip that loads moves nothing around it.
#include "platform/home_state.h"
#include "platform/http.h"
#include "scanner/media_channel_setup.h"
#include "screen_tour.h"
#include "sending_buttons.h"
#include "shell/tabs.h"
#include "submit/submit.h"
#include "submit/submit_agencies.h"
#include "submit/submit_controller.h"
#include "support/accessibility_recording.h"
#include "support/painted_list_probe.h"
#include "sweep_actions.h"
#include "ui/banner.h"
#include "ui/dialogs.h"
#include "ui/modal_overlay.h"
#include "ui/navigator.h"
#include "ui/screen.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace ScreenTour;

namespace {

QString classAndName(QWidget* w)
{
    QAccessibleInterface* iface = WidgetHelpers::readingOf(w);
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
        const QString key = classAndName(w) + u" #"_s + QString::number(WidgetHelpers::identity(w));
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
        QAccessibleInterface* iface = WidgetHelpers::readingOf(w);
        if (!w->isVisible() || !iface || !iface->text(QAccessible::Name).contains(text)) {
            continue;
        }
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        if (window->rect().contains(inWindow) && w->visibleRegion().boundingRect() == w->rect()) {
            return {};
        }
        cut = u"%1 drawn at %2,%3 %4x%5, in view %6 of its %7 px"_s.arg(classAndName(w))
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
            out.append(u"%1 drawn %2 px high, needs %3"_s.arg(classAndName(w))
                           .arg(w->height())
                           .arg(needed));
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
                               .arg(classAndName(w))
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
            out.append(u"%1 cut by the card: %2 of its %3 px in view"_s.arg(classAndName(w))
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

// The messages shown now, by the identity of the widget that shows each: what is kept across
// turns of the event loop, where a new message may take the address of one gone.
QHash<quint64, QString> messagesById(const QHash<QWidget*, QString>& shown)
{
    QHash<quint64, QString> out;
    for (auto at = shown.cbegin(); at != shown.cend(); ++at) {
        out.insert(WidgetHelpers::identity(at.key()), at.value());
    }
    return out;
}

// The messages of `now` that were not shown, or said something else, in `before`.
QHash<QWidget*, QString> newMessages(const QHash<quint64, QString>& before,
                                     const QHash<QWidget*, QString>& now)
{
    QHash<QWidget*, QString> out;
    for (auto at = now.cbegin(); at != now.cend(); ++at) {
        if (before.value(WidgetHelpers::identity(at.key())) != at.value()) {
            out.insert(at.key(), at.value());
        }
    }
    return out;
}

// Where `read` finds the controls once they have held their places for a while: two reads on
// neighbouring turns can agree while a reply that lands a moment later still lays the screen out
// again.
QHash<QString, QRect> settled(const std::function<QHash<QString, QRect>()>& read)
{
    QHash<QString, QRect> controls = read();
    QElapsedTimer unchanged;
    unchanged.start();
    (void)QTest::qWaitFor(
        [&] {
            const QHash<QString, QRect> now = read();
            if (now != controls) {
                controls = now;
                unchanged.restart();
            }
            return unchanged.elapsed() >= 50;
        },
        5000);
    return controls;
}

// The controls drawn in the window, settled.
QHash<QString, QRect> settledControls(QWidget* window)
{
    return settled([window] { return drawnControls(window); });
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

// A click where the widget is drawn with the pointer left there, as a user's hand leaves it.
void pointAndClick(QWidget* widget)
{
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, widget->rect().center());
    QCursor::setPos(window->mapToGlobal(at));
    clickAt(widget);
}

// ---- Picking in sheets and pickers -----------------------------------------------------------

// Every control inside `root` the user can point at, where it is drawn in the window, and every
// row an item view of it draws in view, by the row's text (a row that a model made anew is still
// the same row).
QHash<QString, QRect> pickerControls(QWidget* root)
{
    QWidget* window = root->window();
    QHash<QString, QRect> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->visibleRegion().isEmpty() || w->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        // A box is named by what it shows, which a choice changes: it goes by what it is for.
        const QString unique =
            (qobject_cast<QComboBox*>(w)
                 ? u"QComboBox \"%1\""_s.arg(w->accessibleName() + w->accessibleDescription())
                 : classAndName(w)) +
            u" #"_s + QString::number(WidgetHelpers::identity(w));
        out.insert(unique, QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
        auto* view = qobject_cast<QAbstractItemView*>(w);
        if (!view || !view->model()) {
            continue;
        }
        const QRect shown = view->viewport()->rect();
        const QPoint origin = view->viewport()->mapTo(window, QPoint(0, 0));
        // Where the list's first row is, in view or not: a list that scrolls by itself moves
        // every row in it, also those it brings into view only.
        const QModelIndex first = view->model()->index(0, 0, view->rootIndex());
        if (first.isValid()) {
            out.insert(unique + u" scrolled"_s,
                       QRect(view->visualRect(first).topLeft() + origin, QSize(1, 1)));
        }
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
            const QRect at = view->visualRect(index);
            if (at.isValid() && at.intersects(shown)) {
                QString rowKey = unique + u" row \""_s + index.data().toString() + u'"';
                for (int n = 2; out.contains(rowKey); ++n) {
                    rowKey = unique + u" row \""_s + index.data().toString() + u"\" #"_s +
                             QString::number(n);
                }
                out.insert(rowKey, at.translated(origin));
            }
        }
    }
    return out;
}

// Where the picker stands: the sheet or picker dialog open over the window, else the page.
QWidget* pickerRoot(QWidget* window, const QPointer<QWidget>& page)
{
    if (ModalOverlay* layer = ModalOverlay::openOver(window)) {
        return layer->surface();
    }
    return page && page != window && page->isVisible() ? page.data() : nullptr;
}

// Brings `widget` into view in the panes that scroll around it, as a hand scrolls to it.
bool scrolledTo(QWidget* widget)
{
    if (!widget) {
        return false;
    }
    for (QWidget* at = widget->parentWidget(); at; at = at->parentWidget()) {
        if (auto* pane = qobject_cast<QScrollArea*>(at)) {
            pane->ensureWidgetVisible(widget);
        }
    }
    const QPointer<QWidget> held = widget;
    return QTest::qWaitFor([&held] { return !held || !held->visibleRegion().isEmpty(); }, 2000) &&
           held;
}

// A click on the point of `view`'s row that says `text`: its middle, or its far end (where a
// row's tick or mark sits), with the pointer left there. False when no such row is in view.
bool clickRow(QAbstractItemView* view, const QString& text, bool farEnd)
{
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        const QRect at = view->visualRect(index);
        if (index.data().toString() != text || !view->viewport()->rect().contains(at)) {
            continue;
        }
        const QPoint point =
            farEnd ? QPoint(at.right() - at.height() / 2, at.center().y()) : at.center();
        QCursor::setPos(view->viewport()->mapToGlobal(point));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        return true;
    }
    return false;
}

// The texts of the first `count` rows `view` shows wholly that can be chosen.
QStringList rowsInView(QAbstractItemView* view, int count)
{
    QStringList out;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()) && out.size() < count;
         ++row) {
        const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
        if ((index.flags() & Qt::ItemIsEnabled) &&
            view->viewport()->rect().contains(view->visualRect(index)) &&
            !out.contains(index.data().toString())) {
            out.append(index.data().toString());
        }
    }
    return out;
}

// A button that clears what a picker has chosen.
bool clears(QAbstractButton* button)
{
    const QString text = button->text().remove(u'&');
    return text == u"Clear"_s || text == u"Clear Selection"_s || text == u"Clear All"_s ||
           text == u"All Off"_s;
}

// Picks, unpicks and clears in the picker open in the window (a sheet over it, else `page`), as
// a hand does with the pointer: in each list the first two rows in view (the list scrolled to its
// middle first where it scrolls), by their middle and then by their far end where a tick sits;
// the switches and choice chips it holds, each on and off again; then its Clear. After each press
// the picker is read where it rests (a request held by a slow server read while it waits, then
// answered), and every row and control still drawn must be where it was before the press.
QStringList walkPicker(SweepWorld& w, const QPointer<QWidget>& page, QStringList* done)
{
    const QPointer<QWidget> window = w.window.get();
    QStringList faults;
    const auto rest = [&](const QString& step, const QHash<QString, QRect>& before) {
        QCoreApplication::processEvents();
        for (int round = 0; round < 12; ++round) {
            // What the press sent is answered, or waits at a slow server.
            (void)QTest::qWaitFor(
                [&] {
                    return requestsOut(w.backend.port()).isEmpty() ||
                           !w.backend.heldReplies()->waiting.empty();
                },
                10000);
            QPointer<QWidget> root = pickerRoot(window, page);
            if (!root) {
                return;
            }
            const QHash<QString, QRect> now =
                settled([&] { return root ? pickerControls(root) : QHash<QString, QRect>(); });
            const bool waiting = !w.backend.heldReplies()->waiting.empty();
            for (const QString& moved : movedBetween(before, now)) {
                faults.append(
                    u"%1%2: %3"_s.arg(step, waiting ? u" (its answer out)"_s : QString(), moved));
            }
            if (!waiting && requestsOut(w.backend.port()).isEmpty()) {
                return;
            }
            w.backend.answerHeld();
        }
    };
    // `aim` brings what is pressed into view first, as a hand scrolls to it: the picker is read
    // once it is there.
    const auto step = [&](const QString& what, const std::function<bool()>& press,
                          const std::function<void()>& aim = {}) {
        if (aim) {
            aim();
        }
        const QPointer<QWidget> root = pickerRoot(window, page);
        if (!root) {
            return false;
        }
        const QHash<QString, QRect> before =
            settled([&root] { return root ? pickerControls(root) : QHash<QString, QRect>(); });
        if (!press()) {
            return true;
        }
        done->append(what);
        // A question the press asks is answered as asked for; a form it opens is left again.
        QCoreApplication::processEvents();
        if (QPointer<Dialog> asked = qobject_cast<Dialog*>(ModalOverlay::openOver(window))) {
            if (QAbstractButton* goOn = goOnButton(asked)) {
                pointAndClick(goOn);
            }
            if (!QTest::qWaitFor([&asked] { return !asked || !asked->isVisible(); }, 2000) &&
                asked) {
                QWidget* focused = QApplication::focusWidget();
                QTest::keyClick(focused && asked->isAncestorOf(focused) ? focused : asked.data(),
                                Qt::Key_Escape);
                (void)QTest::qWaitFor([&asked] { return !asked || !asked->isVisible(); }, 5000);
            }
        }
        rest(what, before);
        return pickerRoot(window, page) != nullptr;
    };

    // The picker is found again before each part of the walk: a step may have put another in
    // its place.
    QPointer<QWidget> root = pickerRoot(window, page);
    if (!root) {
        return {u"no picker open"_s};
    }
    QList<QPointer<QAbstractItemView>> views;
    for (auto* view : root->findChildren<QAbstractItemView*>()) {
        if (view->isVisible() && view->model() && view->model()->rowCount(view->rootIndex()) > 0) {
            views.append(view);
        }
    }
    for (const QPointer<QAbstractItemView>& view : views) {
        if (!view || !view->isVisible()) {
            continue;
        }
        // Halfway down a list that scrolls, as a hand leaves it after looking for a row.
        if (QScrollBar* bar = view->verticalScrollBar(); bar && bar->maximum() > 0) {
            bar->setValue(bar->maximum() / 2);
        }
        const QStringList rows = rowsInView(view, 2);
        const QString list = classAndName(view);
        for (const bool farEnd : {false, true}) {
            for (const QString& text : rows) {
                const QString what = u"%1 %2 of %3"_s.arg(
                    farEnd ? u"the far end of"_s : u"the middle of"_s, u'"' + text + u'"', list);
                if (!step(what, [&] { return view && clickRow(view, text, farEnd); })) {
                    return faults;
                }
            }
        }
    }
    // A row chosen again, so that the picker has something to clear.
    for (const QPointer<QAbstractItemView>& view : views) {
        const QStringList rows = view && view->isVisible() ? rowsInView(view, 1) : QStringList();
        if (!rows.isEmpty() &&
            !step(u"the middle of \"%1\" of %2 again"_s.arg(rows.first(), classAndName(view)),
                  [&] { return view && clickRow(view, rows.first(), false); })) {
            return faults;
        }
    }
    // Switches and chips: each pressed, and pressed again, once it takes a press.
    if (!(root = pickerRoot(window, page))) {
        return faults;
    }
    QList<QPointer<QAbstractButton>> toggles;
    for (auto* button : root->findChildren<QAbstractButton*>()) {
        if (toggles.size() < 6 && button->isCheckable() && button->isVisible()) {
            toggles.append(button);
        }
    }
    for (const QPointer<QAbstractButton>& toggle : toggles) {
        for (int again = 0; again < 2; ++again) {
            const QString what = u"pressing %1"_s.arg(toggle ? classAndName(toggle) : QString());
            const auto ready = [&toggle] {
                return !toggle || (toggle->isVisible() && toggle->isEnabled());
            };
            if (!step(
                    what,
                    [&] {
                        if (!toggle || !ready() || toggle->visibleRegion().isEmpty()) {
                            return false;
                        }
                        pointAndClick(toggle);
                        return true;
                    },
                    [&] {
                        if (QTest::qWaitFor(ready, 5000) && toggle) {
                            (void)scrolledTo(toggle);
                        }
                    })) {
                return faults;
            }
        }
    }
    // Choices in a box (a county): the next one, by the keyboard, and back.
    if (!(root = pickerRoot(window, page))) {
        return faults;
    }
    QList<QPointer<QComboBox>> boxes;
    for (auto* box : root->findChildren<QComboBox*>()) {
        if (boxes.size() < 2 && box->isVisible() && box->isEnabled() && box->count() > 1 &&
            !box->visibleRegion().isEmpty()) {
            boxes.append(box);
        }
    }
    for (const QPointer<QComboBox>& box : boxes) {
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
            const QString what =
                u"choosing %1 in %2"_s.arg(key == Qt::Key_Down ? u"the next"_s : u"the first"_s,
                                           box ? classAndName(box) : QString());
            if (!step(
                    what,
                    [&] {
                        if (!box || !box->isVisible() || !box->isEnabled() || !box->hasFocus()) {
                            return false;
                        }
                        QTest::keyClick(box, key);
                        return true;
                    },
                    [&] {
                        if (box && box->isVisible() && box->isEnabled()) {
                            box->setFocus(Qt::TabFocusReason);
                            (void)scrolledTo(box);
                        }
                    })) {
                return faults;
            }
        }
    }
    // Rows drawn as buttons in a pane that scrolls (a channel to report, a department to tick):
    // the first, the second, and the first again.
    if (!(root = pickerRoot(window, page))) {
        return faults;
    }
    QList<QPointer<QAbstractButton>> rowButtons;
    for (auto* pane : root->findChildren<QScrollArea*>()) {
        for (auto* button : pane->findChildren<QAbstractButton*>()) {
            if (rowButtons.size() < 2 && !button->isCheckable() && button->isVisible() &&
                button->isEnabled() && !button->visibleRegion().isEmpty() &&
                !qobject_cast<QLineEdit*>(button->parentWidget())) {
                rowButtons.append(button);
            }
        }
    }
    if (!rowButtons.isEmpty()) {
        rowButtons.append(rowButtons.first());
    }
    for (const QPointer<QAbstractButton>& row : rowButtons) {
        const QString what = u"pressing %1"_s.arg(row ? classAndName(row) : QString());
        if (!step(what, [&] {
                if (!row || !row->isVisible() || !row->isEnabled()) {
                    return false;
                }
                pointAndClick(row);
                return true;
            })) {
            return faults;
        }
    }
    if (!(root = pickerRoot(window, page))) {
        return faults;
    }
    for (auto* button : root->findChildren<QAbstractButton*>()) {
        if (clears(button) && button->isVisible() && button->isEnabled()) {
            const QPointer<QAbstractButton> clear(button);
            (void)step(u"pressing "_s + classAndName(button), [&] {
                if (clear) {
                    pointAndClick(clear);
                }
                return clear != nullptr;
            });
            break;
        }
    }
    return faults;
}

// ---- Sending actions, busy and answered --------------------------------------------------------

// Where every control the user can point at is drawn in the window, by the control itself (a
// button that says "Submitting…" or "Clear Error Flag" now is the one that said "Submit" or "Flag
// for Error"), with the name it had when `names` was filled.
QHash<QString, QRect> controlsByWidget(QWidget* window, QHash<QString, QString>* names = nullptr)
{
    QHash<QString, QRect> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->visibleRegion().isEmpty() || w->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        // By identity, not by address: a widget made where a deleted one was is another one.
        static quint64 made = 0;
        QVariant id = w->property("nelvoSweepId");
        if (!id.isValid()) {
            id = ++made;
            w->setProperty("nelvoSweepId", id);
        }
        const QString key = QString::fromLatin1(w->metaObject()->className()) + u" #"_s +
                            QString::number(id.toULongLong());
        out.insert(key, QRect(w->mapTo(window, QPoint(0, 0)), w->size()));
        if (names && !names->contains(key)) {
            names->insert(key, classAndName(w));
        }
    }
    return out;
}

// ---- Words typed as a sheet opens -------------------------------------------------------------

// What the picker holds chosen: each row's tick, in every list of it (a row hidden by a search
// included), each switch and chip, each box's choice, and every line that counts what is chosen.
QHash<QString, QString> picksIn(QWidget* root)
{
    QHash<QString, QString> out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
                out.insert(classAndName(view) + u" row \""_s + index.data().toString() + u'"',
                           index.data(Qt::CheckStateRole).toString() + u' ' +
                               index.data(Qt::AccessibleDescriptionRole).toString());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w);
                   button && button->isCheckable()) {
            out.insert(classAndName(button), button->isChecked() ? u"on"_s : u"off"_s);
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            out.insert(
                u"QComboBox \"%1\""_s.arg(box->accessibleName() + box->accessibleDescription()),
                box->currentText());
        } else if (auto* label = qobject_cast<QLabel*>(w);
                   label && label->text().contains(u"selected"_s, Qt::CaseInsensitive)) {
            out.insert(classAndName(label), label->text());
        }
    }
    return out;
}

// The controls of `before` drawn elsewhere in `now`, each named as it was.
QStringList movedControls(const QHash<QString, QRect>& before, const QHash<QString, QRect>& now,
                          const QHash<QString, QString>& names)
{
    QStringList moved;
    for (auto at = before.cbegin(); at != before.cend(); ++at) {
        const auto to = now.constFind(at.key());
        if (to != now.cend() && to->topLeft() != at->topLeft()) {
            moved.append(u"%1 moved %2 px across and %3 px down"_s.arg(names.value(at.key()))
                             .arg(to->x() - at->x())
                             .arg(to->y() - at->y()));
        }
    }
    moved.sort();
    return moved;
}

// The incident of the detail as a level 6 account reads it: its error tracking, flagged once the
// flag has been sent.
void serveFlaggableIncident(SweepWorld& w)
{
    FakeBackend* backend = &w.backend;
    w.backend.onHandler("GET", v2("incident.php"), [backend](const RecordedRequest&) {
        json incident = detail();
        const bool flagged = !backend->requestsTo(v2("incident_error_flag.php")).isEmpty();
        incident["error_tracking"] = {{"level6_access", true},
                                      {"error_flagged", flagged},
                                      {"dispatcher_error_count", 1},
                                      {"approver_error_count", 0}};
        return ScriptedReply::json(json{{"success", true}, {"incident", incident}});
    });
}

// The incident of the detail as the server has it: no update yet, then the one posted.
void serveIncidentTakingUpdates(SweepWorld& w)
{
    FakeBackend* backend = &w.backend;
    w.backend.onHandler("GET", v2("incident.php"), [backend](const RecordedRequest&) {
        json incident = detail();
        const bool updated = !backend->requestsTo(v2("incident_update.php")).isEmpty();
        incident["notes"] = updated ? "Command established" : "";
        return ScriptedReply::json(json{{"success", true}, {"incident", incident}});
    });
}

// The sending buttons of the one table, and those the tour's screens show only to another
// account or in a dialog of their own: the detail's error flag, the Dashboard's new notice.
QList<SendingRow> sendingActions()
{
    QList<SendingRow> rows = everySendingButton();
    for (SendingRow& row : rows) {
        if (row.button.name == u"Post Update"_s) {
            row.button.serve = serveIncidentTakingUpdates;
        }
    }
    const QHash<QString, Stop> stops = stopsByScreen();
    rows += SendingRow{stops.value(u"incident detail"_s),
                       {.name = u"Flag for Error"_s,
                        .method = "POST",
                        .path = v2("incident_error_flag.php"),
                        .answer = json{{"success", true}},
                        .success = u"Incident flagged for error."_s,
                        .serve = serveFlaggableIncident}};
    rows += SendingRow{
        stops.value(u"administrator: Dashboard"_s),
        {.name = u"Add"_s,
         .method = "POST",
         .path = v2("important_notices_admin.php"),
         .answer = json{{"success", true}},
         .prepare = inTurn({pressOn(u"Add notice"_s), typeInto(u"Title"_s, u"Hydrant out"_s),
                            typeInto(u"Message"_s, u"Use the one on Mill Rd"_s)}),
         .leavesPage = true,
         .on = u"Add Notice"_s}};
    return rows;
}

// Whether the answer to the press of `b` waits at the slow server.
bool answerWaits(SweepWorld& w, const SendingButton& b)
{
    return !b.scannerFile.isEmpty() ? w.scanner.heldCount() > 0
                                    : !w.backend.heldReplies()->waiting.empty();
}

// The picks of `before` that `after` holds otherwise (one it no longer lists is not counted: a
// list read again while it loads).
QStringList changedPicks(const QHash<QString, QString>& before,
                         const QHash<QString, QString>& after)
{
    QStringList out;
    for (auto at = before.cbegin(); at != before.cend(); ++at) {
        if (after.contains(at.key()) && after.value(at.key()) != at.value()) {
            out.append(u"%1 went from \"%2\" to \"%3\""_s.arg(at.key(), at.value(),
                                                              after.value(at.key())));
        }
    }
    return out;
}

// The field of `root` that searches what it lists, shown.
QLineEdit* searchFieldIn(QWidget* root)
{
    for (auto* field : root->findChildren<QLineEdit*>()) {
        if (field->isVisible() && field->property("nelvoSearchOnly").toBool()) {
            return field;
        }
    }
    return nullptr;
}

// A view of rows, or a row of a column of them in a pane that scrolls, inside `root`.
bool inAList(QWidget* w, QWidget* root)
{
    if (qobject_cast<QAbstractItemView*>(w) || qobject_cast<PaintedList*>(w)) {
        return true;
    }
    for (QWidget* at = w->parentWidget(); at && at != root; at = at->parentWidget()) {
        if (qobject_cast<QScrollArea*>(at)) {
            return true;
        }
    }
    return false;
}

// `text` typed as a hand types it, each key going where the keyboard is at the moment it is
// pressed (the window, when nothing in it has the focus).
void typeWhereTheFocusIs(QWidget* window, const QString& text)
{
    for (const QChar c : text) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window, c.toLatin1());
    }
}

// The level a row runs at: the one it was written for, or, on the second pass, a super
// administrator's, whose screens hold more and say some things otherwise (the Submit form sends
// with "Submit"); -1 for a row written for a super administrator, run once on the first pass.
int roleLevel(int written)
{
    QFETCH_GLOBAL(bool, superAdministrator);
    if (!superAdministrator) {
        return written;
    }
    return written < 5 ? 5 : -1;
}

// The words `b` shows to the account of `level`.
QString buttonNameFor(const SendingButton& b, int level)
{
    return b.name == u"Submit For Approval"_s && level != 2 ? u"Submit"_s : b.name;
}

} // namespace

Q_IMPORT_PLUGIN(RecordingBridgePlugin)

class TestLayoutSweep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data();
    void aMessageMovesNothingAndShowsInView_data();
    void aMessageMovesNothingAndShowsInView();
    void everyStopHoldsStillWhenTheServerRefuses_data();
    void everyStopHoldsStillWhenTheServerRefuses();
    void everyDialogShowsItsWholeContent_data();
    void everyDialogShowsItsWholeContent();
    void everyPickHoldsTheSheetStill_data();
    void everyPickHoldsTheSheetStill();
    void everySendingActionHoldsStillThroughItsBusyTextAndOutcome_data();
    void everySendingActionHoldsStillThroughItsBusyTextAndOutcome();
    void aClipLoadingMovesNothingAroundIt();
    void wordsTypedAsASheetOpensSearchIt_data();
    void wordsTypedAsASheetOpensSearchIt();
    void everyPickerTicksByTheKeysAndKeepsItsTicks_data();
    void everyPickerTicksByTheKeysAndKeepsItsTicks();
};

// Every row of every sweep below runs for each role whose screens differ: as written (most rows
// as a dispatcher), then as a super administrator.
void TestLayoutSweep::initTestCase_data()
{
    QTest::addColumn<bool>("superAdministrator");
    QTest::newRow("as written") << false;
    QTest::newRow("as a super administrator") << true;
}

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
    if (roleLevel(level) < 0) {
        QSKIP("written for a super administrator: run as written");
    }
    SweepWorld w(roleLevel(level));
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
    if (roleLevel(level) < 0) {
        QSKIP("written for a super administrator: run as written");
    }
    SweepWorld w(roleLevel(level));
    resizeWindow(w, QSize(1000, 800));
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(opener(w));
    QVERIFY(waitForName(w.window.get(), ready));
    const QPointer<QWidget> window = w.window.get();
    // The screen's own loads answered first: a load still out when the refusals begin is refused
    // too, and whether it was depends on how fast the machine is.
    (void)QTest::qWaitFor([&w] { return requestsOut(w.backend.port()).isEmpty(); }, 5000);
    QVERIFY(window);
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
    for (const QPointer<QAbstractButton>& button : pressableButtons(window)) {
        if (!button || !button->isVisible() || !button->isEnabled() ||
            button->visibleRegion().isEmpty() || ModalOverlay::openOver(window)) {
            continue;
        }
        const QString pressed = classAndName(button);
        const QSet<QNetworkReply*> out = requestsOut(w.backend.port());
        const int heard = int(w.backend.requests().size());
        pointAndClick(button);
        QCoreApplication::processEvents();
        // The button whose press sent: the one pressed, or the one that goes on in what it opened.
        QPointer<QAbstractButton> sender = button.data();
        if (ModalOverlay* layer = ModalOverlay::openOver(window)) {
            if (QPointer<QAbstractButton> goOn = goOnButton(layer)) {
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
            const QHash<quint64, QString> heldMessages = messagesById(shownMessages(window));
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
    if (roleLevel(level) < 0) {
        QSKIP("written for a super administrator: run as written");
    }
    SweepWorld w(roleLevel(level));
    resizeWindow(w, TabsRoot::minimumWindowSize);
    QApplication::setActiveWindow(w.window.get());
    QVERIFY(opener(w));
    QVERIFY(waitForName(w.window.get(), ready));
    QVERIFY(QTest::qWaitFor([&] { return openLayer(w.window.get()) != nullptr; }, 10000));
    const QPointer<QWidget> surface =
        openLayer(w.window.get())->findChild<QWidget*>(u"overlaySurface"_s);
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

namespace {

// How the server answers once a sheet is open: at once, slowly (each answer held until the walk
// has read the sheet while it waits), or slowly with a refusal.
enum class Server { Answers, Slow, Fails };

// The agencies the Submit form's sheets list for Hamilton: more of each kind than a sheet shows
// at once (42), two dispatch centres among them.
void serveAgencies(SweepWorld& w, const std::shared_ptr<Server>& slow)
{
    FakeBackend* backend = &w.backend;
    backend->onHandler(
        "GET", u"/v2/agency_departments.php"_s, [backend, slow](const RecordedRequest& r) {
            const QUrlQuery query(QString::fromLatin1(r.rawQuery).replace(u'+', u"%20"_s));
            json reply;
            if (query.hasQueryItem(u"centers_only"_s)) {
                reply = json{{"success", true},
                             {"dispatch_centers",
                              {{{"name", "Hamilton Central"}, {"counties", {"Hamilton"}}},
                               {{"name", "North Comm"}, {"counties", {"Hamilton"}}}}}};
            } else {
                const QString kind = query.queryItemValue(u"agency"_s);
                const QString county = query.queryItemValue(u"county"_s, QUrl::FullyDecoded);
                const char* places[] = {"Millbrook",   "Pine Hollow", "Ashford",  "Cedar Run",
                                        "Deer Park",   "Elm Grove",   "Fairview", "Glendale",
                                        "Harbor Hill", "Indian Lake", "Juniper",  "Kings Mill",
                                        "Lakota",      "Mount Airy"};
                const char* suffix = kind == u"police"_s ? " PD"
                                     : kind == u"ems"_s  ? " EMS"
                                                         : " FD";
                json rows = json::array();
                for (int i = 0; county.compare(u"Hamilton"_s, Qt::CaseInsensitive) == 0 && i < 42;
                     ++i) {
                    const std::string round = i < 14 ? "" : i < 28 ? " North" : " South";
                    rows.push_back(
                        {{"id", (kind.toStdString()) + std::to_string(i)},
                         {"dept_name", std::string(places[i % 14]) + round + suffix},
                         {"dept_code", "H" + std::to_string(i)},
                         {"county_name", "Hamilton"},
                         {"dispatch_center", i % 3 ? "Hamilton Central" : "North Comm"}});
                }
                reply = json{{"success", true}, {"departments", rows}};
            }
            ScriptedReply answer = ScriptedReply::json(reply);
            if (*slow == Server::Fails && !query.hasQueryItem(u"centers_only"_s)) {
                answer = ScriptedReply::json(
                    json{{"success", false}, {"error", "Directory offline"}}, 503);
            }
            if (*slow != Server::Answers) {
                answer.heldBy = backend->heldReplies();
            }
            return answer;
        });
}

// The Submit form with Hamilton chosen and its agencies in, then `open` pressed with the pointer.
Opener submitSheet(const std::function<QWidget*(SubmitPage*)>& opens,
                   Server server = Server::Answers)
{
    return [opens, server](SweepWorld& w) -> QWidget* {
        auto holding = std::make_shared<Server>(Server::Answers);
        serveAgencies(w, holding);
        const QPointer page = qobject_cast<SubmitPage*>(w.open(TabKeys::submit));
        if (!page ||
            !QTest::qWaitFor([page] { return !page->controller()->form().types.loading; }, 10000)) {
            return nullptr;
        }
        page->controller()->location().setCountyManual(u"Hamilton"_s);
        const auto& a = page->controller()->form().agencies;
        if (!QTest::qWaitFor(
                [&a] {
                    return a.fire.agencies.size() == 42 && a.police.agencies.size() == 42 &&
                           a.ems.agencies.size() == 42 && !a.fire.loading && !a.police.loading &&
                           !a.ems.loading;
                },
                10000)) {
            return nullptr;
        }
        (void)QTest::qWaitFor([&w] { return requestsOut(w.backend.port()).isEmpty(); }, 5000);
        const QPointer<QWidget> button = opens(page);
        if (!button) {
            return nullptr;
        }
        if (auto* scroll = page->findChild<QScrollArea*>()) {
            scroll->ensureWidgetVisible(button);
        }
        (void)QTest::qWaitFor([button] { return !button->visibleRegion().isEmpty(); }, 5000);
        pointAndClick(button);
        if (!QTest::qWaitFor([&w] { return ModalOverlay::openOver(w.window.get()) != nullptr; },
                             10000)) {
            return nullptr;
        }
        *holding = server;
        return w.window.get();
    };
}

// Presses the object named `name` and waits for the sheet it opens; pressed again while the
// page still says it is not ready (what the sheet lists is still loading).
bool opensSheet(SweepWorld& w, const QString& name)
{
    return QTest::qWaitFor(
        [&w, &name] {
            return press(w.window.get(), name) &&
                   QTest::qWaitFor(
                       [&w] { return ModalOverlay::openOver(w.window.get()) != nullptr; }, 1000);
        },
        15000);
}

// The stop of the tour named `name`, then `then` (which opens the sheet), the world scripted by
// `before` first.
Opener fromStop(const char* name, const std::function<bool(SweepWorld&, QWidget*)>& then = {},
                const std::function<void(SweepWorld&)>& before = {})
{
    for (const Stop& stop : everyScreen() + formDialogs()) {
        if (QString::fromLatin1(stop.screen) == QString::fromLatin1(name)) {
            return [stop, then, before](SweepWorld& w) -> QWidget* {
                w.answerEveryIncident();
                if (before) {
                    before(w);
                }
                const QPointer<QWidget> opened = stop.opener(w);
                if (!opened || !waitForName(w.window.get(), stop.ready)) {
                    return nullptr;
                }
                if (!then) {
                    return opened;
                }
                if (!then(w, opened)) {
                    return nullptr;
                }
                return ModalOverlay::openOver(w.window.get()) ? w.window.get() : opened.data();
            };
        }
    }
    return {};
}

} // namespace

void TestLayoutSweep::everyPickHoldsTheSheetStill_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<Opener>("opener");
    QTest::addColumn<QString>("ready");

    const auto kindSheet = [](const char* kind) {
        return [kind](SubmitPage* page) -> QWidget* {
            AgencyKindButton* b = page->agenciesCard()->button(QString::fromLatin1(kind));
            return b ? b->expandButton() : nullptr;
        };
    };
    QTest::newRow("Submit: Fire Departments")
        << 2 << submitSheet(kindSheet("fire")) << u"Ashford FD"_s;
    QTest::newRow("Submit: Fire Departments, a slow server")
        << 2 << submitSheet(kindSheet("fire"), Server::Slow) << u"Ashford FD"_s;
    QTest::newRow("Submit: Fire Departments, a server that fails")
        << 2 << submitSheet(kindSheet("fire"), Server::Fails) << u"Ashford FD"_s;
    QTest::newRow("Submit: Police Agencies, a slow server")
        << 2 << submitSheet(kindSheet("police"), Server::Slow) << u"Ashford PD"_s;
    QTest::newRow("Submit: EMS Agencies") << 2 << submitSheet(kindSheet("ems")) << u"Ashford EMS"_s;
    QTest::newRow("Submit: Dispatch Centers") << 2 << submitSheet([](SubmitPage* page) -> QWidget* {
        return page->dispatchCenterCard()->expandButton();
    }) << u"All Dispatch Centers"_s;
    QTest::newRow("Submit: counties")
        << 2
        << fromStop("dispatcher: Submit",
                    [](SweepWorld& w, QWidget*) { return opensSheet(w, u"Browse counties"_s); })
        << u"Hamilton"_s;
    QTest::newRow("Submit: cities")
        << 2
        << fromStop(
               "dispatcher: Submit",
               [](SweepWorld& w, QWidget*) { return opensSheet(w, u"Browse cities"_s); },
               [](SweepWorld& w) {
                   w.backend.onJson("GET", u"/v2/city_suggestions.php"_s,
                                    json{{"success", true},
                                         {"cities", {"Ashford", "Avon", "Cleves", "Harrison"}}});
               })
        << u"Cleves"_s;
    QTest::newRow("Submit: incident types")
        << 2
        << fromStop(
               "dispatcher: Submit",
               [](SweepWorld& w, QWidget*) { return opensSheet(w, u"Select incident type"_s); })
        << u"Gas Leak"_s;
    // More departments than the sheet shows at once.
    QTest::newRow("Control Panel: departments")
        << 5
        << fromStop(
               "Control Panel",
               [](SweepWorld& w, QWidget*) { return opensSheet(w, u"Notification Departments"_s); },
               [](SweepWorld& w) {
                   json rows = json::array();
                   for (int i = 1; i <= 60; ++i) {
                       rows.push_back({{"dept_code", "E" + std::to_string(i)},
                                       {"dept_name", "Engine " + std::to_string(i)}});
                   }
                   w.backend.onJson("GET", u"/v2/departments.php"_s, json{{"departments", rows}});
               })
        << u"Engine 12"_s;
    QTest::newRow("Control Panel: incident types")
        << 5
        << fromStop("Control Panel",
                    [](SweepWorld& w, QWidget*) {
                        return opensSheet(w, u"Notification Incident Types"_s);
                    })
        << u"Water Rescue"_s;
    // An incident of the home state, whose county's departments the edit screen lists: more
    // than its sheet shows at once, the neighbours' once asked for read by a slow server.
    const auto homeIncident = [](const std::shared_ptr<bool>& slow) {
        return [slow](SweepWorld& w) {
            // The row runs once per role: the sheet opens on a server that answers.
            *slow = false;
            FakeBackend* backend = &w.backend;
            backend->onHandler("GET", u"/v2/incident.php"_s, [](const RecordedRequest& request) {
                json incident = detail();
                incident["state"] = HomeState::code.toStdString();
                const QString id =
                    QUrlQuery(QString::fromLatin1(request.rawQuery)).queryItemValue(u"id"_s);
                if (!id.isEmpty()) {
                    incident["id"] = id.toLongLong();
                }
                return ScriptedReply::json(json{{"success", true}, {"incident", incident}});
            });
            backend->onHandler(
                "GET", u"/v2/departments.php"_s, [backend, slow](const RecordedRequest&) {
                    json rows = json::array();
                    for (int i = 1; i <= 40; ++i) {
                        rows.push_back({{"dept_code", "E" + std::to_string(i)},
                                        {"dept_name", "Engine " + std::to_string(i)}});
                    }
                    ScriptedReply answer = ScriptedReply::json(json{{"departments", rows}});
                    if (*slow) {
                        answer.heldBy = backend->heldReplies();
                    }
                    return answer;
                });
        };
    };
    for (const bool slow : {false, true}) {
        auto holding = std::make_shared<bool>(false);
        QTest::newRow(slow ? "Edit: responding departments, a slow server"
                           : "Edit: responding departments")
            << 4
            << fromStop(
                   "incident edit",
                   [holding, slow](SweepWorld& w, QWidget*) {
                       const bool opened = opensSheet(w, u"Choose"_s);
                       *holding = slow;
                       return opened;
                   },
                   homeIncident(holding))
            << u"Engine 12"_s;
    }
    QTest::newRow("Voxlane: report a channel down")
        << 2
        << fromStop("dispatcher: Voxlane live",
                    [](SweepWorld& w, QWidget*) { return opensSheet(w, u"Report Down"_s); })
        << u"Report Channel Down"_s;
    QTest::newRow("Voxlane: report a channel down, refused")
        << 2
        << fromStop(
               "dispatcher: Voxlane live",
               [](SweepWorld& w, QWidget*) { return opensSheet(w, u"Report Down"_s); },
               [](SweepWorld& w) {
                   w.scanner.script(
                       u"main_channel_report_down.php"_s,
                       ScannerReply::json(json{{"success", false}, {"error", "Report refused"}},
                                          500));
               })
        << u"Report Channel Down"_s;
    QTest::newRow("Voxlane: channel setup") << 2 << Opener([](SweepWorld& w) -> QWidget* {
        const QPointer<Screen> page = w.open(TabKeys::media);
        if (!click(page, u"Setup"_s) || !waitForName(page, u"Metro Police"_s)) {
            return nullptr;
        }
        return page->findChild<MediaChannelSetup*>();
    }) << u"Metro Police"_s;
    QTest::newRow("Submit: quick buttons")
        << 2 << fromStop("Submit: quick buttons") << u"Edit Quick Buttons"_s;
    // Recent calls to attach, read again for the county chosen, by a slow server in one row.
    for (const bool slow : {false, true}) {
        auto holding = std::make_shared<bool>(false);
        QTest::newRow(slow ? "Submit: dispatch audio, a slow server" : "Submit: dispatch audio")
            << 2
            << fromStop(
                   "dispatcher: Submit",
                   [holding, slow](SweepWorld& w, QWidget*) {
                       const bool opened = opensSheet(w, u"Choose Audio"_s);
                       *holding = slow;
                       return opened;
                   },
                   [holding](SweepWorld& w) {
                       // The row runs once per role: the sheet opens on a server that answers.
                       *holding = false;
                       FakeBackend* backend = &w.backend;
                       backend->onHandler(
                           "GET", u"/v2/incident_audio_calls.php"_s,
                           [backend, holding](const RecordedRequest&) {
                               json calls = json::array();
                               for (int i = 0; i < 12; ++i) {
                                   calls.push_back(scannerCall(200 + i, 1 + i % 2,
                                                               i % 2 ? "Metro Police" : "Fire Main",
                                                               "Engine responding", 2 + i));
                               }
                               ScriptedReply answer =
                                   ScriptedReply::json(json{{"success", true}, {"calls", calls}});
                               if (*holding) {
                                   answer.heldBy = backend->heldReplies();
                               }
                               return answer;
                           });
                   })
            << u"Engine responding"_s;
    }
    QTest::newRow("Voxlane: attach a call")
        << 2 << fromStop("Voxlane attach sheet") << u"Generate New Incident"_s;
    QTest::newRow("Account: a county's departments") << 2 << Opener([](SweepWorld& w) -> QWidget* {
        auto* page = new DepartmentPreferencesPage(w.services());
        (void)w.nav->push(page);
        if (!waitForName(page, u"Hamilton"_s) || !press(page, u"Hamilton"_s)) {
            return nullptr;
        }
        DepartmentPickerPage* picker = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                picker = w.window->findChild<DepartmentPickerPage*>();
                return picker && picker->isVisible();
            },
            10000);
        return picker;
    }) << u"Engine 9"_s;
    QTest::newRow("Account: department preferences")
        << 2 << fromStop("department preferences") << u"Hamilton"_s;
    QTest::newRow("Account: incident type preferences")
        << 2 << fromStop("incident type preferences") << u"Water Rescue"_s;
    QTest::newRow("Account: notification preferences")
        << 2 << fromStop("notification preferences") << u"Quiet"_s;
}

// Every sheet and picker of the program, opened as a user opens it: each pick, unpick and
// clear leaves every row and control still drawn where it was, also while a slow server's answer
// to the pick is out.
void TestLayoutSweep::everyPickHoldsTheSheetStill()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    if (roleLevel(level) < 0) {
        QSKIP("written for a super administrator: run as written");
    }
    SweepWorld w(roleLevel(level));
    resizeWindow(w, QSize(1000, 800));
    QApplication::setActiveWindow(w.window.get());
    const QPointer<QWidget> opened = opener(w);
    QVERIFY(opened);
    QVERIFY(waitForName(w.window.get(), ready));
    // A picker that is a page of its own is walked in the page; a sheet, over it.
    QPointer<QWidget> page = opened == w.window.get() ? nullptr : opened;
    QStringList done;
    const QStringList faults = walkPicker(w, page, &done);
    w.backend.answerHeld();
    (void)QTest::qWaitFor([&w] { return requestsOut(w.backend.port()).isEmpty(); }, 10000);
    qInfo().noquote() << u"pick sweep %1: %2 presses, %3 faults: %4"_s
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(done.size())
                             .arg(faults.size())
                             .arg(done.join(u"; "_s));
    QVERIFY2(!done.isEmpty(), "nothing in the picker could be picked");
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
}

void TestLayoutSweep::everySendingActionHoldsStillThroughItsBusyTextAndOutcome_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<ServerAnswer>("answer");
    const QList<SendingRow> rows = sendingActions();
    for (int i = 0; i < rows.size(); ++i) {
        QTest::newRow(qPrintable(rowName(rows[i]) + u", answered"_s)) << i << ServerAnswer::Success;
        QTest::newRow(qPrintable(rowName(rows[i]) + u", refused"_s)) << i << ServerAnswer::Refusal;
    }
}

// Every action that sends, on its screen made ready as the user makes it, pressed with the
// pointer against a slow server: while its answer is out (the button busy, its words
// "Submitting…", "Adding…") and once the answer is told (a success, a refusal), every control
// drawn before the press, the pressed one too, is where it was. Only a success that takes the
// user elsewhere (a page or dialog that closes, a new form) is not read after.
void TestLayoutSweep::everySendingActionHoldsStillThroughItsBusyTextAndOutcome()
{
    QFETCH(int, index);
    QFETCH(ServerAnswer, answer);
    const SendingRow row = sendingActions().at(index);
    const SendingButton& b = row.button;
    QVERIFY2(row.stop.opener, "a screen of the table is gone from the tour");
    const int level = roleLevel(row.stop.level);
    if (level < 0) {
        QSKIP("written for a super administrator: run as written");
    }
    SweepWorld w(level);
    serveAnswer(w, b, answer, true);
    resizeWindow(w, QSize(1000, 800));
    QWidget* window = w.window.get();
    const QString unready = openReadyToSend(w, row);
    QVERIFY2(unready.isEmpty(), qPrintable(unready));
    const QString name = buttonNameFor(b, level);
    QPointer<QAbstractButton> button = findButtonOnTop(window, name);
    QVERIFY2(button, qPrintable(u"no button named "_s + name));
    // Wholly in view, as a hand scrolls to it, and read once the screen rests there (a late
    // load may have laid the screen out again meanwhile: the hand scrolls to it again).
    const auto wholly = [&] {
        return button && button->visibleRegion().boundingRect() == button->rect();
    };
    QHash<QString, QString> names;
    QHash<QString, QRect> before;
    for (int tries = 0; tries < 5; ++tries) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                (void)scrolledTo(button);
                return wholly();
            },
            5000));
        before = settled([&] { return controlsByWidget(window, &names); });
        if (wholly()) {
            break;
        }
    }
    QVERIFY2(wholly(), "the button would not stay in view");
    // The pointer left where it pressed, as a hand leaves it.
    QCursor::setPos(button->mapToGlobal(button->rect().center()));
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    if (b.answerQuestion) {
        QVERIFY2(b.answerQuestion(w), "the question the press asked could not be answered");
    }
    QVERIFY2(QTest::qWaitFor([&] { return answerWaits(w, b); }, 15000),
             "the press sent nothing to the server");
    const QHash<QString, QRect> busy = settled([&] { return controlsByWidget(window, &names); });
    QStringList faults;
    for (const QString& moved : movedControls(before, busy, names)) {
        faults.append(u"while its answer is out: "_s + moved);
    }

    QVERIFY(letHeldAnswerGo(w, b) > 0);
    if (answer == ServerAnswer::Success && b.acknowledge) {
        QVERIFY2(b.acknowledge(w), "the outcome could not be acknowledged");
    }
    (void)QTest::qWaitFor(noRequestRunning, 10000);
    const bool elsewhere = answer == ServerAnswer::Success && (b.leavesPage || b.newFormOnAnswer);
    QStringList told;
    if (!elsewhere) {
        const QHash<QString, QRect> after =
            settled([&] { return controlsByWidget(window, &names); });
        for (const QString& moved : movedControls(before, after, names)) {
            told.append(u"once the answer is told: "_s + moved);
        }
    }
    qInfo().noquote() << u"busy and outcome sweep %1: %2 controls, %3 faults"_s
                             .arg(QString::fromLatin1(QTest::currentDataTag()))
                             .arg(before.size())
                             .arg(faults.size() + told.size());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
    QVERIFY2(told.isEmpty(), qPrintable(told.join(u"\n"_s)));
}

// A clip of the incident detail played on a slow link: while it loads ("Loading audio…") and once
// it is heard, every control drawn before the press (the clips below it, their Play and Open) is
// where it was.
void TestLayoutSweep::aClipLoadingMovesNothingAroundIt()
{
    const Stop stop = stopsByScreen().value(u"incident detail"_s);
    if (roleLevel(stop.level) < 0) {
        QSKIP("written for a super administrator: run as written");
    }
    SweepWorld w(roleLevel(stop.level));
    // Tall enough for the whole page: the clips and what lies below them in view at once.
    resizeWindow(w, QSize(1000, 1400));
    QWidget* window = w.window.get();
    const QString closed = showAndOpen(w, stop.opener, stop.ready);
    QVERIFY2(closed.isEmpty(), qPrintable(closed));
    QPointer<QAbstractButton> play;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (auto* b : window->findChildren<QAbstractButton*>()) {
                if (b->isVisible() && nameOf(b).startsWith(u"Play attached audio"_s)) {
                    play = b;
                    return true;
                }
            }
            return false;
        },
        10000));
    QVERIFY(scrolledTo(play));
    QVERIFY(w.audio->createdCount() > 0);
    for (int i = 0; i < w.audio->createdCount(); ++i) {
        if (ScriptedPlayer* player = w.audio->player(i)) {
            player->startsAtOnce = false;
        }
    }
    QHash<QString, QString> names;
    const QHash<QString, QRect> before = settled([&] { return controlsByWidget(window, &names); });
    QVERIFY(play);
    pointAndClick(play);
    QVERIFY(waitForName(window, u"Loading audio\u2026"_s));
    QStringList faults;
    for (const QString& moved :
         movedControls(before, settled([&] { return controlsByWidget(window, &names); }), names)) {
        faults.append(u"while it loads: "_s + moved);
    }
    ScriptedPlayer* playing = nullptr;
    for (int i = 0; i < w.audio->createdCount(); ++i) {
        ScriptedPlayer* player = w.audio->player(i);
        playing = player && !player->source().isEmpty() ? player : playing;
    }
    QVERIFY(playing);
    playing->startPlaying();
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (auto* label : window->findChildren<QLabel*>()) {
                if (label->isVisible() && label->text() == u"Loading audio\u2026"_s) {
                    return false;
                }
            }
            return true;
        },
        10000));
    for (const QString& moved :
         movedControls(before, settled([&] { return controlsByWidget(window, &names); }), names)) {
        faults.append(u"once it is heard: "_s + moved);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
}

void TestLayoutSweep::wordsTypedAsASheetOpensSearchIt_data()
{
    everyPickHoldsTheSheetStill_data();
}

// Every sheet and picker of the program, words with a space typed the moment it appears, as a
// user types who knows what to look for: where it has a search field the words are in it, the
// sheet is still open, and Down goes on from the field into the list; nothing it held chosen has
// changed (a space pressed no Close, Done, Clear or Defaults, flipped no switch, ticked no row),
// and nothing was sent. A sheet without a search may start on its Close, a settings page on its
// first control; neither takes the user elsewhere.
void TestLayoutSweep::wordsTypedAsASheetOpensSearchIt()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    if (roleLevel(level) < 0) {
        QSKIP("written for a super administrator: run as written");
    }
    SweepWorld w(roleLevel(level));
    resizeWindow(w, QSize(1000, 800));
    QApplication::setActiveWindow(w.window.get());
    QWidget* window = w.window.get();
    // Whatever way the row ends, what it asked for is answered before its world goes.
    const auto answered = qScopeGuard([&w] {
        (void)QTest::qWaitFor(
            [&w] {
                w.backend.answerHeld();
                return requestsOut(w.backend.port()).isEmpty();
            },
            10000);
    });
    QWidget* opened = opener(w);
    QVERIFY(opened);
    const QPointer<QWidget> page = opened == window ? nullptr : opened;
    const QPointer<QWidget> root = pickerRoot(window, page);
    QVERIFY(root);
    const bool layer = ModalOverlay::openOver(window) != nullptr;
    const QPointer<QLineEdit> search = searchFieldIn(root);
    const QHash<QString, QString> before = picksIn(root);
    const auto sent = [&w] {
        QStringList out;
        for (const RecordedRequest& r : w.backend.requests()) {
            if (r.method != "GET") {
                out.append(QString::fromLatin1(r.method) + u' ' + r.path);
            }
        }
        for (const ScannerRequest& r : w.scanner.requests()) {
            if (r.file.contains(u"report"_s) || r.file.contains(u"attach"_s)) {
                out.append(QString::fromLatin1(r.method) + u' ' + r.file);
            }
        }
        return out;
    };
    const QStringList sentBefore = sent();
    QWidget* startedOn = QApplication::focusWidget();
    const QString start = startedOn ? classAndName(startedOn) : u"nothing"_s;
    typeWhereTheFocusIs(window, u"Elk Ridge"_s);
    QCoreApplication::processEvents();
    QCOMPARE(sent(), sentBefore);
    if (!layer && !search) {
        // A settings page: the keys stayed on it.
        QVERIFY2(page && page->isVisible() && !ModalOverlay::openOver(window),
                 qPrintable(u"the page is no longer shown; the keyboard started on "_s + start));
        qInfo().noquote() << u"typing sweep %1: a page, started on %2"_s.arg(
            QString::fromLatin1(QTest::currentDataTag()), start);
        return;
    }
    if (!search && (!root || !root->isVisible())) {
        // Its Close was pressed: nothing chosen in it, nothing sent.
        qInfo().noquote() << u"typing sweep %1: no search, started on %2, closed"_s.arg(
            QString::fromLatin1(QTest::currentDataTag()), start);
        return;
    }
    QVERIFY2(root && root->isVisible(),
             qPrintable(u"the picker closed; the keyboard started on "_s + start));
    if (search) {
        QVERIFY2(search->text() == u"Elk Ridge"_s,
                 qPrintable(u"the search field holds \"%1\"; the keyboard started on %2"_s.arg(
                     search->text(), start)));
        // What the search left is read again whole, and compared with what was chosen.
        QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(search, Qt::Key_Backspace);
        QCOMPARE(search->text(), QString());
    }
    // A slow server's answers let through, also those asked for since, until the picker shows
    // its rows again (a server that fails may leave them out: the picks it still lists count).
    (void)QTest::qWaitFor(
        [&] {
            w.backend.answerHeld();
            return shownNames(window).filter(ready).size() > 0;
        },
        30000);
    (void)QTest::qWaitFor([&w] { return requestsOut(w.backend.port()).isEmpty(); }, 5000);
    QVERIFY(root);
    QString down = u"none"_s;
    if (search && search->hasFocus()) {
        QTest::keyClick(search, Qt::Key_Down);
        QWidget* now = QApplication::focusWidget();
        QVERIFY2(now && root && root->isAncestorOf(now) && inAList(now, root),
                 qPrintable(u"Down from the search field went to "_s +
                            (now ? classAndName(now) : u"nothing"_s)));
        down = classAndName(now);
    }
    QVERIFY(root);
    const QStringList changed = changedPicks(before, picksIn(root));
    qInfo().noquote() << u"typing sweep %1: started on %2, %3 picks read, %4 changed, Down to %5"_s
                             .arg(QString::fromLatin1(QTest::currentDataTag()), start)
                             .arg(before.size())
                             .arg(changed.size())
                             .arg(down);
    QVERIFY2(changed.isEmpty(), qPrintable(changed.join(u"\n"_s)));
    QCOMPARE(sent(), sentBefore);
}

// ---- Ticks by the keys, kept on every way out --------------------------------------------------

namespace {

// The field of `root` a user sees as its search: marked so, or named or hinted as one.
QLineEdit* searchOfPicker(QWidget* root)
{
    for (auto* field : root->findChildren<QLineEdit*>()) {
        QAccessibleInterface* reading = WidgetHelpers::readingOf(field);
        const QString name = reading ? reading->text(QAccessible::Name) : QString();
        if (field->isVisible() && field->isEnabled() &&
            (field->property("nelvoSearchOnly").toBool() ||
             field->placeholderText().startsWith(u"Search"_s) || name.startsWith(u"Search"_s))) {
            return field;
        }
    }
    return nullptr;
}

// What a row says first: the first line of an item's text, or the title of a row drawn as a
// widget (its first label with words), else its name.
QString rowTitle(const QString& text)
{
    return text.section(u'\n', 0, 0).trimmed();
}
QString rowTitle(QWidget* row)
{
    // Its first words: a glyph drawn as a label is none.
    for (auto* label : row->findChildren<QLabel*>()) {
        const QString text = label->text();
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetter(); })) {
            return rowTitle(text);
        }
    }
    QAccessibleInterface* reading = WidgetHelpers::readingOf(row);
    return reading ? rowTitle(reading->text(QAccessible::Name)) : QString();
}

// The rows of `root` that can be chosen, as drawn in view: an item view's, else those of a
// column of buttons in a pane that scrolls.
QStringList choosableRows(QWidget* root)
{
    QStringList out;
    for (auto* view : root->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model()) {
            continue;
        }
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
            const QRect at = view->visualRect(index);
            if ((index.flags() & Qt::ItemIsEnabled) && at.isValid() &&
                at.intersects(view->viewport()->rect()) &&
                !rowTitle(index.data().toString()).isEmpty()) {
                out.append(rowTitle(index.data().toString()));
            }
        }
    }
    if (!out.isEmpty()) {
        return out;
    }
    // A row of a column is a stop of the keys that lies in no other row (a row's own play button
    // is part of it) and takes no words nor flips.
    const auto isRow = [](QWidget* w) {
        const auto* button = qobject_cast<QAbstractButton*>(w);
        return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
               (!button || !button->isCheckable()) && !qobject_cast<QLineEdit*>(w) &&
               !qobject_cast<QComboBox*>(w) && !qobject_cast<QLineEdit*>(w->parentWidget());
    };
    for (auto* pane : root->findChildren<QScrollArea*>()) {
        for (auto* w :
             pane->widget() ? pane->widget()->findChildren<QWidget*>() : QList<QWidget*>()) {
            bool inRow = false;
            for (QWidget* up = w->parentWidget(); up && up != pane; up = up->parentWidget()) {
                inRow = inRow || isRow(up);
            }
            if (isRow(w) && !inRow && !rowTitle(w).isEmpty()) {
                out.append(rowTitle(w));
            }
        }
    }
    return out;
}

// The row the keyboard is on inside `root`: the current row of the item view with the focus, or
// the row of a column with the focus; its title and its reading.
struct KeyboardRow {
    QString title;
    QAccessibleInterface* reading = nullptr;
    // Where a screen reader is told of it: the class of the list and the row's place in it, or of
    // the row itself.
    QString toldClass;
    int child = -1;
};
KeyboardRow keyboardRowIn(QWidget* root)
{
    QWidget* focused = QApplication::focusWidget();
    if (!root || !focused || (focused != root && !root->isAncestorOf(focused))) {
        return {};
    }
    if (auto* view = qobject_cast<QAbstractItemView*>(focused)) {
        // Qt keeps the readings of a list's rows it made before the list was made anew unless the
        // platform says a screen reader listens, which the tests' platform does not: the list is
        // read anew, as a listening one is.
        if (QAccessibleInterface* before = WidgetHelpers::readingOf(view)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
        }
        const QModelIndex current = view->currentIndex();
        QAccessibleInterface* list = WidgetHelpers::readingOf(view);
        if (!current.isValid() || view->visualRect(current).isEmpty() || !list ||
            !list->tableInterface()) {
            return {};
        }
        return {rowTitle(current.data().toString()),
                list->tableInterface()->cellAt(current.row(), current.column()),
                QString::fromLatin1(view->metaObject()->className()), current.row()};
    }
    if (qobject_cast<QLineEdit*>(focused) || !inAList(focused, root)) {
        return {};
    }
    return {rowTitle(focused), WidgetHelpers::readingOf(focused),
            QString::fromLatin1(focused->metaObject()->className())};
}

// Every text the window shows outside `root`: its labels, buttons and fields, those of a page
// hidden beneath a picker that is a page of its own too.
QStringList textsOutside(QWidget* window, const QPointer<QWidget>& root)
{
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (root && (w == root || root->isAncestorOf(w))) {
            continue;
        }
        if (qobject_cast<ModalOverlay*>(w) ||
            (ModalOverlay::openOver(window) && ModalOverlay::openOver(window)->isAncestorOf(w))) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(w)) {
            out.append(label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            out.append(button->text());
        } else if (auto* line = qobject_cast<QLineEdit*>(w)) {
            out.append(line->text());
        }
    }
    return out;
}

// Whether a screen reader was told that the checked state of `row` changed: of that row of its
// list, or of the row itself.
bool heardTicked(const HeardEvents& heard, const KeyboardRow& row)
{
    return std::any_of(heard.all().cbegin(), heard.all().cend(), [&row](const Heard& h) {
        return h.type == QAccessible::StateChanged && h.changed.checked &&
               h.className == row.toldClass && h.child == row.child &&
               (row.child >= 0 || rowTitle(h.name).startsWith(row.title, Qt::CaseInsensitive));
    });
}

// One pass through the picker `open` opens: the row the search is typed for, Down into the list,
// Space on the row the keyboard lands on, then the picker closed by `close` (Escape, or its Done).
// Returns what went wrong; `again` tells whether another way out is worth a pass: the picker is a
// sheet of ticks, not one that closes on the choice nor a page of its own (whose way out with its
// ticks is its Save, Back being its cancel).
QStringList tickByTheKeys(SweepWorld& w, const Opener& open, const QString& ready,
                          const QString& close, bool* again, QString* walked)
{
    QStringList faults;
    QWidget* window = w.window.get();
    // A slow server answers while the picker opens (again): what it holds is the picks' answers.
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&w] { w.backend.answerHeld(); });
    answering.start(50);
    QWidget* opened = open(w);
    answering.stop();
    if (!opened) {
        return {u"the picker did not open"_s};
    }
    const QPointer<QWidget> page = opened == window ? nullptr : opened;
    QPointer<QWidget> root = pickerRoot(window, page);
    if (!root || !waitForName(window, ready)) {
        return {u"the picker never showed \"%1\""_s.arg(ready)};
    }
    (void)QTest::qWaitFor(
        [&w] {
            w.backend.answerHeld();
            return requestsOut(w.backend.port()).isEmpty();
        },
        10000);
    QPointer<QLineEdit> search = root ? searchOfPicker(root) : nullptr;
    if (!search) {
        *walked = u"no search"_s;
        return faults;
    }
    QAccessibleInterface* searchReading = WidgetHelpers::readingOf(search);
    if (!searchReading || searchReading->text(QAccessible::Name).trimmed().isEmpty()) {
        faults.append(u"its search field has no spoken name"_s);
    }
    const QStringList rows = choosableRows(root);
    if (rows.isEmpty()) {
        return faults << u"no row to choose"_s;
    }
    // The second row, so that landing on the first one says nothing.
    // Typed as far as the keyboard types it (a row's "•" or "–" is no key).
    QString words = rows.value(1, rows.first()).toLower();
    for (qsizetype at = 0; at < words.size(); ++at) {
        if (words.at(at).unicode() > 0x7e) {
            words = words.left(at).trimmed();
            break;
        }
    }
    search->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(search, words);
    QCoreApplication::processEvents();
    (void)QTest::qWaitFor([&w] { return requestsOut(w.backend.port()).isEmpty(); }, 5000);
    if (!search || !root) {
        return faults << u"the picker went as its search was typed"_s;
    }
    QTest::keyClick(search, Qt::Key_Down);
    QWidget* now = QApplication::focusWidget();
    const KeyboardRow landed = keyboardRowIn(root);
    if (!landed.reading) {
        return faults << u"Down from the search with \"%1\" went to %2, not a row of the list"_s
                             .arg(words, now ? classAndName(now) : u"nothing"_s);
    }
    if (!landed.title.contains(words, Qt::CaseInsensitive)) {
        faults.append(
            u"Down from the search with \"%1\" landed on \"%2\""_s.arg(words, landed.title));
    }
    const bool checkedBefore = landed.reading->state().checked;
    const QStringList beneathBefore = textsOutside(window, root);
    HeardEvents heard;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // A picker of one closes on the choice; one of ticks shows the row's tick changed.
    (void)QTest::qWaitFor(
        [&] {
            if (!root || !root->isVisible()) {
                return true;
            }
            const KeyboardRow row = keyboardRowIn(root);
            return row.reading && row.title == landed.title &&
                   row.reading->state().checked != checkedBefore;
        },
        5000);
    if (!root || !root->isVisible()) {
        *walked = u"\"%1\" chosen by Space, closed"_s.arg(landed.title);
        return faults;
    }
    *again = !page;
    const QString way = page ? u"its Save"_s : close;
    const KeyboardRow after = keyboardRowIn(root);
    if (!after.reading || after.reading->state().checked == checkedBefore) {
        faults.append(u"Space on \"%1\" left its tick as it was"_s.arg(landed.title));
    }
    if (!heardTicked(heard, landed)) {
        QStringList told;
        for (const Heard& h : heard.all()) {
            if (h.type == QAccessible::StateChanged) {
                told.append(u"%1 #%2 \"%3\""_s.arg(h.className).arg(h.child).arg(h.name.left(30)));
            }
        }
        faults.append(
            u"Space on \"%1\" told a screen reader no change of its tick (told: %2)"_s.arg(
                landed.title, told.join(u", "_s)));
    }
    if (close == u"Escape"_s && !page) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window, Qt::Key_Escape);
    } else {
        // A picker that is a page of its own closes with the ticks by its Save.
        QAbstractButton* done = buttonNamed(root, close);
        if (!done && page) {
            done = buttonNamed(root, u"Save"_s);
        }
        if (!done) {
            return faults << u"no %1 to close it with"_s.arg(close);
        }
        pointAndClick(done);
    }
    if (!QTest::qWaitFor([&root] { return !root || !root->isVisible(); }, 5000)) {
        if (QPointer<Dialog> asked = question(window)) {
            faults.append(u"%1 asked: %2"_s.arg(way, drawnText(asked)));
            QTest::keyClick(asked, Qt::Key_Escape);
            (void)QTest::qWaitFor([&asked] { return !asked; }, 5000);
        } else {
            faults.append(u"%1 left the picker open"_s.arg(way));
        }
        return faults;
    }
    // What the picker closed with shows on the screen it was opened from.
    if (!QTest::qWaitFor([&] { return textsOutside(window, root) != beneathBefore; }, 5000)) {
        faults.append(
            u"after %1 the screen shows nothing of the tick of \"%2\""_s.arg(way, landed.title));
    }
    *walked = u"Down to \"%1\", ticked by Space, closed by %2"_s.arg(landed.title, way);
    return faults;
}

} // namespace

void TestLayoutSweep::everyPickerTicksByTheKeysAndKeepsItsTicks_data()
{
    everyPickHoldsTheSheetStill_data();
}

// Every sheet and picker of the program, by the keys alone: the words of a row typed into its
// search, which has a spoken name, Down goes on to a row that matches them, and Space ticks
// that row, as shown and as a screen reader is told (a picker of one closes on it). A sheet of
// ticks keeps them on every way out, Escape as its Done, each shown on the screen it was opened
// from; a picker that is a page of its own shows them there once closed by its Save.
void TestLayoutSweep::everyPickerTicksByTheKeysAndKeepsItsTicks()
{
    QFETCH(int, level);
    QFETCH(Opener, opener);
    QFETCH(QString, ready);
    // A screen reader listens, as it reads the rows again when a list is made anew.
    const bool listened = QAccessible::isActive();
    QAccessible::setActive(true);
    const auto unheard = qScopeGuard([listened] { QAccessible::setActive(listened); });
    SweepWorld w(level);
    resizeWindow(w, QSize(1000, 800));
    QApplication::setActiveWindow(w.window.get());
    const auto answered = qScopeGuard([&w] {
        (void)QTest::qWaitFor(
            [&w] {
                w.backend.answerHeld();
                return requestsOut(w.backend.port()).isEmpty();
            },
            10000);
    });
    QStringList faults;
    QStringList walked;
    for (const QString& close : {u"Escape"_s, u"Done"_s}) {
        bool again = false;
        QString how;
        for (const QString& fault : tickByTheKeys(w, opener, ready, close, &again, &how)) {
            faults.append(close + u": "_s + fault);
        }
        walked.append(how);
        if (!again) {
            break;
        }
        // Back to where the picker opens again: whatever it was opened over stays beneath.
        while (QWidget* layer = ModalOverlay::openOver(w.window.get())) {
            QTest::keyClick(layer, Qt::Key_Escape);
            const QPointer<QWidget> held = layer;
            if (!QTest::qWaitFor([&held] { return !held; }, 5000)) {
                break;
            }
        }
    }
    qInfo().noquote() << u"ticks sweep %1: %2; %3 faults"_s
                             .arg(QString::fromLatin1(QTest::currentDataTag()),
                                  walked.join(u"; "_s))
                             .arg(faults.size());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
}

QTEST_MAIN(TestLayoutSweep)
#include "test_layout_sweep.moc"
