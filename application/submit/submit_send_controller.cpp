/*
 * Sends the incident form to the server and brings the outcome back to the dispatcher. submit()
 * runs the local checks and questions, marks the form as submitting, has verifyIdentityOrThrow()
 * compare the account with the server, and then lets performSubmit() build and post the record. A
 * conflict reply can lead performSubmit() back into itself with changed flags or a corrected
 * address. Failures travel up as exceptions, and submit() turns them into one message. The form
 * state is shared with the screen, which can close during a wait, so a test must stand between a
 * co_await and the next use of that state.
 */
#include "submit/submit_send_controller.h"

#include "backend/api.h"
#include "backend/api_account.h"
#include "backend/api_error.h"
#include "backend/app_session.h"
#include "backend/session_credentials.h"
#include "platform/errors.h"
#include "scanner/scanner_api.h"
#include "submit/address_rules.h"
#include "submit/submit_controller.h"
#include "submit/submit_deadline.h"
#include "submit/submit_drafts.h"
#include "submit/submit_payload.h"

#include <QDebug>
#include <QPointer>

using JsonRead::trim;

SubmitSendController::SubmitSendController(SubmitState& state, SubmitController& hub)
    : m_s(state), m_hub(hub)
{
}

// Returns without sending when a check fails or a question is declined. Until the last question is
// answered form.submitting stays false, so those exits have nothing to undo.
QCoro::Task<> SubmitSendController::submit(bool force, bool noAudioAcknowledged)
{
    QPointer<SubmitSendController> self(this);
    // self is tested before m_s is read: once the controller is destroyed its m_s reference may no
    // longer be followed, and the && stops there.
    const auto shown = [this, self]() { return self && m_s.alive(); };
    // The session outlives the screen; the texts of a late failure are read against it.
    const AppSession& session = m_s.env.session;
    // A failure can arrive after the screen and its controller are gone.
    const auto toast = [this, shown](const QString& text) {
        if (shown() && m_s.prompts) {
            m_s.prompts->toast(text);
        }
    };
    // A call made while submitting is set ends here silently, so the same form is not posted a
    // second time alongside the first.
    if (m_s.form.submitting || !m_s.prompts) {
        co_return;
    }
    // Taken now: a dispatcher who leaves the screen while the request is out is told the
    // outcome where they are.
    const auto elsewhere = m_s.prompts->outcomeElsewhere();
    const auto mustAct = m_s.prompts->outcomeToActOn();
    const auto report = [toast, shown, elsewhere](const QString& text) {
        if (shown()) {
            toast(text);
        } else if (elsewhere) {
            elsewhere(text);
        }
    };
    if (!m_s.env.session.canDispatch()) {
        toast(QStringLiteral("Your account is not permitted to dispatch."));
        co_return;
    }
    // Normalized before the state check and before the record is built, so both work on the same
    // spelling. The notify lets the screen show the changed value.
    m_s.form.location.state = AddressRules::normalizeState(m_s.form.location.state);
    m_s.notify(SubmitFacet::Location);
    if (m_s.form.types.selectedTypeId <= 0) {
        toast(QStringLiteral("Select an incident type."));
        co_return;
    }
    if (trim(m_s.form.location.city).isEmpty()) {
        toast(QStringLiteral("City is required."));
        co_return;
    }
    if (m_s.form.state().isEmpty()) {
        toast(QStringLiteral("State is required."));
        co_return;
    }
    if (trim(m_s.form.details).isEmpty()) {
        toast(QStringLiteral("Details are required."));
        co_return;
    }
    if (!m_s.form.audio.selectedCall && !noAudioAcknowledged) {
        const auto answer = co_await m_s.prompts->askAudioRequired();
        if (!shown()) {
            co_return;
        }
        if (answer == SubmitPrompts::AudioAnswer::ChooseAudio) {
            m_s.prompts->openAudioPicker();
        } else if (answer == SubmitPrompts::AudioAnswer::SendForApproval) {
            // Starts the submission over with the audio question marked as answered. submitting is
            // still false here, so the guard at the top lets the inner call through, and the outer
            // one ends right after it.
            co_await submit(force, true);
        }
        co_return;
    }
    if (SubmitRules::needsFireConfirmation(m_s.form.types.types, m_s.form.types.selectedTypeId)) {
        const int level = m_s.sessionLevel();
        const auto answer = co_await m_s.prompts->askFireConfirmation(level >= 2 && level <= 5);
        if (!shown()) {
            co_return;
        }
        if (answer == SubmitPrompts::FireAnswer::SaveAsDraft) {
            m_s.prompts->saveDraft();
            co_return;
        }
        if (answer != SubmitPrompts::FireAnswer::Yes) {
            toast(QStringLiteral(
                "An unconfirmed fire must use another incident type or be saved as a draft."));
            co_return;
        }
    }
    // The question is asked only for an incident in the home state; elsewhere an empty agency
    // selection passes without one.
    if (m_s.form.isHomeState() && !m_s.form.agencies.anySelected()) {
        const bool go = co_await m_s.prompts->askNoAgencies();
        if (!shown() || !go) {
            co_return;
        }
    }
    // The record carries only what the form resolved; what a draft held beyond that is named
    // before it is left out.
    if (const auto left = SubmitDrafts::leftOutOfSubmission(m_s.form); !left.isEmpty()) {
        const bool go = co_await m_s.prompts->confirmLeaveOutUnresolved(left);
        if (!shown() || !go) {
            co_return;
        }
    }
    const auto dispatcher = m_s.dispatcherId();
    if (dispatcher <= 0) {
        toast(QStringLiteral("Login/session not detected (dispatcher_id missing)."));
        co_return;
    }
    if (!m_s.prompts->validateForm()) {
        co_return;
    }
    // Set only after the last question. There is no early return from here to the end, so the flag
    // is cleared again whenever the screen is still there, whether the sending worked or failed.
    m_s.form.submitting = true;
    m_s.form.outcomeUnknown = false;
    m_s.notify(SubmitFacet::Actions | SubmitFacet::Social);
    // This also steers the steps: a text set by the account check keeps performSubmit() from
    // running, and at the end it is the single message to report.
    std::optional<QString> failure;
    try {
        const bool verified = co_await verifyIdentityOrThrow();
        if (!verified || !shown()) {
            // The form went with the screen before its record was built.
            failure = SubmitPayload::screenClosedBeforeSendText();
        }
    } catch (const std::exception& e) {
        // Nothing was sent yet, whatever the check ended with.
        if (!shown()) {
            failure = SubmitPayload::screenClosedBeforeSendText();
        } else if (dynamic_cast<const TransportError*>(&e)) {
            failure =
                SubmitPayload::notSentText(SubmitState::withoutSecrets(session, displayText(e)));
        } else {
            failure = QStringLiteral("Submit error: ") +
                      SubmitState::withoutSecrets(session, displayText(e));
        }
    }
    if (!failure) {
        try {
            co_await performSubmit(dispatcher, force, noAudioAcknowledged, false, elsewhere);
        } catch (const std::exception& e) {
            const auto reason = SubmitState::withoutSecrets(session, displayText(e));
            // Tested before the plain TransportError case, because a connection can also break
            // after the record went out, and such an error must not be reported as not sent.
            if (SubmitPayload::mayHaveReachedServer(e)) {
                // The server may have published the incident; sending again could duplicate it.
                failure = SubmitPayload::unknownOutcomeText(reason);
                if (shown()) {
                    m_s.form.outcomeUnknown = true;
                }
                qWarning("[submit] %s",
                         qUtf8Printable(SubmitState::withoutSecrets(session, fullText(e))));
            } else if (dynamic_cast<const TransportError*>(&e)) {
                failure = SubmitPayload::notSentText(reason);
            } else {
                failure = QStringLiteral("Submit error: ") + reason;
            }
        }
    }
    // Sent or not, a submission that failed is an outcome to act on: it stays until dismissed.
    if (failure && mustAct) {
        mustAct(*failure);
    } else if (failure) {
        report(*failure);
    }
    if (shown()) {
        m_s.form.submitting = false;
        m_s.notify(SubmitFacet::Actions | SubmitFacet::Social);
    }
}

