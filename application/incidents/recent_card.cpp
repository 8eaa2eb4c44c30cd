/*
 * Turns one incident row into what a painted list needs: a stable key, a fingerprint of its
 * content and the card itself. The key depends on the incident's id alone, while the fingerprint
 * mixes in the record's fields and the viewer's rights, so an edited incident keeps its key but
 * gets a new fingerprint. The functions keep no state between calls. A row field newly drawn by
 * the card must also go into the fingerprint, or a change in that field alone would leave the
 * fingerprint as it was.
 */
#include "incidents/recent_card.h"

#include "incidents/feed_rules.h"
#include "incidents/incident_widgets.h"
#include "ui/theme.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

namespace {
constexpr auto kAudio = static_cast<Icon>(0xe1b8); // graphic_eq
constexpr auto kEdit = static_cast<Icon>(0xe3c9);
constexpr auto kDelete = static_cast<Icon>(0xe872);
constexpr auto kNavigate = static_cast<Icon>(0xe55d);
constexpr auto kChevron = static_cast<Icon>(0xe5cc);

// Icon and colour are looked up from the same category, so the two cannot disagree.
CardSpan categoryIcon(IncidentFilter category)
{
    return CardSpan::icon(static_cast<Icon>(FeedRules::filterIcon(category)),
                          FeedRules::filterColor(category));
}
} // namespace

namespace RecentCard {

QString keyOf(const IncidentCardRow& row)
{
    return QString::number(row.incident.id);
}

// Each step passes the hash so far as the seed of the next, so every field and its position count.
// The first seed is a fixed 0, which lets fingerprints from separate calls be compared.
size_t fingerprintOf(const IncidentCardRow& row)
{
    const RecentIncident& r = row.incident;
    size_t hash = qHashMulti(0, r.id, r.nic, r.type, r.text, r.notes, r.street, r.city, r.county,
                             r.state, r.time, r.agency, r.audioAttachmentCount,
                             r.hasAudioAttachments, r.lat, r.lon, r.dispatcherLogin);
    // The rights and the label choice are hashed too: they decide the footer, so the card can
    // change while the incident does not.
    hash = qHashMulti(hash, r.dispatcherId, r.coDispatcher, r.screenName, r.dispatcherRealName,
                      r.dispatcherLevel, r.dispatcherPremium, r.approvalStatus, r.approvedByUserId,
                      r.approvedByName, r.approvedByLevel, row.canUseChat, row.canEdit,
                      row.canDelete, row.canNav, row.privateLabel);
    hash = qHashRange(r.approvalReasonMessages.cbegin(), r.approvalReasonMessages.cend(), hash);
    for (const ResponderRow& responder : r.respondingDepartments) {
        hash = qHashMulti(hash, responder.name, responder.code, responder.role, responder.kind);
    }
    // The lists' sizes too, so that text moving between neighbouring entries still counts.
    return qHashMulti(hash, r.respondingDepartments.size(), r.approvalReasonMessages.size());
}

// Lines are added from top to bottom. The location and text lines are always present; the update
// line and responder lines appear only when there is something to show.
PaintedCard cardOf(const IncidentCardRow& row)
{
    const RecentIncident& incident = row.incident;
    PaintedCard card;
    card.fill = Theme::cardFill();
    card.border = Theme::cardBorder();

    QList<CardSpan> header;
    // This kind of incident gets both the fire and the EMS icon, the negative gap drawing the
    // second towards the first.
    if (FeedRules::isMvaType(incident.type)) {
        header << categoryIcon(IncidentFilter::fire)
               << categoryIcon(IncidentFilter::ems).gapBefore(-0.25);
    } else {
        header << categoryIcon(FeedRules::categoryForType(incident.type));
    }
    // With no type and a NIC of 12 the title reads "Incident  •  NIC 12". The label may be elided,
    // so the tooltip carries the full title, and the footer actions reuse it.
    QString title = incident.type.isEmpty() ? u"Incident"_s : incident.type;
    if (!incident.nic.isEmpty()) {
        title += u"  \u2022  NIC "_s + incident.nic;
    }
    header << CardSpan::label(title, Qt::white, TextFit::Elide)
                  .bolded()
                  .stretched()
                  .withToolTip(title)
                  .gapBefore(0.4);
    // Either sign of audio is enough. A set flag with a count of 0, or a count of 1, shows
    // "Audio"; a count of 3 shows "3", named "3 audio clips" because a bare number says little
    // when read out.
    if (incident.hasAudioAttachments || incident.audioAttachmentCount > 0) {
        const int clips = incident.audioAttachmentCount;
        header << CardSpan::pill(clips >= 2 ? QString::number(clips) : u"Audio"_s,
                                 IncidentWidgets::orangeAccent(), Qt::black, kAudio)
                      .named(clips >= 2 ? u"%1 audio clips"_s.arg(clips) : u"Audio"_s);
    }
    header << CardSpan::label(incident.timeShort(), Theme::textSecondary(), TextFit::Elide);
    card.addLine(header);

    card.addLine({CardSpan::label(incident.locationLine(), Theme::textSecondary()).stretched()});
    // A missing text shows a dash dimmer than the lines around it, so it does not read as text.
    card.addLine({incident.text.isEmpty()
                      ? CardSpan::label(u"\u2014"_s, Theme::textDimmed()).stretched()
                      : CardSpan::label(incident.text, Qt::white).stretched()});
    const QString preview = incident.latestUpdatePreview();
    if (!preview.isEmpty()) {
        card.addLine(
            {CardSpan::label(u"Latest update: "_s + preview, IncidentWidgets::orangeAccent())
                 .clamped(2)
                 .stretched()});
    }
    // Caption and names are joined as they are, so any separator must already be in one of them.
    for (const auto& [caption, names] : incident.responderLines()) {
        card.addLine({CardSpan::label(caption + names, Theme::textSecondary()).stretched()});
    }

    QList<CardSpan> footer{CardSpan::label(row.privateLabel ? incident.dispatcherPrivateLabel()
                                                            : incident.dispatcherPublicLabel(),
                                           Theme::textDimmed())
                               .stretched()};
    // Read out, each action says which incident it acts on: the feed shows many alike.
    QString target = title;
    // Without this check an empty location would leave a trailing comma in the spoken name.
    if (!incident.locationLine().isEmpty()) {
        target += u", "_s + incident.locationLine();
    }
    // An action the viewer has no right to is left out altogether, not shown disabled.
    if (row.canEdit) {
        footer << CardSpan::action(editAction, u"Edit"_s, kEdit, IncidentWidgets::orangeAccent())
                      .named(u"Edit "_s + target);
    }
    if (row.canDelete) {
        footer << CardSpan::action(deleteAction, u"Delete"_s, kDelete, IncidentWidgets::redAccent())
                      .named(u"Delete "_s + target);
    }
    if (row.canNav) {
        footer << CardSpan::action(navigateAction, u"Navigate"_s, kNavigate,
                                   IncidentWidgets::orangeAccent())
                      .named(u"Navigate to "_s + target);
    }
    footer << CardSpan::icon(kChevron, Theme::textDimmed(), 1.3);
    card.addLine(footer, 0.4);
    return card;
}

} // namespace RecentCard
