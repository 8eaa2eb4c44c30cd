#include "ui/navigator.h"

#include "ui/screen.h"

#include <QCoreApplication>
#include <QStackedLayout>

Navigator::Navigator(QWidget* parent) : QWidget(parent)
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
}

Navigator::~Navigator()
{
    // Screens go first, so that code resumed by the routes' results finds them gone.
    auto routes = std::exchange(m_routes, {});
    for (auto& route : routes) {
        if (route.page) {
            route.page->dispose();
            delete route.page.data();
        }
    }
    for (auto& route : routes) {
        route.result.complete(QVariant());
    }
}

Navigator* Navigator::of(const QWidget* widget)
{
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w)) {
            return nav;
        }
    }
    return nullptr;
}

AsyncResult Navigator::addRoute(Screen* page)
{
    Route route{page, AsyncResult()};
    m_stack->addWidget(page);
    m_routes.append(route);
    refreshTop();
    return route.result;
}

void Navigator::removeRoute(qsizetype index, const QVariant& result)
{
    Route route = m_routes.takeAt(index);
    if (route.page) {
        route.page->dispose();
        m_stack->removeWidget(route.page);
        route.page->hide();
    }
    // Deleted on the next turn of the loop (the call may come from the page's own button), and
    // before the route's result is delivered, so that code awaiting it finds the page gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [page = route.page, done = route.result, result]() {
            delete page.data();
            done.complete(result);
        },
        Qt::QueuedConnection);
}

void Navigator::refreshTop()
{
    for (qsizetype i = 0; i < m_routes.size(); ++i) {
        if (m_routes[i].page) {
            m_routes[i].page->setBackShown(i > 0);
        }
    }
    if (Screen* page = top()) {
        m_stack->setCurrentWidget(page);
        page->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT routesChanged();
}

QCoro::Task<QVariant> Navigator::push(Screen* page)
{
    AsyncResult result = addRoute(page);
    co_return co_await result;
}

QCoro::Task<QVariant> Navigator::pushReplacement(Screen* page, QVariant resultForReplaced)
{
    // The new page is in place before the old one leaves, so the view never shows a gap.
    AsyncResult result = addRoute(page);
    if (m_routes.size() > 1) {
        removeRoute(m_routes.size() - 2, resultForReplaced);
        refreshTop();
    }
    co_return co_await result;
}

QCoro::Task<QVariant> Navigator::pushAndRemoveUntil(Screen* page,
                                                    std::function<bool(const Screen*)> keep)
{
    AsyncResult result = addRoute(page);
    while (m_routes.size() > 1) {
        const qsizetype below = m_routes.size() - 2;
        if (keep && keep(m_routes[below].page.data())) {
            break;
        }
        removeRoute(below, QVariant());
    }
    refreshTop();
    co_return co_await result;
}

bool Navigator::pop(QVariant result)
{
    if (m_routes.size() <= 1) {
        return false;
    }
    removeRoute(m_routes.size() - 1, result);
    refreshTop();
    return true;
}

QCoro::Task<bool> Navigator::maybePop()
{
    QPointer<Navigator> self(this);
    QPointer<Screen> page = top();
    if (!page || !canPop()) {
        co_return false;
    }
    bool leave = true;
    try {
        leave = co_await page->onWillPop();
    } catch (const std::exception& e) {
        qWarning("[ui] onWillPop failed: %s", e.what());
        co_return false;
    }
    // The answer only counts for the screen that was asked, if it is still on top.
    if (!self || !page || self->top() != page || !leave) {
        co_return false;
    }
    co_return self->pop();
}

Screen* Navigator::top() const
{
    return m_routes.isEmpty() ? nullptr : m_routes.last().page.data();
}

QList<Screen*> Navigator::screens() const
{
    QList<Screen*> list;
    for (const auto& route : m_routes) {
        list.append(route.page.data());
    }
    return list;
}
