#include "ui/list_keys.h"

#include "ui/modal_overlay.h"
#include "ui/painted_list.h"
#include "ui/reading_order.h"
#include "ui/screen.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>

namespace {
class ListKeyFilter : public QObject {
public:
    ListKeyFilter(QAbstractItemView* view, ListKeys::Actions actions)
        : QObject(view), m_view(view), m_actions(std::move(actions))
    {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_view) {
            return false;
        }
        if (event->type() == QEvent::FocusIn) {
            // The keyboard starts on the first row in view, so that the list does not scroll
            // away from where the user is looking. A click brings the focus before it lands: the
            // row it lands on becomes the current one, and the list must not move under it.
            // A current row the search has hidden is no place to start either.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            const QModelIndex current = m_view->currentIndex();
            if ((!current.isValid() || m_view->visualRect(current).isEmpty()) &&
                reason != Qt::MouseFocusReason) {
                const QModelIndex first = firstInView();
                if (first.isValid()) {
                    m_view->setCurrentIndex(first);
                }
            }
            return false;
        }
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        const bool tick = key->key() == Qt::Key_Space || key->key() == Qt::Key_Select;
        const bool press = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!tick && !press) {
            return false;
        }
        const QModelIndex current = m_view->currentIndex();
        if (current.isValid() && (current.flags() & Qt::ItemIsEnabled) && !key->isAutoRepeat()) {
            // A copy: the action may rebuild the list, and this filter with it.
            const auto action = press && m_actions.press ? m_actions.press : m_actions.tick;
            if (action) {
                action(current);
            }
        }
        return true;
    }

private:
    QModelIndex firstInView() const
    {
        QAbstractItemModel* model = m_view->model();
        if (!model) {
            return {};
        }
        const QRect shown = m_view->viewport()->rect();
        for (int row = 0; row < model->rowCount(m_view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, m_view->rootIndex());
            if (shown.contains(m_view->visualRect(index))) {
                return index;
            }
        }
        return model->index(0, 0, m_view->rootIndex());
    }

    QAbstractItemView* m_view;
    ListKeys::Actions m_actions;
};

// Down in a field that searches a list goes on into the list it searches (the first after it in
// its layer or screen), whose keys then move through the rows left.
class SearchKeys : public QObject {
public:
    explicit SearchKeys(QWidget* field) : QObject(field), m_field(field)
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_field || event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Down ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            return false;
        }
        // A field that offers its own suggestions moves through them.
        if (const auto* line = qobject_cast<QLineEdit*>(m_field); line && line->completer()) {
            return false;
        }
        // Not past the layer or screen the field is on: a list of another place is not the one
        // it searches.
        QWidget* scope = m_field->window();
        for (QWidget* at = m_field->parentWidget(); at; at = at->parentWidget()) {
            if (auto* layer = qobject_cast<ModalOverlay*>(at)) {
                scope = layer->surface();
                break;
            }
            if (qobject_cast<Screen*>(at)) {
                scope = at;
                break;
            }
        }
        const QList<QWidget*> stops = ReadingOrder::tabStops(scope);
        for (qsizetype i = stops.indexOf(m_field) + 1; i > 0 && i < stops.size(); ++i) {
            if (QWidget* list = listAt(stops[i], scope)) {
                list->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
        return false;
    }

    // The view of rows the stop is, or the row it lies in in a column of them in a pane that
    // scrolls (the row itself where it takes the keys, not a button on it); else nullptr.
    static QWidget* listAt(QWidget* stop, const QWidget* scope)
    {
        if (qobject_cast<QAbstractItemView*>(stop) || qobject_cast<PaintedList*>(stop)) {
            return stop;
        }
        QWidget* row = stop;
        for (QWidget* at = stop->parentWidget(); at && at != scope; at = at->parentWidget()) {
            if (qobject_cast<QScrollArea*>(at)) {
                return row;
            }
            if ((at->focusPolicy() & Qt::TabFocus) && at->isEnabled()) {
                row = at;
            }
        }
        return nullptr;
    }

private:
    QWidget* m_field;
};
} // namespace

namespace ListKeys {
void install(QAbstractItemView* view, Actions actions)
{
    new ListKeyFilter(view, std::move(actions));
}

void downFromSearch(QWidget* field)
{
    new SearchKeys(field);
}
} // namespace ListKeys

bool ListKeys::pressOrMove(QKeyEvent* event, const std::function<void()>& press,
                           const std::function<bool(bool down)>& neighbour)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        event->accept();
        if (!event->isAutoRepeat()) {
            press();
        }
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (neighbour(event->key() == Qt::Key_Down)) {
            event->accept();
            return true;
        }
        return false;
    default:
        return false;
    }
}
