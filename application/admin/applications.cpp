/*
 * Builds two pages: one whose button opens the applications report in the external browser, and
 * one that only shows a fixed message. On a click, openExternally takes the configured address,
 * lets ApplicationsLink decide whether the session token is added, and hands the result to the
 * openLink service. A refusal from openLink becomes an exception, which the click handler catches
 * and logs.
 */
#include "admin/applications.h"

#include "admin/applications_link.h"
#include "admin/approvals_widgets.h"
#include "backend/nelvo_deployments.h"
#include "platform/errors.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;

ApplicationsPage::ApplicationsPage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services)
{
    setTitle(u"Applications"_s);
    auto* body = new QWidget;
    auto* outer = new QVBoxLayout(body);
    auto* column = new QWidget(body);
    // The cap keeps the text from running across a wide window; the centred alignment and the
    // equal stretches above and below hold the column in the middle.
    column->setMaximumWidth(620);
    auto* inner = new QVBoxLayout(column);
    inner->setSpacing(Metrics::em(this, 0.8));
    inner->addWidget(new IconLabel(Icon::OpenInBrowser, Theme::textPrimary(), 4.0, column), 0,
                     Qt::AlignHCenter);
    auto* heading = textLabel(u"Applications open best in your browser on this platform."_s,
                              Theme::textPrimary(), column, true);
    // Changes a copy of the label's own font, so its other attributes survive; a 10 point font
    // becomes 13 point.
    QFont large = heading->font();
    large.setPointSizeF(large.pointSizeF() * 1.3);
    heading->setFont(large);
    heading->setAlignment(Qt::AlignCenter);
    inner->addWidget(heading);
    auto* note = textLabel(u"The app will open the live applications page externally using your "
                           u"current session token."_s,
                           Theme::textSecondary(), column);
    note->setAlignment(Qt::AlignCenter);
    inner->addWidget(note);
    auto* open = new QPushButton(IconFont::icon(Icon::OpenInNew, Theme::textPrimary()),
                                 u"Open Applications"_s, column);
    connect(open, &QPushButton::clicked, this, [this] {
        // A failure to open goes to the log only; the page stays as it is.
        try {
            // Caught within the handler because Qt does not support exceptions passing out of a
            // slot into its event loop.
            openExternally();
        } catch (const std::exception& e) {
            qWarning().noquote() << "[applications]" << fullText(e);
        }
    });
    inner->addWidget(open, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    setBody(body);
}

void ApplicationsPage::openExternally()
{
    // The address and token are read at each call rather than when the page is built, so a click
    // uses the values the services give at that moment. `deployments` is dereferenced without a
    // check and must be set.
    const auto url = ApplicationsLink::authenticatedUri(
        m_services.config().applicationsUrl(), m_services.sessionToken(), *m_services.deployments);
    if (!m_services.openLink(url)) {
        throw AppError(u"Unable to open applications page"_s);
    }
}

FacebookInviteReviewPage::FacebookInviteReviewPage(QWidget* parent) : Screen(parent)
{
    setTitle(u"Facebook Invitations"_s);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    auto* text = textLabel(u"Invitation review is unavailable on this platform."_s,
                           Theme::textPrimary(), body);
    text->setAlignment(Qt::AlignCenter);
    // The stretch gives the label the full height of the page, so its centred alignment places the
    // text in the middle.
    column->addWidget(text, 1);
    setBody(body);
}
