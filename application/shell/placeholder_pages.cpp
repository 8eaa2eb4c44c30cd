#include "shell/placeholder_pages.h"

#include "shell/page_registry.h"
#include "shell/tab_table.h"

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : Screen(parent)
{
    setTitle(title);
}

void registerPlaceholderPages(PageRegistry& registry)
{
    namespace K = TabKeys;
    // The submit area registers the real form over this one; a build without it keeps a title.
    registry.add(K::submit,
                 [](const PageContext&) { return new PlaceholderPage(QStringLiteral("Submit")); });
    // The submit area registers the drafts list over this one; a build without it keeps a title.
    registry.add(K::drafts,
                 [](const PageContext&) { return new PlaceholderPage(QStringLiteral("Drafts")); });
    // The incident area registers the real feed over this one; a build without it keeps a title.
    registry.add(K::recent,
                 [](const PageContext&) { return new PlaceholderPage(QStringLiteral("Recent")); });
    // The incident area registers its real pages over these; a build without it keeps titles.
    registry.add(K::map,
                 [](const PageContext&) { return new PlaceholderPage(QStringLiteral("Map")); });
    registry.add(K::chat,
                 [](const PageContext&) { return new PlaceholderPage(QStringLiteral("Chat")); });
    registry.add(K::dashboard, [](const PageContext&) {
        return new PlaceholderPage(QStringLiteral("Dashboard"));
    });
}