// Asks the server which account the token belongs to and, when it matches, replaces the session's
// user with the fresh record. Account problems leave as exceptions for submit() to word.
QCoro::Task<bool> SubmitSendController::verifyIdentityOrThrow()
{
    QPointer<SubmitSendController> self(this);
    const auto token = m_s.token();
    if (token.isEmpty()) {
        throw AppError(QStringLiteral("Missing login token. Please log out and log back in."));
    }
    const auto answer = co_await Api::accountProfileGet(token);
    if (!self || !m_s.alive()) {
        co_return false;
    }
    const auto* userJson = JsonRead::member(answer, "user");
    if (!userJson || !userJson->is_object()) {
        throw AppError(QStringLiteral("Unable to verify the active dispatch account."));
    }
    const auto fresh = ZelUser::fromJson(*userJson);
    // The record replaces the session's user: one whose credentials could not go out in a
    // header is no account this device can act as.
    if (fresh.id <= 0 || SessionCredentials::userProblem(*userJson)) {
        throw AppError(QStringLiteral("Unable to verify the active dispatch account."));
    }
    const auto& sessionUser = m_s.env.session.user();
    // The session's user is the first source of the expected id, the user given to the form state
    // the second. With 12 expected and 15 in the answer the submission stops; an expected id below
    // 1 skips the comparison.
    const qint64 expected = sessionUser ? sessionUser->id : m_s.user.id;
    if (expected >= 1 && expected != fresh.id) {
        const auto nameOf = [](const ZelUser& u) {
            return u.realname ? trim(*u.realname) : QString();
        };
        auto freshName = nameOf(fresh);
        if (freshName.isEmpty()) {
            freshName = fresh.login;
        }
        QString expectedName = sessionUser ? nameOf(*sessionUser) : QString();
        if (expectedName.isEmpty()) {
            expectedName = nameOf(m_s.user);
        }
        if (expectedName.isEmpty()) {
            expectedName = m_s.user.login;
        }
        throw AppError(QStringLiteral("This device is authenticated as %1 (level %2), not %3. "
                                      "Please log out and log back in before submitting any "
                                      "incident.")
                           .arg(freshName)
                           .arg(fresh.userlevel)
                           .arg(expectedName));
    }
    // Tested on the fresh record, since the account may have changed on the server after the
    // session was filled and canDispatch() passed.
    if (fresh.userlevel == 1) {
        throw AppError(QStringLiteral("Your active account is not permitted to dispatch."));
    }
    // The profile carries no administration token and leaves out other fields: what it does not
    // hold is kept from the signed-in user, as the sign-in keeps it.
    const bool sameUser = sessionUser && sessionUser->id == fresh.id;
    // The old user is merged in only when the ids agree, so fields of one account are not carried
    // into another. The merged value is complete before setUser() replaces the session's user.
    m_s.env.session.setUser(
        ZelUser::mergeServerUser(fresh, sameUser ? sessionUser : std::optional<ZelUser>()));
    co_return true;
}

