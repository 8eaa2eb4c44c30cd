#include "ui/reading_order.h"

#include <QApplication>
#include <QHash>
#include <QWidget>
#include <algorithm>

namespace ReadingOrder {

namespace {

// The child of `holder` that `widget` lies in (the widget itself when it is a child).
QWidget* partOf(QWidget* widget, const QWidget* holder)
{
    QWidget* w = widget;
    while (w->parentWidget() && w->parentWidget() != holder) {
        w = w->parentWidget();
    }
    return w;
}

// The parts of one holder, ordered by where they are drawn beside each other: rows top to
// bottom, each row left to right. A row is what starts above the middle of everything already in
// it (a label beside its field, buttons side by side of different heights); a column of parts
// beside a taller one starts rows of its own, so it is read down, not across.
void orderParts(QList<QWidget*>& parts)
{
    std::stable_sort(parts.begin(), parts.end(), [](const QWidget* a, const QWidget* b) {
        const QRect ra = a->geometry();
        const QRect rb = b->geometry();
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    });
    for (qsizetype i = 0; i < parts.size();) {
        int middle = parts[i]->geometry().center().y();
        qsizetype end = i + 1;
        while (end < parts.size() && parts[end]->geometry().top() <= middle) {
            middle = std::min(middle, parts[end]->geometry().center().y());
            ++end;
        }
        std::stable_sort(parts.begin() + i, parts.begin() + end,
                         [](const QWidget* a, const QWidget* b) {
                             return a->geometry().left() < b->geometry().left();
                         });
        i = end;
    }
}

// `widgets`, all inside `holder`, in reading order, appended to `out`.
void readInto(QList<QWidget*>& out, const QList<QWidget*>& widgets, const QWidget* holder)
{
    QList<QWidget*> parts;
    QHash<QWidget*, QList<QWidget*>> inPart;
    for (QWidget* w : widgets) {
        QWidget* part = partOf(w, holder);
        if (!inPart.contains(part)) {
            parts.append(part);
        }
        inPart[part].append(w);
    }
    if (parts.size() > 1) {
        orderParts(parts);
    }
    for (QWidget* part : std::as_const(parts)) {
        QList<QWidget*> held = inPart.value(part);
        // The part itself among the widgets: read after what it holds.
        const bool isOne = held.removeOne(part);
        if (!held.isEmpty()) {
            readInto(out, held, part);
        }
        if (isOne) {
            out.append(part);
        }
    }
}

} // namespace

QList<QWidget*> sorted(const QList<QWidget*>& widgets, const QWidget* scope)
{
    QList<QWidget*> out;
    out.reserve(widgets.size());
    readInto(out, widgets, scope);
    return out;
}

QList<QWidget*> tabStops(const QWidget* scope)
{
    QList<QWidget*> stops;
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !w->isWindow() &&
            w->isVisible() && w->isEnabled()) {
            stops.append(w);
        }
    }
    return sorted(stops, scope);
}

bool moveFocus(QWidget* scope, bool next)
{
    QList<QWidget*> stops = tabStops(scope);
    if (stops.isEmpty()) {
        return false;
    }
    QWidget* focused = QApplication::focusWidget();
    qsizetype at = -1;
    if (focused && scope->isAncestorOf(focused)) {
        at = stops.indexOf(focused);
        if (at < 0) {
            // The focus on something Tab does not stop at (a page, a proxied field): the stops
            // around it are the ones around where it is drawn.
            QList<QWidget*> with = stops;
            with.append(focused);
            const QList<QWidget*> order = sorted(with, scope);
            const qsizetype place = order.indexOf(focused);
            at = next ? place - 1 : place;
        }
    }
    const qsizetype n = stops.size();
    const qsizetype target = at < 0 ? (next ? 0 : n - 1) : ((at + (next ? 1 : n - 1)) % n + n) % n;
    stops[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace ReadingOrder
