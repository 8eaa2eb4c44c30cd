/*
 * Stores page factories by key and calls them on request.
 */
#include "shell/page_registry.h"

#include "ui/screen.h"

void PageRegistry::add(const QString& key, Factory factory)
{
    m_factories.insert(key, std::move(factory));
}

Screen* PageRegistry::build(const QString& key, const PageContext& context) const
{
    const auto it = m_factories.constFind(key);
    // An empty factory counts as unregistered, since calling it would throw.
    if (it == m_factories.constEnd() || !*it) {
        return nullptr;
    }
    return (*it)(context);
}
