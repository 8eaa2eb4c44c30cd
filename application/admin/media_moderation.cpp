// The photo and dispatch-audio sections of the Approvals tab: their cards, their dialogs, their
// decisions and the page's clip player.
#include "admin/admin_kit.h"
#include "admin/approvals.h"
#include "admin/approvals_widgets.h"
#include "audio_playback/audio_player.h"
#include "backend/api_moderation.h"
#include "backend/app_session.h"
#include "incidents/feed_rules.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "ui/icon_font.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;

namespace {
constexpr auto kPhoto = static_cast<Icon>(0xe410);
constexpr auto kAudioWave = static_cast<Icon>(0xe1b8);
constexpr auto kPlay = static_cast<Icon>(0xe037);
constexpr auto kStop = static_cast<Icon>(0xe047);
// Candidates after the fourth get no box on the card, and so no Listen or Approve button either.
constexpr int kShownCandidates = 4;

// The reply's "message" as text when it has one, else the fallback.
QString replyMessage(const Json& reply, const QString& fallback)
{
    return JsonRead::textForm(JsonRead::member(reply, "message")).value_or(fallback);
}

// A heading row: an icon, the title in bold cut to one line, and a small text at its end.
QHBoxLayout* heading(Icon icon, const QString& title, const QString& trailing, QWidget* card)
{
    // The row has no parent yet; the caller must add it to a layout, which then owns it. The
    // labels already belong to the card.
    auto* row = new QHBoxLayout;
    row->addWidget(new IconLabel(icon, Theme::current().accent, 1.2, card));
    row->addWidget(elidedLabel(title, Qt::white, card, true), 1);
    if (!trailing.isEmpty()) {
        QLabel* small = textLabel(trailing, Theme::textDimmed(), card);
        small->setWordWrap(false);
        QFont font = small->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        small->setFont(font);
        row->addWidget(small);
    }
    return row;
}

// Empty when the score gives no percentage; callers test for that and leave the whole phrase out
// instead of showing a bare label.
QString percentPart(double score)
{
    const std::optional<int> percent = ApprovalMedia::confidencePercent(score);
    return percent ? QString::number(*percent) + u'%' : QString();
}
} // namespace

// Draws one photo record into a card whose layout must already be installed, as the card is found
// through body's parent. The click handlers capture the photo by value, because item is only a
// reference and a click comes long after this call has returned.
void ApprovalsPage::fillPhotoCard(QVBoxLayout* body, const PhotoApprovalItem& item)
{
    QWidget* card = body->parentWidget();
    const PendingPhotoApproval& photo = item.photo;
    // An incident id of 0 or less means the photo belongs to no incident yet. That changes the
    // incident line and its colour, sends the approve button through a dialog that asks for the
    // id, and disables the Facebook button.
    const bool unassigned = photo.incidentId <= 0;

    body->addLayout(heading(kPhoto, photo.type.isEmpty() ? u"Incident Photo"_s : photo.type,
                            photo.uploadedAt, card));
    QString incidentLine;
    if (unassigned) {
        incidentLine = u"Unassigned photo - enter an incident ID before approval"_s;
    } else {
        incidentLine = u"Incident #"_s + QString::number(photo.incidentId);
        if (const QString place = ApprovalMedia::place(photo.city, photo.state); !place.isEmpty()) {
            incidentLine += u" \u2022 "_s + place;
        }
    }
    body->addWidget(textLabel(incidentLine, unassigned ? amber() : Theme::textSecondary(), card));
    body->addWidget(
        textLabel(u"Uploaded by: "_s + photo.uploaderDisplay(), Theme::textSecondary(), card));
    if (!photo.photoUrl.isEmpty()) {
        auto* preview = new QPushButton(u"Preview Photo"_s, card);
        preview->setProperty("nelvoRole", u"text"_s);
        QFont font = preview->font();
        font.setUnderline(true);
        preview->setFont(font);
        preview->setCursor(Qt::PointingHandCursor);
        const QString address = photo.photoUrl;
        connect(preview, &QPushButton::clicked, this, [this, address] { openExternal(address); });
        body->addWidget(preview, 0, Qt::AlignLeft);
    }

    auto* buttons = new QHBoxLayout;
    QPushButton* approveButton =
        cardButton(unassigned ? u"Attach + Approve"_s : u"Approve"_s, orange(), card);
    QPushButton* facebookButton = cardButton(u"Approve + FB"_s, Theme::info(), card);
    QPushButton* rejectButton = cardButton(u"Reject"_s, red(), card);
    approveButton->setEnabled(!item.deciding);
    facebookButton->setEnabled(!item.deciding && !unassigned);
    rejectButton->setEnabled(!item.deciding);
    // Without an incident the id has to be asked for first, so the click goes to the prompt, which
    // calls applyPhoto() itself. Otherwise the decision is sent at once, with no id because the
    // record already has one.
    connect(approveButton, &QPushButton::clicked, this, [this, photo, unassigned] {
        if (unassigned) {
            launch(
                this, [this, photo] { return promptPhotoAttachAndApprove(photo); },
                "[approvals photo]");
        } else {
            launch(
                this, [this, photo] { return applyPhoto(photo, u"approve"_s); },
                "[approvals photo]");
        }
    });
    connect(facebookButton, &QPushButton::clicked, this, [this, photo] {
        launch(
            this, [this, photo] { return applyPhoto(photo, u"approve"_s, std::nullopt, true); },
            "[approvals photo]");
    });
    connect(rejectButton, &QPushButton::clicked, this, [this, photo] {
        launch(
            this, [this, photo] { return promptPhotoReject(photo); }, "[approvals photo]");
    });
    buttons->addWidget(approveButton);
    buttons->addWidget(facebookButton);
    buttons->addWidget(rejectButton);
    buttons->addStretch(1);
    body->addLayout(buttons);
}

