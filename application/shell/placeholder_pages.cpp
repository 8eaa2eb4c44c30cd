#include "shell/placeholder_pages.h"

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : Screen(parent)
{
    setTitle(title);
}

RecentPage::RecentPage(QWidget* parent) : PlaceholderPage(QStringLiteral("Recent"), parent) {}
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
AccountPage::AccountPage(ZelUser, QWidget* parent)
    : PlaceholderPage(QStringLiteral("Account"), parent)
{
}
AboutPage::AboutPage(QWidget* parent) : PlaceholderPage(QStringLiteral("About"), parent) {}
StorePage::StorePage(QWidget* parent) : PlaceholderPage(QStringLiteral("Store"), parent) {}
