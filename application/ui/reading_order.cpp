#include "ui/reading_order.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

namespace ReadingOrder {

QRect placeOf(const QWidget* widget, const QWidget* scope)
{
    QPoint at;
    const QWidget* w = widget;
    while (w && w != scope && !w->isWindow()) {
        at += w->pos();
        const QWidget* parent = w->parentWidget();
        // A pane's content is read where it lies unscrolled.
        if (parent && parent->parentWidget()) {
            if (auto* pane = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
                pane && pane->viewport() == parent) {
                at += QPoint(pane->horizontalScrollBar()->value(),
                             pane->verticalScrollBar()->value());
            }
        }
        w = parent;
    }
    return QRect(at, widget->size());
}

QList<QWidget*> sorted(const QList<QWidget*>& widgets, const QWidget* scope)
{
    struct Placed {
        QWidget* widget;
        QRect rect;
    };
    QList<Placed> leaves;
    QList<QWidget*> holders;
    for (QWidget* w : widgets) {
        const bool holds = std::any_of(widgets.cbegin(), widgets.cend(), [w](QWidget* other) {
            return other != w && w->isAncestorOf(other);
        });
        if (holds) {
            holders.append(w);
        } else {
            leaves.append({w, placeOf(w, scope)});
        }
    }
    std::stable_sort(leaves.begin(), leaves.end(), [](const Placed& a, const Placed& b) {
        return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top()
                                            : a.rect.left() < b.rect.left();
    });
    // A row: what starts above the middle of the row's first control (a label beside its field,
    // buttons side by side of different heights), read left to right.
    QList<QWidget*> out;
    for (qsizetype i = 0; i < leaves.size();) {
        const int middle = leaves[i].rect.center().y();
        qsizetype end = i + 1;
        while (end < leaves.size() && leaves[end].rect.top() <= middle) {
            ++end;
        }
        std::stable_sort(
            leaves.begin() + i, leaves.begin() + end,
            [](const Placed& a, const Placed& b) { return a.rect.left() < b.rect.left(); });
        for (qsizetype k = i; k < end; ++k) {
            out.append(leaves[k].widget);
        }
        i = end;
    }
    // A holder after the last control it holds; one that holds none in view keeps its place
    // among the others by where it starts.
    for (QWidget* holder : std::as_const(holders)) {
        qsizetype after = -1;
        for (qsizetype k = 0; k < out.size(); ++k) {
            if (holder->isAncestorOf(out[k])) {
                after = k;
            }
        }
        out.insert(after + 1, holder);
    }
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