// The photo is taken by value because the coroutine is suspended while the dialog is open, and a
// reference into the card or the record list might not last that long.
QCoro::Task<> ApprovalsPage::promptPhotoAttachAndApprove(PendingPhotoApproval photo)
{
    ScreenGuard self(this);
    const std::optional<QString> entered = co_await askText(
        this, u"Attach photo to incident"_s,
        u"This photo came in from the text line without an incident number. Enter the incident "
        u"ID to attach it before approval."_s,
        u"Incident ID"_s, 1, u"Attach & Approve"_s, true);
    // The page may have closed while the dialog was open, so the guard is tested before anything
    // else. No value means the dialog gave no answer, and nothing is sent.
    if (!self || !entered) {
        co_return;
    }
    // Text that is not a number becomes 0, so "abc", "0" and "-5" all end in the same message and
    // no request.
    const qint64 incidentId = JsonRead::parseIntText(*entered).value_or(0);
    if (incidentId <= 0) {
        setError(u"Please enter a valid incident ID."_s);
        co_return;
    }
    co_await applyPhoto(photo, u"approve"_s, incidentId);
}

QCoro::Task<> ApprovalsPage::promptPhotoReject(PendingPhotoApproval photo)
{
    ScreenGuard self(this);
    const std::optional<QString> reason =
        co_await askText(this, u"Reject photo"_s, u"Optional: provide a reason for the uploader."_s,
                         u"Reason (optional)"_s, 3, u"Reject"_s);
    // Only a missing value cancels. An empty reason that is present goes on to the rejection,
    // since the reason is optional.
    if (!self || !reason) {
        co_return;
    }
    co_await applyPhoto(photo, u"reject"_s, std::nullopt, false, reason);
}

// Sends one decision and puts the outcome on the page. It is the common end of plain approval,
// approval with Facebook, attaching and rejecting; they differ only in the arguments. All
// parameters are values, because the coroutine still needs them after it has been suspended.
QCoro::Task<> ApprovalsPage::applyPhoto(PendingPhotoApproval photo, QString action,
                                        std::optional<qint64> incidentId, bool postToFacebook,
                                        std::optional<QString> reason)
{
    ScreenGuard self(this);
    // The prefix keeps photo 5 and audio 5 apart, as both kinds of row go through the same
    // isDeciding() and markDeciding().
    const QString rowKey = u"photo:"_s + QString::number(photo.id);
    const QString token = m_services.sessionToken();
    // A second click on a row whose decision is still under way ends here, so the decision is not
    // sent twice.
    if (token.isEmpty() || isDeciding(rowKey)) {
        co_return;
    }
    // Marks the row as deciding until the coroutine ends, by whichever path, which disables the
    // decision buttons on its card.
    BusyScope busy(this, [this, rowKey](bool on) { markDeciding(rowKey, on); });
    std::optional<Json> reply;
    // The catch block only stores the text. The page may be gone by the time the request fails, so
    // members are touched after the guard test below, for failure and success alike. Past the try,
    // either reply or failure holds a value, which is why *reply can be read in the else branch.
    std::optional<QString> failure;
    try {
        reply = co_await Api::photoApprovalAction(action, incidentId, photo.id, postToFacebook,
                                                  reason, token);
    } catch (const std::exception& e) {
        failure = AdminKit::failureText(e);
    }
    if (!self) {
        co_return;
    }
    // After a failure the record stays in the list and can be decided again. After a success it is
    // removed locally, without fetching the list again, and the server's message is preferred to
    // the built-in one.
    if (failure) {
        m_error = failure;
    } else {
        removeRecord<PendingPhotoApproval>(photo.id);
        m_message = replyMessage(*reply, action == u"approve"_s ? u"Photo approved."_s
                                                                : u"Photo rejected."_s);
    }
    render();
}