// Runs one request with its follow-up and calls itself for a resend. A plain return means the
// outcome was shown, told elsewhere or declined by the dispatcher, and submit() adds no message; a
// throw leaves the wording to submit().
QCoro::Task<> SubmitSendController::performSubmit(qint64 dispatcher, bool force,
                                                  bool noAudioAcknowledged, bool addressDeclined,
                                                  Elsewhere elsewhere)
{
    QPointer<SubmitSendController> self(this);
    const auto shown = [this, self]() { return self && m_s.alive(); };
    const AppSession& session = m_s.env.session;
    const auto tellElsewhere = [elsewhere](const QString& text) {
        if (elsewhere) {
            elsewhere(text);
        }
    };
    m_s.form.audio.suggestions.clear();
    SubmitPayload::SendContext context;
    context.dispatcherId = dispatcher;
    context.level = m_s.sessionLevel();
    context.userId = m_s.sessionUserId();
    context.force = force;
    context.noAudioAcknowledged = noAudioAcknowledged;
    context.addressVerificationDeclined = addressDeclined;
    if (m_s.form.audio.selectedCall) {
        context.resolvedAudioUrl =
            ScannerApi::resolveAudioUri(m_s.form.audio.selectedCall->audioUrl);
    }
    // Built anew on each pass, so a resend picks up the address that applyAddressRecommendation()
    // has just written into the form.
    const auto record = SubmitPayload::buildRecord(m_s.form, context);
    const auto token = m_s.token();
    if (token.isEmpty()) {
        throw AppError(QStringLiteral("Missing login token. Please log out and log back in."));
    }
    // What the steps after the reply need, copied: the dispatcher may leave the screen while
    // the request is out, and the outcome and the audio attachment must not go with it.
    const auto call = m_s.form.audio.selectedCall;
    const auto social = m_s.form.social;
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(SubmitEndpoints::submitIncidentUrl());
    request.headers = Api::jsonPostHeaders(token);
    // The dump is compact and leaves non-ASCII text as UTF-8. With the replace handler a broken
    // byte sequence in a field becomes a replacement character, where the default handler would
    // throw and stop the submission.
    request.body =
        QByteArray::fromStdString(record.dump(-1, ' ', false, Json::error_handler_t::replace));
    request.timeout = m_s.deadlines.submit;
    // False while the reply is awaited and true once it is in, whatever its status. An exception
    // from the wait leaves it false.
    m_s.form.answered = false;
    const auto reply = co_await awaitWithDeadline(m_s.env.scheduler, Api::send(request),
                                                  Api::scaled(request.timeout));
    if (shown()) {
        m_s.form.answered = true;
        m_s.notify(SubmitFacet::Actions);
    }
    QString body;
    // body keeps the reply's text beside the parsed value, so that errorMessage() also has it when
    // the reply is not JSON.
    const auto decoded = SubmitEndpoints::decodeReply(reply, &body);

    // A conflict is a question back to the dispatcher, so it is handled before the general status
    // test, which would throw on 409. Without a screen nobody can answer, and the open conflict is
    // told elsewhere with nothing resent.
    if (reply.status == 409) {
        const auto conflict = SubmitPayload::readConflict(decoded);
        if (!shown()) {
            tellElsewhere(SubmitPayload::unansweredConflictText(conflict.text));
            co_return;
        }
        if (conflict.addressVerification) {
            const auto answer = co_await m_s.prompts->confirmAddress(
                SubmitPayload::addressDialogText(conflict.text, conflict.recommendation),
                !conflict.recommendation.empty());
            if (!shown()) {
                tellElsewhere(SubmitPayload::unansweredConflictText(conflict.text));
                co_return;
            }
            // Use writes the recommendation into the form and resends; SendForApproval resends the
            // address as it stands with addressDeclined set. Another answer ends the attempt and
            // keeps the form filled in.
            if (answer == SubmitPrompts::AddressAnswer::Use) {
                applyAddressRecommendation(conflict.recommendation);
                co_await performSubmit(dispatcher, false, noAudioAcknowledged, false, elsewhere);
            } else if (answer == SubmitPrompts::AddressAnswer::SendForApproval) {
                co_await performSubmit(dispatcher, false, noAudioAcknowledged, true, elsewhere);
            }
            co_return;
        }
        const bool again = co_await m_s.prompts->confirmDuplicate(conflict.info, conflict.text);
        if (!shown()) {
            tellElsewhere(SubmitPayload::unansweredConflictText(conflict.text));
            co_return;
        }
        // Going on resends with force set. Declining returns without resetForm(), so the entries
        // stay for another try.
        if (again) {
            co_await performSubmit(dispatcher, true, noAudioAcknowledged, false, elsewhere);
        }
        co_return;
    }
    // Comes before the readability test, so that an error page without JSON is reported by its
    // status and not as an unreadable answer.
    if (reply.status < 200 || reply.status > 299) {
        throw AppError(SubmitState::withoutSecrets(
            session, SubmitPayload::errorMessage(reply.status, decoded, body)));
    }

    if (!decoded || !decoded->is_object()) {
        // The server took the record, but what it made of it is unknown: it may be published.
        throw UnreadableReplyError(
            QStringLiteral("The answer to the submission could not be read."));
    }
    const auto outcome = SubmitPayload::readSuccess(decoded);
    const auto submitted = SubmitPayload::submittedText(outcome, social);
    if (shown()) {
        m_s.form.audio.suggestions = outcome.audioSuggestions;
        co_await m_s.prompts->showSubmitted(submitted);
        if (shown() && !outcome.audioSuggestions.isEmpty()) {
            co_await m_s.prompts->showAudioSuggestions(outcome.audioSuggestions);
        }
    } else {
        tellElsewhere(SubmitPayload::submittedElsewhereText(submitted));
    }
    // The attachment needs no screen: it runs also when the dispatcher has left.
    if (outcome.incidentId > 0 && call) {
        // A failure is caught here and not passed on: the server has already given the incident an
        // id, and submit() would otherwise report the submission itself as failed.
        try {
            co_await ScannerApi::attachCallToIncident(*call, outcome.incidentId, token);
        } catch (const std::exception& e) {
            qWarning("[submit audio] %s",
                     qUtf8Printable(SubmitState::withoutSecrets(session, fullText(e))));
            if (shown()) {
                m_s.prompts->toast(SubmitPayload::audioNotAttachedText());
            } else {
                tellElsewhere(SubmitPayload::audioNotAttachedText() + QStringLiteral("\n\n") +
                              submitted);
            }
        }
    }
    if (!shown()) {
        co_return;
    }
    // The link to the loaded draft is dropped along with the entries, so the next incident does
    // not start out attached to the draft just sent.
    m_s.form.draft = {};
    m_s.form.audio.suggestions.clear();
    m_hub.resetForm();
}

void SubmitSendController::applyAddressRecommendation(const Json& recommendation)
{
    const auto r = SubmitPayload::readRecommendation(recommendation);
    // A field the recommendation leaves empty keeps its present value, so a partial recommendation
    // cannot blank the address.
    if (!r.street.isEmpty()) {
        m_s.form.location.street = r.street;
    }
    if (!r.city.isEmpty()) {
        m_s.form.location.city = r.city;
    }
    if (!r.state.isEmpty()) {
        m_s.form.location.state = r.state;
    }
    if (!r.zip.isEmpty()) {
        m_s.form.location.zip = r.zip;
        m_s.form.location.zipLocked = true;
    }
    // Both coordinates are required, since replacing just one would move the point to a place that
    // belongs to neither address.
    if (r.lat && r.lon) {
        m_s.form.map.lat = *r.lat;
        m_s.form.map.lon = *r.lon;
    }
    m_s.notify(SubmitFacet::Location | SubmitFacet::Map);
}
