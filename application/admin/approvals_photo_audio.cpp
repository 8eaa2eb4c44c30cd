// The photo and dispatch-audio sections of the Approvals tab: their buttons, their dialogs,
// their decisions and the page's clip player.
#include "admin/admin_kit.h"
#include "admin/approvals.h"
#include "admin/approvals_widgets.h"
#include "audio_playback/audio_player.h"
#include "backend/api_moderation.h"
#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "ui/screen_task.h"
#include "ui/theme.h"

using namespace Qt::StringLiterals;
using namespace ApprovalWidgets;

namespace {
// The reply's "message" as text when it has one, else the fallback. A server may quote the
// request back, tokens and all, in a success as in a failure.
QString replyMessage(const Json& reply, const QString& fallback)
{
    return withoutHeldSecrets(
        JsonRead::textForm(JsonRead::member(reply, "message")).value_or(fallback));
}
} // namespace

// Picks the step for a card's button. The lambdas capture the record by copy, because the dialog
// or request they start runs on after this call, when the reference may no longer hold. An
// approval with a post on a photo without an incident matches no branch and does nothing.
void ApprovalsPage::actOnPhoto(const PendingPhotoApproval& photo, const QString& action)
{
    if (action == ApprovalCards::previewAction) {
        openExternal(photo.photoUrl);
    } else if (action == ApprovalCards::approveAction && photo.incidentId <= 0) {
        // This test has to stand before the plain approval below: a photo with incident 0 must
        // first be given one by the moderator, while a photo with incident 7 is approved at once.
        launch(
            this, [this, photo] { return promptPhotoAttachAndApprove(photo); },
            "[approvals photo]");
    } else if (action == ApprovalCards::approveAction) {
        // No incident id is passed here. The photo already has one, and the argument is filled
        // only when the moderator typed a number.
        launch(
            this, [this, photo] { return applyPhoto(photo, u"approve"_s); }, "[approvals photo]");
    } else if (action == ApprovalCards::approveWithPostAction && photo.incidentId > 0) {
        launch(
            this, [this, photo] { return applyPhoto(photo, u"approve"_s, std::nullopt, true); },
            "[approvals photo]");
    } else if (action == ApprovalCards::rejectAction) {
        launch(
            this, [this, photo] { return promptPhotoReject(photo); }, "[approvals photo]");
    }
}

QCoro::Task<> ApprovalsPage::promptPhotoAttachAndApprove(PendingPhotoApproval photo)
{
    // The page can go away while the dialog is open, so the guard is made before the first await
    // and tested before any member is touched. The photo is taken by value for the same reason: it
    // lives in the coroutine's own frame.
    ScreenGuard self(this);
    const std::optional<QString> entered = co_await askText(
        this, u"Attach photo to incident"_s,
        u"This photo came in from the text line without an incident number. Enter the incident "
        u"ID to attach it before approval."_s,
        u"Incident ID"_s, 1, u"Attach & Approve"_s, true);
    if (!self || !entered) {
        co_return;
    }
    // The dialog's numeric flag does not check what was typed, so the check is made here. Text
    // that is no number becomes 0 and gets the same error as "0" or "-4". The dialog is closed by
    // then, so the moderator has to press the card's button again.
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
    // Only a dialog that was not confirmed gives no value. Confirming with the field left blank
    // gives an empty string, which counts as a value, so the rejection goes ahead without a
    // reason.
    if (!self || !reason) {
        co_return;
    }
    co_await applyPhoto(photo, u"reject"_s, std::nullopt, false, reason);
}

// Leaves the sending to decide(), which is given the record's key, a call that takes the session
// token, and the text for success. Photo 3 has the key {1, 3}; the kind is needed because an
// incident or an audio record may have the id 3 too.
QCoro::Task<> ApprovalsPage::applyPhoto(PendingPhotoApproval photo, QString action,
                                        std::optional<qint64> incidentId, bool postToFacebook,
                                        std::optional<QString> reason)
{
    // Anything but "approve" reads as a rejection here, so a third action would need a text of its
    // own.
    const QString told = action == u"approve"_s ? u"Photo approved."_s : u"Photo rejected."_s;
    co_await decide(
        {approvalKind<PendingPhotoApproval>(), photo.id},
        [=, id = photo.id](QString token) {
            return Api::photoApprovalAction(action, incidentId, id, postToFacebook, reason, token);
        },
        [told](const Json& reply) { return replyMessage(reply, told); });
}

