/*
 * Turns the submit form into the JSON record that is sent, and the server's replies into structs
 * and the sentences shown to the user. The functions share no state: whatever depends on the
 * session comes in through SendContext. buildRecord puts the record together from the smaller put
 * functions, which can also fill a draft payload. The readers accept missing or mistyped members
 * and leave defaults in their place, so callers need not check the reply's shape first.
 */
#include "submit/submit_payload.h"

#include "backend/api.h"
#include "backend/api_error.h"
#include "platform/errors.h"
#include "platform/redact.h"
#include "scanner/scanner_attachment.h"
#include "submit/agency_selection.h"
#include "submit/submit_rules.h"

#include <algorithm>

using namespace JsonRead;

namespace {

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Goes through the value's text, so a coordinate sent as the string "35.5" is read as 35.5. A
// missing member or text that is no number gives nullopt instead of 0, which would be a valid
// coordinate.
std::optional<double> number(const Json* value)
{
    const auto text = value ? nullableText(value) : std::nullopt;
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const double v = text->toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

} // namespace

Json SubmitPayload::agencyKeys(const SubmitForm& form)
{
    return AgencySelection::payloadKeys(form);
}

void SubmitPayload::putAddressAndText(Json& out, const SubmitForm& form)
{
    out["street"] = utf8(trim(form.location.street));
    out["city"] = utf8(trim(form.location.city));
    out["state"] = utf8(form.state());
    out["text"] = utf8(trim(form.details));
}

void SubmitPayload::putSocialFlags(Json& out, const SubmitForm::Social& s,
                                   const SubmitRules::Gates& gates)
{
    // Written as 0 or 1 in every case, and socialOnly turns it on even when includeSocialMedia is
    // off. The flags below are left out when they are off.
    out["post_to_facebook"] = (s.includeSocialMedia || s.socialOnly) ? 1 : 0;
    // The form's flag is not enough by itself: one that is on while the gate is closed is dropped
    // from the payload.
    if (gates.canToggleOndrel && s.postToVornOnly) {
        out["post_to_vorn_only"] = 1;
    }
    if (s.socialOnly) {
        out["social_only"] = 1;
    }
    if (gates.canToggleOndrel && s.postToOndrel) {
        out["post_to_ondrel"] = 1;
    }
    if (gates.canToggleX && s.postToX) {
        out["post_to_x"] = 1;
    }
    if (gates.canToggleX && s.postToVornX) {
        out["post_to_vorn_x"] = 1;
    }
}

Json SubmitPayload::buildRecord(const SubmitForm& form, const SendContext& c)
{
    Json r = Json::object();
    putAddressAndText(r, form);
    r["incident_type_id"] = form.types.selectedTypeId;
    r["typeid"] = form.types.selectedTypeId;
    r["dispatcher_id"] = c.dispatcherId;
    // Level 2 sends 0 and every other level 1, and both keys below carry the same value.
    const int send = c.level == 2 ? 0 : 1;
    r["send"] = send;
    r["sent"] = send;
    r["lat"] = form.map.lat;
    r["lon"] = form.map.lon;
    r["supports_location_verification"] = 1;
    if (c.addressVerificationDeclined) {
        r["address_verification_declined"] = 1;
    }
    if (c.noAudioAcknowledged) {
        r["no_audio_acknowledged"] = 1;
    }
    // The gates are worked out from the level and user in the context, so they match the session
    // at send time and not the time the form was filled.
    putSocialFlags(r, form.social, SubmitRules::gatesFor(c.level, c.userId));
    if (c.force) {
        r["force"] = 1;
    }
    const auto region = agencyKeys(form);
    // Merged by assignment, so a key that already exists is overwritten. Outside the home state
    // there are no keys to add.
    for (const auto& [key, value] : region.items()) {
        r[key] = value;
    }
    // Merged last, so the audio keys win over any earlier key of the same name. Without a selected
    // call the record has none of them.
    if (form.audio.selectedCall) {
        const auto audio = scannerAttachmentPayload(form.audio.selectedCall, c.resolvedAudioUrl);
        for (const auto& [key, value] : audio.items()) {
            r[key] = value;
        }
    }
    return r;
}

SubmitPayload::Success SubmitPayload::readSuccess(const std::optional<Json>& decoded)
{
    Success out;
    if (!decoded || !decoded->is_object()) {
        return out;
    }
    const auto& d = *decoded;
    out.nic = trimmedText(firstOf(d, {"nic", "NIC", "incident_nic"}));
    if (const auto id = nullableText(firstOf(d, {"incident_id", "id"}))) {
        // An id that cannot be parsed becomes 0, the same value as when no id was sent.
        out.incidentId = parseIntText(*id).value_or(0);
    }
    // Either sign is enough: requires_approval as true or with the text "1", or approval_status
    // reading "pending" in any letter case. A false requires_approval therefore does not cancel a
    // pending status.
    const auto* approval = member(d, "requires_approval");
    if (approval &&
        ((approval->is_boolean() && approval->get<bool>()) || textOrEmpty(approval) == u"1")) {
        out.pendingApproval = true;
    } else if (trimmedText(member(d, "approval_status")).toLower() == u"pending") {
        out.pendingApproval = true;
    }
    if (const auto* list = member(d, "audio_suggestions"); list && list->is_array()) {
        for (const auto& item : *list) {
            // Entries that are not objects are skipped, so readers of the list can look up members
            // without checking.
            if (item.is_object()) {
                out.audioSuggestions.append(item);
            }
        }
    }
    // Shown with the success: as every server text, without the secrets the program holds.
    out.warning = withoutHeldSecrets(trimmedText(firstOf(d, {"duplicate_warning", "warning"})));
    out.info = withoutHeldSecrets(trimmedText(firstOf(d, {"duplicate_info", "info"})));
    return out;
}

SubmitPayload::Conflict SubmitPayload::readConflict(const std::optional<Json>& decoded)
{
    Conflict out;
    if (!decoded || !decoded->is_object()) {
        return out;
    }
    const auto& d = *decoded;
    // When neither key is there, the struct's default sentence about a possible duplicate stays.
    if (const auto* text = firstOf(d, {"message", "duplicate_warning"})) {
        out.text = withoutHeldSecrets(trim(textOrEmpty(text)));
    }
    out.info = withoutHeldSecrets(trimmedText(member(d, "duplicate_info")));
    const auto* required = member(d, "verification_required");
    // Only a real JSON true counts here; 1 or "true" does not. The kind must also be "address",
    // otherwise the conflict is treated as a duplicate question.
    const bool verify = required && required->is_boolean() && required->get<bool>();
    out.addressVerification = verify && textOrEmpty(member(d, "verification_kind")) == u"address";
    // Anything but an object leaves the empty default object, in which addressDialogText and
    // readRecommendation simply find no members.
    if (const auto* rec = member(d, "recommendation"); rec && rec->is_object()) {
        out.recommendation = *rec;
    }
    return out;
}

// Tries the sources from best to worst: the server's own words in the JSON, then the plain body,
// then a sentence made from the status.
QString SubmitPayload::errorMessage(int status, const std::optional<Json>& decoded,
                                    const QString& body)
{
    if (decoded && decoded->is_object()) {
        if (const auto* v = firstOf(*decoded, {"error", "message", "detail", "warning"})) {
            const auto text = trim(textOrEmpty(v));
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    const auto b = trim(body);
    const QString words = Api::statusSentence(status);
    // The markup of an HTML error page is of no use to the reader, so only the status sentence is
    // given.
    if (Api::isWebPage(b)) {
        return words;
    }
    // JSON without words of its own is no text for the reader.
    if (b.isEmpty() || decoded) {
        return words + QStringLiteral(" Unable to submit the incident right now.");
    }
    // Drops the sentence's last character so the body can follow a colon: "Request failed." with
    // the body "timeout" becomes "Request failed: timeout". This relies on the status sentence
    // ending in one punctuation mark.
    return words.chopped(1) + QStringLiteral(": ") + b;
}

QString SubmitPayload::submittedText(const Success& reply, const SubmitForm::Social& social)
{
    // Cannot be true together with socialOnly, so the order of those two branches does not matter.
    // The pending cases must come first, though, or a submission awaiting approval would be
    // announced as already sent or posted.
    const bool subscribersOnly = !social.includeSocialMedia && !social.socialOnly;
    const bool socialOnly = social.socialOnly;
    QString first;
    if (reply.pendingApproval && socialOnly) {
        first = QStringLiteral("Submitted for admin approval. Social posting will run after "
                               "approval.");
    } else if (reply.pendingApproval && subscribersOnly) {
        first = QStringLiteral("Submitted for admin approval. Sent to selected people only.");
    } else if (reply.pendingApproval) {
        first = QStringLiteral("Submitted for admin approval.");
    } else if (subscribersOnly) {
        first = QStringLiteral("Sent to selected people only.");
    } else if (socialOnly) {
        first = QStringLiteral("Posted to social media only.");
    } else {
        // Only this last case names the NIC: "123" gives "NIC 123", and an empty one gives "NIC
        // (pending)".
        first = reply.nic.isEmpty() ? QStringLiteral("NIC (pending)")
                                    : QStringLiteral("NIC ") + reply.nic;
    }
    QStringList lines{first};
    // Each text that is not blank becomes a paragraph of its own, the warning before the info.
    for (const auto& extra : {reply.warning, reply.info}) {
        if (!trim(extra).isEmpty()) {
            lines.append(trim(extra));
        }
    }
    return lines.join(QStringLiteral("\n\n"));
}

bool SubmitPayload::mayHaveReachedServer(const std::exception& error)
{
    // The leading :: picks the global function; without it this one would call itself without end.
    return ::mayHaveReachedServer(error);
}

QString SubmitPayload::unknownOutcomeText(const QString& reason)
{
    // The reason should be a full sentence with its own period, because a new sentence is appended
    // straight after it.
    return trim(reason) + QStringLiteral(" The incident may or may not have been submitted: check "
                                         "the Recent feed before sending it again.");
}

QString SubmitPayload::notSentText(const QString& reason)
{
    return QStringLiteral("Submit error: %1 Nothing was sent: the incident was not submitted.")
        .arg(trim(reason));
}

QString SubmitPayload::screenClosedBeforeSendText()
{
    return QStringLiteral("The incident was not submitted: its screen was closed before it was "
                          "sent.");
}

QString SubmitPayload::unansweredConflictText(const QString& conflictText)
{
    return QStringLiteral("The incident was not submitted: ") + trim(conflictText);
}

QString SubmitPayload::submittedElsewhereText(const QString& submittedText)
{
    return QStringLiteral("Incident Submitted! ") + submittedText;
}

QString SubmitPayload::audioNotAttachedText()
{
    return QStringLiteral("Incident submitted, but the selected dispatch audio could not be "
                          "attached automatically.");
}

QString SubmitPayload::draftMayBeSavedText(const QString& reason)
{
    return trim(reason) +
           QStringLiteral(" The draft may have been saved: saving again looks for it "
                          "in your drafts first, so no second copy is made.");
}

QString SubmitPayload::addressDialogText(const QString& text, const Json& recommendation)
{
    // Without a label the text is returned unchanged, so no empty "Recommended:" line appears.
    const auto label = trimmedText(member(recommendation, "label"));
    return label.isEmpty() ? text : text + QStringLiteral("\n\nRecommended: ") + label;
}

// Missing texts come back empty and missing coordinates as nullopt, so a caller can tell "no
// position given" from a position at 0.
SubmitPayload::Recommendation SubmitPayload::readRecommendation(const Json& r)
{
    Recommendation out;
    out.street = trimmedText(member(r, "street"));
    out.city = trimmedText(member(r, "city"));
    out.state = trimmedText(member(r, "state"));
    out.zip = trimmedText(member(r, "zipcode"));
    out.lat = number(member(r, "lat"));
    out.lon = number(member(r, "lon"));
    return out;
}
