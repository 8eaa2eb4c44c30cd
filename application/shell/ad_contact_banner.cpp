/*
 * Stacks three clickable promo panels and opens the link behind the one clicked. The constructor
 * builds the panels and connects their clicks; setValues then supplies texts, links and
 * visibility. Clicks read the stored values at that moment, so a later setValues changes where
 * they lead without new connections.
 */
#include "shell/ad_contact_banner.h"

#include "shell/promo_panel.h"
#include "shell/shell_icons.h"
#include "ui/metrics.h"

#include <QUrl>
#include <QVBoxLayout>

// The panels are made with this widget as parent, so Qt deletes them along with it.
AdContactBanner::AdContactBanner(AppServices services, QWidget* parent)
    : QWidget(parent), m_services(std::move(services))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Metrics::em(this, 0.6));
    m_sponsored = new PromoPanel(ShellIcons::Campaign, QStringLiteral("Sponsored Placement"),
                                 PromoColors::sponsored(), ShellIcons::OpenInNew, this);
    m_recruit = new PromoPanel(ShellIcons::Group, QStringLiteral("Volunteer Dispatch Team"),
                               PromoColors::volunteer(), ShellIcons::OpenInNew, this);
    m_donate = new PromoPanel(ShellIcons::Favorite, QStringLiteral("Support Our Non-Profit"),
                              PromoColors::donation(), ShellIcons::OpenInNew, this);
    column->addWidget(m_sponsored);
    column->addWidget(m_recruit);
    column->addWidget(m_donate);
    connect(m_sponsored, &QAbstractButton::clicked, this, &AdContactBanner::open);
    connect(m_recruit, &QAbstractButton::clicked, this, &AdContactBanner::openRecruit);
    connect(m_donate, &QAbstractButton::clicked, this, &AdContactBanner::openDonate);
}

void AdContactBanner::setValues(const PromoSlot& values)
{
    // Stored before the panels are updated, because showRecruit and showDonate below answer from
    // m_values. The sponsored panel has no such condition and its visibility is left alone.
    m_values = values;
    m_sponsored->setBodyText(values.adText);
    m_recruit->setBodyText(values.recruitText);
    m_donate->setBodyText(values.donateText);
    m_recruit->setVisible(showRecruit());
    m_donate->setVisible(showDonate());
}

bool AdContactBanner::showRecruit() const
{
    return m_values.showsRecruit();
}

bool AdContactBanner::showDonate() const
{
    return m_values.showsDonate();
}

void AdContactBanner::openAsGiven(const QString& link) const
{
    // The link goes out exactly as configured; the opener's scheme rule refuses anything that
    // could start a program.
    const QUrl url(link, QUrl::StrictMode);
    // Strict parsing rejects a malformed link instead of repairing it: one with a raw space in its
    // path ends here, and the click does nothing.
    if (link.isEmpty() || !url.isValid()) {
        return;
    }
    (void)m_services.openLink(url);
}

void AdContactBanner::open()
{
    openAsGiven(m_values.adUrl);
}

void AdContactBanner::openRecruit()
{
    openAsGiven(m_values.recruitUrl);
}

void AdContactBanner::openDonate()
{
    openAsGiven(m_values.donateUrl);
}
