#include "shell/placeholder_pages.h"

#include "shell/page_registry.h"
#include "shell/tab_table.h"

#include <QLabel>

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent) : Screen(parent)
{
    setTitle(title);
}

MediaPage::MediaPage(bool, QWidget* parent) : PlaceholderPage(QStringLiteral("Voxlane"), parent) {}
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

AdminPage::AdminPage(QWidget* parent) : PlaceholderPage(QStringLiteral("Control Panel"), parent) {}
TranscriptionReviewPage::TranscriptionReviewPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Transcription Review"), parent)
{
}
FacebookInviteReviewPage::FacebookInviteReviewPage(QWidget* parent)
    : PlaceholderPage(QStringLiteral("Facebook Invitations"), parent)
{
    auto* note = new QLabel(QStringLiteral("Invitation review is unavailable on this platform."));
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    setBody(note);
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
    registry.add(K::media, [](const PageContext&) { return new MediaPage(false); });
    registry.add(K::applications, [](const PageContext&) { return new ApplicationsPage; });
    registry.add(K::changeLog, [](const PageContext&) { return new ChangeLogPage; });
    registry.add(K::filterReport, [](const PageContext&) { return new FilterReportPage; });
    registry.add(K::agencies, [](const PageContext&) { return new AgenciesAdminPage; });
    registry.add(K::systemConfig, [](const PageContext&) { return new SystemConfigPage; });
    registry.add(PageKeys::admin, [](const PageContext&) { return new AdminPage; });
    registry.add(PageKeys::transcriptionReview,
                 [](const PageContext&) { return new TranscriptionReviewPage; });
    registry.add(PageKeys::facebookInviteReview,
                 [](const PageContext&) { return new FacebookInviteReviewPage; });
}
