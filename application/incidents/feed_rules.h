#pragma once

#include "backend/important_notices.h"
#include "backend/zel_incident.h"
#include "backend/zel_user.h"
#include "incidents/recent_incident.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <exception>
#include <optional>

// The feed's rules, free of widgets: categories, ordering, who may do what, which links open and
// which audio address a row plays.
namespace FeedRules {

// The category of an incident type by the words it contains; fire words are tried first.
IncidentFilter categoryForType(const QString& type);
// Motor-vehicle incidents get the combined fire and medical symbol.
bool isMvaType(const QString& type);

// The items of a last-24-hours reply as feed records: ids of 1 or more, newest first. The
// incidents left out for want of a usable id are added to `leftOut`, where one is given.
QList<RecentIncident> feedFromReply(const QList<Json>& items, qsizetype* leftOut = nullptr);
QList<RecentIncident> filtered(const QList<RecentIncident>& incidents, IncidentFilter filter);
// The notices of severity "critical" or "warning", in list order.
QList<ImportantNotice> urgentNotices(const QList<ImportantNotice>& notices);

// Rights of the viewer (no user counts as level 1).
int viewerLevel(const std::optional<ZelUser>& user);
bool canEdit(const std::optional<ZelUser>& user);
bool canNav(const std::optional<ZelUser>& user);
bool canDelete(const std::optional<ZelUser>& user, const RecentIncident& incident);
bool isAdmin(const std::optional<ZelUser>& user);

// A full incident record as a feed record, for an incident that is no longer in the list.
RecentIncident fromZelIncident(const ZelIncident& incident);

// Whether the record the server gives under a card's id is the incident the card shows: the
// same type, street and city wherever both name one, in any case and spacing. A server that
// hands ids out again between polls gives another incident's record under the card's id.
bool isCardsIncident(const RecentIncident& card, const ZelIncident& record);
// What a page opened from a card says above a record that is not the card's, shown under its own
// header.
QString notTheCardsIncidentText(qint64 id);

// The address a promotion link text stands for; nothing for an empty text or one that does not
// parse. Which schemes may leave the program is the link opener's rule, not this one's.
std::optional<QUrl> promoUrl(const QString& linkText, const QString& siteUrl);

// One playable address of an audio address text: it needs a scheme and a host; the backend's
// dispatch-audio script is asked for the raw stream. Only web addresses are played: a server
// text must not make the player open local or network-share paths.
std::optional<QUrl> normalizedAttachmentAudioUri(const std::optional<QString>& text);
QList<QUrl> attachmentPlaybackUris(const ZelIncidentAudioAttachment& attachment);
QList<QUrl> recommendationPlaybackUris(const ZelIncidentAudioRecommendation& recommendation);

// The text a screen shows for a failure: in words (displayText), never with the signed-in
// user's token or the scanner key in it, cut to a readable length.
QString errorText(const std::exception& error);
QString withoutSecrets(const QString& text);

// What a list says about the items of a reply it could not read (a number out of range), in
// the one sentence every list uses: "1 incident in the server's reply could not be read and is
// not shown.", "3 messages in …". Empty for none.
QString leftOutText(qsizetype count, const QString& item, const QString& items);

// Labels, icon code points and colours of the categories.
QString filterLabel(IncidentFilter filter);
char16_t filterIcon(IncidentFilter filter);
QColor filterColor(IncidentFilter filter);

} // namespace FeedRules
