/*
 * Builds the chat's landing page: a header, a card that opens the general room, and a hint on
 * where incident rooms are found. Access is decided first, in the constructor: a user who may not
 * chat gets the lock card as the whole body, and nothing else is built. Otherwise the cards go
 * into one centred column, and a click on the general card pushes a new room page onto the
 * navigator.
 */
#include "backend/app_session.h"
#include "incidents/chat.h"
#include "incidents/chat_parts.h"
#include "incidents/incident_widgets.h"
#include "ui/centred_column.h"
#include "ui/icon_font.h"
#include "ui/labels.h"
#include "ui/metrics.h"
#include "ui/navigator.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using ChatParts::card;
using ChatParts::disabledBody;
using ChatParts::titleLabel;

namespace {
constexpr auto kForum = static_cast<Icon>(0xe0bf);
constexpr auto kChevron = static_cast<Icon>(0xe5cc);

// The parameters are taken by value so that the coroutine holds its own copies while it waits for
// the pushed page, long after the click handler has returned. `nav` is used unchecked here: the
// caller must have found it non-null just before the call.
QCoro::Task<void> openRoom(QPointer<Navigator> nav, AppServices services, qint64 incidentId)
{
    co_await nav->push(new ChatPage(services, incidentId));
}
} // namespace

ChatHomePage::ChatHomePage(const AppServices& services, QWidget* parent)
    : Screen(parent), m_services(services)
{
    setTitle(u"Chat"_s);
    const AppSession& session = *m_services.session;
    // The same rule as ChatModels::canUseChatHere, negated; the room page applies that one again,
    // so a change to who may chat has to reach both.
    if (!session.canUseChat(*m_services.systemSettings) || session.isSubscriber()) {
        setBody(disabledBody(this, services.config().shortCode()));
        return;
    }
    const QString shortCode = services.config().shortCode();
    const CentredColumn page = makeCentredColumn(this, 40, 1.0, 0.8);

    QFrame* header = card(page.column);
    header->layout()->addWidget(titleLabel(shortCode + u" Dispatch Chat"_s, header));
    header->layout()->addWidget(textLabel(u"Choose a chat room"_s, Theme::textSecondary(), header));
    page.list->addWidget(header);

    // Not made with ChatParts::card, as it must take clicks and light its border on hover; the
    // fill, border, radius and padding repeat that card's values and should change with them.
    auto* general = new ClickableFrame(page.column);
    general->setObjectName(u"chatCard"_s);
    general->setAttribute(Qt::WA_StyledBackground);
    general->setStyleSheet(u"#chatCard { background: %1; border: 1px solid rgba(255,255,255,31);"
                           u" border-radius: 0.9em; } #chatCard:hover { border-color: %2; }"_s.arg(
                               Theme::cardFill().name(), IncidentWidgets::orangeAccent().name()));
    // The visible title is a child label, so the clickable frame needs a name of its own for
    // screen readers.
    general->setAccessibleName(u"General Chat"_s);
    auto* row = new QHBoxLayout(general);
    const int pad = Metrics::em(this, 0.9);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(Metrics::em(this, 0.8));
    row->addWidget(new IconLabel(kForum, IncidentWidgets::orangeAccent(), 1.8, general));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(Metrics::em(this, 0.2));
    texts->addWidget(titleLabel(u"General Chat"_s, general));
    texts->addWidget(textLabel(u"Station-wide updates for "_s + shortCode + u" Dispatch"_s,
                               Theme::textSecondary(), general));
    row->addLayout(texts, 1);
    row->addWidget(new IconLabel(kChevron, Theme::textSecondary(), 1.4, general));
    general->setOnClick([this] {
        // Looked up at the click, not when the page is built; without a navigator the click does
        // nothing.
        QPointer<Navigator> nav = navigator();
        if (nav) {
            // Incident id 0 stands for the general room: the room titles, names and outbox place
            // all treat it so.
            launch(this, openRoom(nav, m_services, 0), "[chat open]");
        }
    });
    page.list->addWidget(general);

    QFrame* info = card(page.column);
    info->layout()->addWidget(titleLabel(u"Incident Chat"_s, info));
    info->layout()->addWidget(
        textLabel(u"Open any incident from “Recent” to view its incident-specific chat.\n\nTip: "
                  u"Incident Chat requires an incidentId, so it’s launched from the incident "
                  u"details screen."_s,
                  Theme::textSecondary(), info));
    page.list->addWidget(info);
    page.list->addStretch(1);
    setBody(page.page);
}
