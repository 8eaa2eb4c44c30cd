#include "admin/approval_cards.h"

#include "admin/approvals_widgets.h"
#include "ui/icon_font.h"
#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;

namespace {
constexpr auto kPhoto = static_cast<Icon>(0xe410);
constexpr auto kAudioWave = static_cast<Icon>(0xe1b8);
constexpr auto kPlay = static_cast<Icon>(0xe037);
constexpr auto kStop = static_cast<Icon>(0xe047);
constexpr int kShownCandidates = 4;

// Room between a card's edge and what it holds, and between its lines, in em.
constexpr qreal kCardPaddingEm = 0.8;
constexpr qreal kCardSpacingEm = 0.35;
constexpr qreal kCardRadiusEm = 0.8;
// Inside a framed box: room around its lines (with the card's spacing above and below a box's
// edge line, about half an em).
constexpr qreal kBoxPaddingEm = 0.5;
constexpr qreal kBoxEdgeScale = 0.15;
constexpr qreal kBoxRadiusEm = 0.5;
// The extra room above a section.
constexpr qreal kGapScale = 0.4;
const QString kBoxStart = u"box"_s;
const QString kBoxEnd = u"box-end"_s;

QString percentPart(double score)
{
    const std::optional<int> percent = ApprovalMedia::confidencePercent(score);
    return percent ? QString::number(*percent) + u'%' : QString();
}

PaintedCard moderationCard()
{
    PaintedCard card;
    card.fill = Theme::cardFill();
    card.border = Theme::cardBorder();
    card.paddingEm = kCardPaddingEm;
    card.lineSpacingEm = kCardSpacingEm;
    card.radiusEm = kCardRadiusEm;
    card.clickable = false;
    return card;
}

// A text button of a card: its label in `ink` on `fill`; a disabled one is drawn dimmed and
// takes no click.
CardSpan textButton(const QString& key, const QString& label, const QColor& ink, const QColor& fill,
                    bool enabled, std::optional<Icon> glyph = std::nullopt)
{
    return CardSpan::button(key, label, ink, glyph).filled(fill).disabled(!enabled);
}

// A filled button, its label black or white (whichever reads better on the fill).
CardSpan button(const QString& key, const QString& label, const QColor& fill, bool enabled = true,
                std::optional<Icon> glyph = std::nullopt)
{
    return textButton(key, label, Theme::onColor(fill), fill, enabled, glyph);
}

// The edge lines of a framed box: a line too low to hold text, which the list finds to draw the
// box's tint (`color`) and frame (`ink`) from the start line's top to the end line's bottom.
CardSpan boxEdge(const QString& marker, const QColor& tint, const QColor& frame)
{
    CardSpan edge = CardSpan::label({}, tint).scaled(kBoxEdgeScale);
    edge.key = marker;
    edge.ink = frame;
    return edge;
}

// The lines of a framed box, each kept its padding away from the box's sides.
void addBox(PaintedCard& card, const QColor& tint, const QColor& frame,
            const QList<QList<CardSpan>>& lines)
{
    card.addLine({boxEdge(kBoxStart, tint, frame)});
    for (QList<CardSpan> line : lines) {
        line.first().gapBefore(kBoxPaddingEm);
        line.append(CardSpan::label({}, Qt::transparent).gapBefore(kBoxPaddingEm));
        card.addLine(line);
    }
    card.addLine({boxEdge(kBoxEnd, tint, frame)});
}

// A box tinted with a colour around a text, with a heading in that colour when given.
void addTintedBox(PaintedCard& card, const QString& text, const QColor& color,
                  const QString& heading = {})
{
    QList<QList<CardSpan>> lines;
    if (!heading.isEmpty()) {
        lines.append({CardSpan::label(heading, color).bolded().stretched()});
    }
    lines.append({CardSpan::label(text, Theme::textPrimary()).stretched()});
    addBox(card, Theme::withAlpha(color, 0.12), Theme::withAlpha(color, 0.55), lines);
}

// A heading line: an icon, the title in bold cut to one line, and a small text at its end.
QList<CardSpan> heading(Icon icon, const QString& title, const QString& trailing)
{
    QList<CardSpan> line{
        CardSpan::icon(icon, Theme::current().accent),
        CardSpan::label(title, Qt::white, TextFit::Elide).bolded().stretched().withToolTip(title)};
    if (!trailing.isEmpty()) {
        line.append(CardSpan::label(trailing, Theme::textDimmed(), TextFit::Elide).scaled(0.85));
    }
    return line;
}

QString reviewLockLine(const PendingApprovalIncident& incident)
{
    return incident.approvalLockMine ? u"You are reviewing this incident."_s
                                     : u"In review: "_s + incident.approvalLockDisplay();
}

PaintedCard incidentCard(const IncidentApprovalItem& item)
{
    const PendingApprovalIncident& incident = *item.incident;
    PaintedCard card = moderationCard();
    // The card opens the incident's review screen.
    card.clickable = true;
    const QString title = incident.type.isEmpty() ? u"Incident"_s : incident.type;
    QList<CardSpan> top{
        CardSpan::label(title, Qt::white, TextFit::Elide).bolded().stretched().withToolTip(title)};
    if (!incident.nic.isEmpty()) {
        top.append(CardSpan::label(incident.nic, Theme::textSecondary()));
    }
    card.addLine(top);
    card.addLine({CardSpan::label(incident.displayAddress(), Theme::textSecondary()).stretched()});
    card.addLine(
        {CardSpan::label(u"Submitted by: "_s + incident.dispatcherDisplay(), Theme::textSecondary())
             .stretched()});
    if (!incident.approvalReasonMessages.isEmpty()) {
        QStringList lines;
        for (const QString& reason : incident.approvalReasonMessages) {
            lines << u"\u2022 "_s + reason;
        }
        addTintedBox(card, lines.join(u'\n'), amber(), u"Why approval is required"_s);
    }
    if (const QString note = incident.aiReviewNote.trimmed(); !note.isEmpty()) {
        addTintedBox(card, note, orange());
    }
    if (incident.approvalLockedByOther) {
        card.addLine({CardSpan::label(u"Locked by: "_s + incident.approvalLockDisplay(), amber())
                          .bolded()
                          .stretched()});
    } else if (incident.approvalLockExists) {
        card.addLine(
            {CardSpan::label(reviewLockLine(incident), Theme::success()).bolded().stretched()});
    }
    // While its decision is sent the card's buttons read busy and keep the keys.
    const bool enabled = !incident.approvalLockedByOther;
    // Read out, the buttons say which incident they decide: the queue holds many cards alike.
    QString target = title;
    if (!incident.nic.isEmpty()) {
        target += u" "_s + incident.nic;
    }
    if (const QString address = incident.displayAddress();
        !address.isEmpty() && address != u"\u2014"_s) {
        target += u", "_s + address;
    }
    card.addLine({button(ApprovalCards::approveAction, u"Approve"_s, orange(), enabled)
                      .busy(item.deciding)
                      .stretched()
                      .named(u"Approve "_s + target),
                  button(ApprovalCards::rejectAction, u"Reject"_s, red(), enabled)
                      .busy(item.deciding)
                      .stretched()
                      .named(u"Reject "_s + target)});
    return card;
}

PaintedCard photoCard(const PhotoApprovalItem& item)
{
    const PendingPhotoApproval& photo = *item.photo;
    const bool unassigned = photo.incidentId <= 0;
    PaintedCard card = moderationCard();
    card.addLine(
        heading(kPhoto, photo.type.isEmpty() ? u"Incident Photo"_s : photo.type, photo.uploadedAt));
    QString incidentLine;
    if (unassigned) {
        incidentLine = u"Unassigned photo - enter an incident ID before approval"_s;
    } else {
        incidentLine = u"Incident #"_s + QString::number(photo.incidentId);
        if (const QString place = ApprovalMedia::place(photo.city, photo.state); !place.isEmpty()) {
            incidentLine += u" \u2022 "_s + place;
        }
    }
    card.addLine(
        {CardSpan::label(incidentLine, unassigned ? amber() : Theme::textSecondary()).stretched()});
    card.addLine(
        {CardSpan::label(u"Uploaded by: "_s + photo.uploaderDisplay(), Theme::textSecondary())
             .stretched()});
    // Read out, each button says which photo it acts on.
    QString target = u"photo: "_s + (photo.type.isEmpty() ? u"Incident Photo"_s : photo.type) +
                     u", "_s + incidentLine;
    if (!photo.uploadedAt.isEmpty()) {
        target += u", "_s + photo.uploadedAt;
    }
    const auto about = [&target](const QString& label) { return label + u" "_s + target; };
    if (!photo.photoUrl.isEmpty()) {
        // A link-like text button, on no fill.
        card.addLine({textButton(ApprovalCards::previewAction, u"Preview Photo"_s,
                                 Theme::current().accent, Qt::transparent, true)
                          .named(about(u"Preview"_s)),
                      CardSpan::label({}, Qt::transparent).stretched()});
    }
    const QString approve = unassigned ? u"Attach + Approve"_s : u"Approve"_s;
    card.addLine(
        {button(ApprovalCards::approveAction, approve, orange())
             .busy(item.deciding)
             .named(about(approve)),
         button(ApprovalCards::approveWithPostAction, u"Approve + FB"_s, Theme::info(), !unassigned)
             .busy(item.deciding)
             .named(about(u"Approve + FB"_s)),
         button(ApprovalCards::rejectAction, u"Reject"_s, red())
             .busy(item.deciding)
             .named(about(u"Reject"_s)),
         CardSpan::label({}, Qt::transparent).stretched()});
    return card;
}

void addCandidate(PaintedCard& card, const AudioApprovalItem& item,
                  const PendingAudioApprovalCandidate& candidate, qsizetype index)
{
    QList<QList<CardSpan>> lines;
    lines.append({CardSpan::label(candidate.displayLabel(), Qt::white).bolded().stretched()});
    if (const QString percent = percentPart(candidate.score); !percent.isEmpty()) {
        QString line = u"Match Confidence: "_s + percent;
        if (!candidate.confidence.isEmpty()) {
            line += u" \u2022 "_s + candidate.confidence.toUpper();
        }
        lines.append({CardSpan::label(line, Theme::textSecondary()).stretched()});
    }
    if (!candidate.summary.isEmpty()) {
        lines.append({CardSpan::label(candidate.summary, Theme::textPrimary()).stretched()});
    }
    if (!candidate.transcriptText.isEmpty()) {
        lines.append(
            {CardSpan::label(u"Transcript: "_s + candidate.transcriptText, Theme::textSecondary())
                 .clamped(3)
                 .stretched()});
    }
    const bool playing =
        item.playingAudioKey == ApprovalMedia::candidateKey(*item.approval, candidate);
    const bool playable = !ApprovalMedia::audioCandidatePlaybackUris(candidate).isEmpty();
    // Read out, the buttons say which clip of which incident they act on: a card holds several
    // clips, often of one channel.
    const QString target = u"clip %1, %2, incident #%3"_s.arg(index + 1)
                               .arg(candidate.displayLabel())
                               .arg(item.approval->incidentId);
    const QString listen = playing ? u"Stop"_s : u"Listen"_s;
    const QString approve = candidate.isBestMatch ? u"Approve Best"_s : u"Approve Clip"_s;
    lines.append({textButton(ApprovalCards::listenAction(candidate.id), listen, Qt::white,
                             QColor(255, 255, 255, 20), playable, playing ? kStop : kPlay)
                      .named(listen + u" "_s + target),
                  button(ApprovalCards::approveClipAction(candidate.id), approve, green())
                      .busy(item.deciding)
                      .named(approve + u" "_s + target),
                  CardSpan::label({}, Qt::transparent).stretched()});
    addBox(card, QColor(255, 255, 255, 10), QColor(255, 255, 255, 30), lines);
}

PaintedCard audioCard(const AudioApprovalItem& item)
{
    const PendingAudioApproval& approval = *item.approval;
    PaintedCard card = moderationCard();
    card.addLine(heading(kAudioWave,
                         approval.type.isEmpty() ? u"Dispatch Audio Review"_s : approval.type,
                         approval.updatedAt));
    QString incidentLine = u"Incident #"_s + QString::number(approval.incidentId);
    if (const QString nic = approval.nic.trimmed(); !nic.isEmpty()) {
        incidentLine += u" \u2022 NIC "_s + nic;
    }
    if (const QString place = ApprovalMedia::place(approval.city, approval.state);
        !place.isEmpty()) {
        incidentLine += u" \u2022 "_s + place;
    }
    card.addLine({CardSpan::label(incidentLine, Theme::textSecondary()).stretched()});
    QString submitter = u"Submitted by: "_s + approval.dispatcherDisplay();
    if (const QString best = percentPart(approval.bestScore); !best.isEmpty()) {
        submitter += u" \u2022 Best "_s + best;
    }
    if (!approval.bestConfidence.isEmpty()) {
        submitter += u" \u2022 "_s + approval.bestConfidence.toUpper();
    }
    card.addLine({CardSpan::label(submitter, Theme::textSecondary()).stretched()});
    if (!item.audioError.trimmed().isEmpty()) {
        card.addLine({CardSpan::label(item.audioError, Theme::error()).stretched()});
    }
    for (qsizetype i = 0; i < approval.candidates.size() && i < kShownCandidates; ++i) {
        addCandidate(card, item, approval.candidates.at(i), i);
    }
    card.addLine(
        {button(ApprovalCards::rejectAction, u"Reject Candidates"_s, red())
             .busy(item.deciding)
             .named(u"Reject candidates for incident #"_s + QString::number(approval.incidentId)),
         CardSpan::label({}, Qt::transparent).stretched()});
    return card;
}

PaintedCard textCard(const QueueText& text)
{
    PaintedCard card;
    card.clickable = false;
    card.fill = Qt::transparent;
    card.border = Qt::transparent;
    card.paddingEm = 0;
    switch (text.kind) {
    case QueueText::Kind::Header:
        // Room round the title for the focus ring, which is drawn just inside the card's edge.
        card.paddingEm = 0.4;
        card.addLine(
            {CardSpan::label(text.text, Theme::textPrimary()).bolded().scaled(1.15).stretched()});
        break;
    case QueueText::Kind::Message:
    case QueueText::Kind::Empty: {
        // As the kit's information banner: a tinted, framed box with the sign on a disc.
        const QColor info = Theme::info();
        card.fill = QColor(info.red(), info.green(), info.blue(), 34);
        card.border = QColor(info.red(), info.green(), info.blue(), 150);
        card.radiusEm = 0.6;
        card.paddingEm = 0.7;
        // The filled sign draws its own disc, round at any size; a pill around a glyph is as
        // wide as a label would make it.
        card.addLine({CardSpan::icon(Icon::Info, info, 1.4),
                      CardSpan::label(text.text, Qt::white).stretched()},
                     0.7);
        break;
    }
    case QueueText::Kind::Gap:
        // A line too low for text: with the room the list leaves between rows, the space above
        // a section. Nothing to read or press: the list's keys pass it by.
        card.addLine({CardSpan::label({}, Qt::transparent).scaled(kGapScale)});
        break;
    }
    return card;
}

// Where the framed boxes of a laid-out card are, with their tint and frame.
void paintBoxes(QPainter& painter, const PaintedCard& card, const CardLayout& layout,
                const QRect& at, qreal em)
{
    const qreal pad = std::round(em * card.paddingEm);
    const qreal radius = em * kBoxRadiusEm;
    const LaidSpan* start = nullptr;
    const CardSpan* startSpan = nullptr;
    for (int i = 0; i < layout.spans.size(); ++i) {
        const CardSpan& span = layout.spanOf(card, i);
        if (span.kind != CardSpan::Kind::Text || span.key.isEmpty()) {
            continue;
        }
        if (span.key == kBoxStart) {
            start = &layout.spans[i];
            startSpan = &span;
        } else if (span.key == kBoxEnd && start) {
            const QRectF box = QRectF(QPointF(pad, start->rect.top()),
                                      QPointF(layout.width - pad, layout.spans[i].rect.bottom()))
                                   .translated(at.topLeft())
                                   .adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath path;
            path.addRoundedRect(box, radius, radius);
            painter.fillPath(path, startSpan->color);
            painter.setPen(QPen(startSpan->ink, 1));
            painter.drawPath(path);
            start = nullptr;
        }
    }
}
} // namespace

