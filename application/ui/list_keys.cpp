#include "ui/list_keys.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QKeyEvent>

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
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (!m_view->currentIndex().isValid() && reason != Qt::MouseFocusReason) {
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
} // namespace

namespace ListKeys {
void install(QAbstractItemView* view, Actions actions)
{
    new ListKeyFilter(view, std::move(actions));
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