void ApprovalsPage::actOnAudio(const PendingAudioApproval& approval, const QString& action)
{
    if (action == ApprovalCards::rejectAction) {
        launch(
            this, [this, approval] { return promptAudioReject(approval); }, "[approvals audio]");
        return;
    }
    // Finds the clip that a button's action names, or null when the action has another prefix or
    // its id is not among this approval's candidates. The pointer leads into the approval's own
    // list and holds only as long as that list does.
    const auto candidateWith = [&](const QString& prefix) -> const PendingAudioApprovalCandidate* {
        const std::optional<qint64> id = ApprovalCards::candidateOf(action, prefix);
        for (const PendingAudioApprovalCandidate& candidate : approval.candidates) {
            if (id && candidate.id == *id) {
                return &candidate;
            }
        }
        return nullptr;
    };
    if (const auto* candidate = candidateWith(ApprovalCards::listenPrefix)) {
        toggleAudioCandidatePlayback(approval, *candidate);
    } else if (const auto* candidate = candidateWith(ApprovalCards::approveClipPrefix)) {
        // The id is copied out of the candidate because the coroutine may outlive the list the
        // pointer leads into.
        const qint64 candidateId = candidate->id;
        launch(
            this,
            [this, approval, candidateId] {
                return applyAudio(approval, u"approve"_s, candidateId);
            },
            "[approvals audio]");
    }
}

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

// An approval names the one clip chosen; a rejection comes without a candidate and so concerns the
// approval as a whole.
QCoro::Task<> ApprovalsPage::applyAudio(PendingAudioApproval approval, QString action,
                                        std::optional<qint64> candidateId,
                                        std::optional<QString> reason)
{
    const QString told =
        action == u"approve"_s ? u"Dispatch audio approved."_s : u"Dispatch audio rejected."_s;
    // Playback goes on: a decision does not stop the player.
    co_await decide(
        {approvalKind<PendingAudioApproval>(), approval.id},
        [=, id = approval.id](QString token) {
            return Api::incidentAudioApprovalAction(action, id, candidateId, reason, token);
        },
        [told](const Json& reply) { return replyMessage(reply, told); });
}

void ApprovalsPage::toggleAudioCandidatePlayback(const PendingAudioApproval& approval,
                                                 const PendingAudioApprovalCandidate& candidate)
{
    const QString key = ApprovalMedia::candidateKey(approval, candidate);
    // An empty key equals no clip's key, so with nothing playing this goes on to start the clip. A
    // second tap on the playing clip ends here, and a tap on another clip replaces the key further
    // down.
    if (m_playingAudioKey == key) {
        if (m_player) {
            m_player->stop();
        }
        m_playingAudioKey.reset();
        render();
        return;
    }
    // Leaves before any state is changed: a clip without an address neither stops the one now
    // playing nor takes its mark.
    const QList<QUrl> addresses = ApprovalMedia::audioCandidatePlaybackUris(candidate);
    if (addresses.isEmpty()) {
        return;
    }
    // The old error goes and the new key is set before the player is asked for, so that
    // playbackFailed() finds a key to clear and its redraw leaves the card unmarked, with the
    // error shown.
    m_audioError.reset();
    m_playingAudioKey = key;
    render();
    // Made on the first clip played, not with the page: a page nobody listens on starts no
    // audio back end.
    AudioPlayer* clips = player();
    if (!clips) {
        playbackFailed(u"Audio playback is not available."_s);
        return;
    }
    // One clip at a time: whatever plays stops first. Only the first address is tried.
    clips->stop();
    clips->play(addresses.first(), u"audio/mpeg"_s);
}

// Key and error change together before the one redraw, so no card still reads as playing beside
// the error.
void ApprovalsPage::playbackFailed(const QString& text)
{
    m_playingAudioKey.reset();
    // A player's error may carry the address played, and with it a key.
    m_audioError = withoutHeldSecrets(stripExceptionPrefix(text));
    render();
}