// Draws one audio record: heading, incident, submitter, an error from playback if there is one,
// then a box per candidate. Approving is done per candidate inside the boxes, while rejecting
// covers the record as a whole and has a single button below them.
void ApprovalsPage::fillAudioCard(QVBoxLayout* body, const AudioApprovalItem& item)
{
    QWidget* card = body->parentWidget();
    const PendingAudioApproval& approval = item.approval;

    body->addLayout(heading(kAudioWave,
                            approval.type.isEmpty() ? u"Dispatch Audio Review"_s : approval.type,
                            approval.updatedAt, card));
    QString incidentLine = u"Incident #"_s + QString::number(approval.incidentId);
    if (const QString nic = approval.nic.trimmed(); !nic.isEmpty()) {
        incidentLine += u" \u2022 NIC "_s + nic;
    }
    if (const QString place = ApprovalMedia::place(approval.city, approval.state);
        !place.isEmpty()) {
        incidentLine += u" \u2022 "_s + place;
    }
    body->addWidget(textLabel(incidentLine, Theme::textSecondary(), card));
    QString submitter = u"Submitted by: "_s + approval.dispatcherDisplay();
    // Both parts are optional. With 87 percent and the confidence "high" the line ends in "• Best
    // 87% • HIGH"; without a percentage only "• HIGH" is added.
    if (const QString best = percentPart(approval.bestScore); !best.isEmpty()) {
        submitter += u" \u2022 Best "_s + best;
    }
    if (!approval.bestConfidence.isEmpty()) {
        submitter += u" \u2022 "_s + approval.bestConfidence.toUpper();
    }
    body->addWidget(textLabel(submitter, Theme::textSecondary(), card));
    if (!item.audioError.trimmed().isEmpty()) {
        body->addWidget(textLabel(item.audioError, Theme::error(), card));
    }
    for (qsizetype i = 0; i < approval.candidates.size() && i < kShownCandidates; ++i) {
        fillCandidate(body, item, approval.candidates.at(i));
    }
    QPushButton* rejectButton = cardButton(u"Reject Candidates"_s, red(), card);
    rejectButton->setEnabled(!item.deciding);
    connect(rejectButton, &QPushButton::clicked, this, [this, approval] {
        launch(
            this, [this, approval] { return promptAudioReject(approval); }, "[approvals audio]");
    });
    body->addWidget(rejectButton, 0, Qt::AlignLeft);
}