namespace ApprovalCards {

QString listenAction(qint64 candidateId)
{
    return listenPrefix + QString::number(candidateId);
}

QString approveClipAction(qint64 candidateId)
{
    return approveClipPrefix + QString::number(candidateId);
}

std::optional<qint64> candidateOf(const QString& action, const QString& prefix)
{
    if (!action.startsWith(prefix)) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 id = QStringView(action).mid(prefix.size()).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

QString keyOf(const ApprovalQueueRow& row)
{
    return row.key;
}

PaintedCard cardOf(const ApprovalQueueRow& row)
{
    if (const auto* text = std::get_if<QueueText>(&row.item)) {
        return textCard(*text);
    }
    if (const auto* item = std::get_if<IncidentApprovalItem>(&row.item)) {
        return incidentCard(*item);
    }
    if (const auto* item = std::get_if<PhotoApprovalItem>(&row.item)) {
        return photoCard(*item);
    }
    return audioCard(std::get<AudioApprovalItem>(row.item));
}

} // namespace ApprovalCards

void ApprovalQueueList::paintEvent(QPaintEvent* event)
{
    PaintedList::paintEvent(event);
    const int rows = count();
    if (rows == 0) {
        return;
    }
    // The first row in view, then the rows down to the bottom of the view.
    int first = 0;
    int last = rows - 1;
    while (first < last) {
        const int middle = (first + last) / 2;
        if (rowRect(middle).bottom() < 0) {
            first = middle + 1;
        } else {
            last = middle;
        }
    }
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal em = QFontMetricsF(font()).height();
    const int bottom = viewport()->height();
    for (int row = first; row < rows; ++row) {
        const QRect at = rowRect(row);
        if (at.top() >= bottom) {
            break;
        }
        const CardLayout& layout = layoutOf(row);
        paintBoxes(painter, cardOf(row), layout, at, em);
    }
}
