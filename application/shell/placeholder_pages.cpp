#include "shell/placeholder_pages.h"

#include "shell/page_registry.h"
#include "shell/tab_table.h"

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : Screen(parent)
{
    setTitle(title);
}

MapPage::MapPage(QWidget* parent) : PlaceholderPage(QStringLiteral("Map"), parent) {}
DashboardPage::DashboardPage(QWidget* parent) : PlaceholderPage(QStringLiteral("Dashboard"), parent)
{
}
ChatHomePage::ChatHomePage(QWidget* parent) : PlaceholderPage(QStringLiteral("Chat"), parent) {}
SubmitPage::SubmitPage(ZelUser, QWidget* parent) : PlaceholderPage(QStringLiteral("Submit"), parent)
{
}
DraftsPage::DraftsPage(ZelUser, QWidget* parent) : PlaceholderPage(QStringLiteral("Drafts"), parent)
{
}
MediaPage::MediaPage(bool, QWidget* parent) : PlaceholderPage(QStringLiteral("Voxlane"), parent) {}
ApprovalsPage::ApprovalsPage(QWidget* parent) : PlaceholderPage(QStringLiteral("Approvals"), parent)
{
}
ApplicationsPage::ApplicationsPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Applications"), parent)
{
}
ChangeLogPage::ChangeLogPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Change Log"), parent)
{
}
FilterReportPage::FilterReportPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Filter Report"), parent)
{
}
AgenciesAdminPage::AgenciesAdminPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Agencies"), parent)
{
}
SystemConfigPage::SystemConfigPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("System"), parent)
{
}

void registerPlaceholderPages(PageRegistry& registry)
{
    namespace K = TabKeys;
    registry.add(K::submit, [](const PageContext& c) { return new SubmitPage(c.user); });
    registry.add(K::drafts, [](const PageContext& c) { return new DraftsPage(c.user); });
    registry.add(K::approvals, [](const PageContext&) { return new ApprovalsPage; });
    // The incident area registers the real feed over this one; a build without it keeps a title.
    registry.add(K::recent,
                 [](const PageContext&) { return new PlaceholderPage(QStringLiteral("Recent")); });
    registry.add(K::map, [](const PageContext&) { return new MapPage; });
    registry.add(K::chat, [](const PageContext&) { return new ChatHomePage; });
    registry.add(K::dashboard, [](const PageContext&) { return new DashboardPage; });
    registry.add(K::media, [](const PageContext&) { return new MediaPage(false); });
    registry.add(K::applications, [](const PageContext&) { return new ApplicationsPage; });
    registry.add(K::changeLog, [](const PageContext&) { return new ChangeLogPage; });
    registry.add(K::filterReport, [](const PageContext&) { return new FilterReportPage; });
    registry.add(K::agencies, [](const PageContext&) { return new AgenciesAdminPage; });
    registry.add(K::systemConfig, [](const PageContext&) { return new SystemConfigPage; });
}