// Draws one clip with its own Listen and Approve buttons. The handlers keep copies of the approval
// and the candidate, for the same reason as on the photo card.
void ApprovalsPage::fillCandidate(QVBoxLayout* body, const AudioApprovalItem& item,
                                  const PendingAudioApprovalCandidate& candidate)
{
    QWidget* card = body->parentWidget();
    QFrame* box = candidateBox(card);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(textLabel(candidate.displayLabel(), Qt::white, box, true));
    if (const QString percent = percentPart(candidate.score); !percent.isEmpty()) {
        QString line = u"Match Confidence: "_s + percent;
        if (!candidate.confidence.isEmpty()) {
            line += u" \u2022 "_s + candidate.confidence.toUpper();
        }
        layout->addWidget(textLabel(line, Theme::textSecondary(), box));
    }
    if (!candidate.summary.isEmpty()) {
        layout->addWidget(textLabel(candidate.summary, Theme::textPrimary(), box));
    }
    if (!candidate.transcriptText.isEmpty()) {
        QLabel* transcript =
            textLabel(u"Transcript: "_s + candidate.transcriptText, Theme::textSecondary(), box);
        // At most three lines.
        transcript->setMaximumHeight(transcript->fontMetrics().lineSpacing() * 3 + 2);
        // Text beyond the height limit is cut off. Aligned to the top, the label keeps the
        // beginning of the transcript; centred, it would lose lines at both ends.
        transcript->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(transcript);
    }
    const PendingAudioApproval approval = item.approval;
    // The page holds a single playing key, and the key is made from approval and candidate
    // together, so the button reads "Stop" only on the clip that was started.
    const bool playing = item.playingAudioKey == ApprovalMedia::candidateKey(approval, candidate);
    auto* buttons = new QHBoxLayout;
    auto* listen = new QPushButton(playing ? u"Stop"_s : u"Listen"_s, box);
    listen->setIcon(IconFont::icon(playing ? kStop : kPlay, Qt::white));
    // Depends only on there being an address to play. A decision under way does not disable it, so
    // a clip can still be heard or stopped meanwhile.
    listen->setEnabled(!ApprovalMedia::audioCandidatePlaybackUris(candidate).isEmpty());
    connect(listen, &QPushButton::clicked, this,
            [this, approval, candidate] { toggleAudioCandidatePlayback(approval, candidate); });
    QPushButton* approveButton =
        cardButton(candidate.isBestMatch ? u"Approve Best"_s : u"Approve Clip"_s, green(), box);
    approveButton->setEnabled(!item.deciding);
    const qint64 candidateId = candidate.id;
    connect(approveButton, &QPushButton::clicked, this, [this, approval, candidateId] {
        launch(
            this,
            [this, approval, candidateId] {
                return applyAudio(approval, u"approve"_s, candidateId);
            },
            "[approvals audio]");
    });
    buttons->addWidget(listen);
    buttons->addWidget(approveButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    body->addWidget(box);
}

// Works like promptPhotoReject(): a missing value cancels, an empty reason does not. No candidate
// id is passed on, because the rejection applies to the record and not to one clip.
QCoro::Task<> ApprovalsPage::promptAudioReject(PendingAudioApproval approval)
{
    ScreenGuard self(this);
    const std::optional<QString> reason =
        co_await askText(this, u"Reject dispatch audio"_s,
                         u"Optional: provide a reason for rejecting these audio candidates."_s,
                         u"Reason (optional)"_s, 3, u"Reject"_s);
    if (!self || !reason) {
        co_return;
    }
    co_await applyAudio(approval, u"reject"_s, std::nullopt, reason);
}

// Follows the same steps as applyPhoto(): refuse a missing token or a row already being decided,
// mark the row, send, test the guard, then touch the page. A change to that order in one most
// likely belongs in the other too. candidateId names the approved clip and is empty for a
// rejection.
QCoro::Task<> ApprovalsPage::applyAudio(PendingAudioApproval approval, QString action,
                                        std::optional<qint64> candidateId,
                                        std::optional<QString> reason)
{
    ScreenGuard self(this);
    const QString rowKey = u"audio:"_s + QString::number(approval.id);
    const QString token = m_services.sessionToken();
    if (token.isEmpty() || isDeciding(rowKey)) {
        co_return;
    }
    BusyScope busy(this, [this, rowKey](bool on) { markDeciding(rowKey, on); });
    std::optional<Json> reply;
    std::optional<QString> failure;
    try {
        reply = co_await Api::incidentAudioApprovalAction(action, approval.id, candidateId, reason,
                                                          token);
    } catch (const std::exception& e) {
        failure = AdminKit::failureText(e);
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        m_error = failure;
    } else {
        // The whole record goes, with all its candidates, whichever clip was approved.
        removeRecord<PendingAudioApproval>(approval.id);
        m_message = replyMessage(*reply, action == u"approve"_s ? u"Dispatch audio approved."_s
                                                                : u"Dispatch audio rejected."_s);
    }
    // Playback goes on: a decision does not stop the player.
    render();
}

// Pressing the clip that is playing stops it; pressing another one switches to it.
// m_playingAudioKey is what the buttons are drawn from, so it is changed before each render()
// here.
void ApprovalsPage::toggleAudioCandidatePlayback(const PendingAudioApproval& approval,
                                                 const PendingAudioApprovalCandidate& candidate)
{
    const QString key = ApprovalMedia::candidateKey(approval, candidate);
    if (m_playingAudioKey == key) {
        if (m_player) {
            m_player->stop();
        }
        m_playingAudioKey.reset();
        render();
        return;
    }
    // The addresses are copied out before render(). The references passed in come from the click
    // handler's captures, and nothing below reads them again, so a redraw that replaces the button
    // cannot affect playback.
    const QList<QUrl> addresses = ApprovalMedia::audioCandidatePlaybackUris(candidate);
    if (addresses.isEmpty()) {
        return;
    }
    // The key is set before the player is checked. If there is no player, playbackFailed() takes
    // the key back, stores the error and draws again, so the button does not stay on "Stop".
    m_audioError.reset();
    m_playingAudioKey = key;
    render();
    if (!m_player) {
        playbackFailed(u"Audio playback is not available."_s);
        return;
    }
    // One clip at a time: whatever plays stops first. Only the first address is tried.
    m_player->stop();
    m_player->play(addresses.first(), u"audio/mpeg"_s);
}

// Clears the key first, so that the redraw offers "Listen" again beside the error. The text loses
// its exception prefix before held secrets are taken out, and only that result is stored for
// display.
void ApprovalsPage::playbackFailed(const QString& text)
{
    m_playingAudioKey.reset();
    // A player's error may carry the address played, and with it a key.
    m_audioError = withoutHeldSecrets(stripExceptionPrefix(text));
    render();
}
