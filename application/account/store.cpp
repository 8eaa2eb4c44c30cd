/*
 * Lays out a fixed page that sends the user to the browser: an icon, a notice, the store's address
 * and a button. The constructor builds the widgets once and hands them to the screen inside a
 * scroll area. A click asks storeUrl() for the address again and passes it to the services, so the
 * text and the button draw on the same source.
 */
#include "account/store.h"

#include "account/account_widgets.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

// The services are moved into the member before the body runs, so the body must reach them through
// m_services, as storeUrl() does.
StorePage::StorePage(AppServices services, QWidget* parent)
    : Screen(parent), m_services(std::move(services))
{
    setTitle(QStringLiteral("Store"));
    auto* page = new QWidget;
    auto* outer = new QHBoxLayout(page);
    auto* column = new QWidget(page);
    column->setMaximumWidth(Metrics::em(this, 26));
    auto* list = new QVBoxLayout(column);
    list->setSpacing(Metrics::em(this, 0.8));
    auto* icon = new IconLabel(AccountIcons::Store, Theme::textPrimary(), 4.0, column);
    icon->setAlignment(Qt::AlignCenter);
    list->addWidget(icon, 0, Qt::AlignHCenter);
    for (QLabel* line :
         {textLabel(QStringLiteral("The embedded store is not available on this platform."),
                    column),
          textLabel(QStringLiteral("Open the store in your browser instead:\n\n") + storeUrl(),
                    column)}) {
        line->setAlignment(Qt::AlignCenter);
        list->addWidget(line);
    }
    m_open = new QPushButton(IconFont::icon(AccountIcons::OpenInNew, Qt::black),
                             QStringLiteral("Open Store"), column);
    m_open->setProperty("nelvoRole", QStringLiteral("primary"));
    connect(m_open, &QPushButton::clicked, this, [this] { openExternally(); });
    list->addWidget(m_open, 0, Qt::AlignHCenter);
    // The stretches 1, 10 and 1 share the width: of 600 pixels the column gets about 500, until
    // its maximum width stops it.
    outer->addStretch(1);
    // The column takes the width it may have, up to its cap, so lines wrap only when they must.
    outer->addWidget(column, 10, Qt::AlignVCenter);
    outer->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setAccessibleName(QStringLiteral("Store"));
    // Lets the page follow the width of the scroll area; without it the column would not stay
    // centred as the window changes.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    setBody(scroll);
}

QString StorePage::storeUrl() const
{
    return m_services.config().shopUrl();
}

void StorePage::openExternally()
{
    // Nothing on this screen reports the failure; it goes to the diagnostic output only and
    // the screen stays usable.
    if (!m_services.openLink(QUrl(storeUrl()))) {
        qWarning("[store] Unable to open store URL");
    }
}
