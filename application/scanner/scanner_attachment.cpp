/*
 * Translates a chosen scanner call into the keys of an incident submission or draft and back, and
 * makes the two requests that list attachable recordings and attach one to an existing incident.
 * The payload and its reader mirror each other: what one writes under the scanner keys, the other
 * renames to those ScannerCall::fromJson is given. Both requests check the trimmed token before
 * any traffic, send through Api::send, and pass the reply through readJson before looking at
 * status or fields. They report failure by throwing, with reply text redacted first. Nothing is
 * shared between calls.
 */
#include "scanner/scanner_attachment.h"

#include "backend/api.h"
#include "backend/api_error.h"
#include "backend/json_read.h"
#include "platform/errors.h"
#include "scanner/scanner_api.h"

using namespace JsonRead;

namespace {
// A missing text becomes an explicit JSON null, so its key is still present in the result.
Json textOrNull(const std::optional<QString>& text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}
} // namespace

// Yields one of three shapes: an empty object, which changes nothing when merged; the clearing
// keys, whose empty text and zeros overwrite values stored earlier; or the full description of the
// call.
Json scannerAttachmentPayload(const std::optional<ScannerCall>& call,
                              const std::optional<QString>& resolvedAudioUrl, bool explicitRemoval)
{
    Json out = Json::object();
    if (!call) {
        if (explicitRemoval) {
            out["scanner_audio_url"] = "";
            out["scanner_call_id"] = 0;
            out["scanner_asset_id"] = 0;
        }
        return out;
    }
    // A resolved address wins even when it is blank: with "" resolved and "a.mp3" in the call, the
    // result is empty, audio_url is left out and scanner_audio_url is "".
    const auto address =
        trim(resolvedAudioUrl ? *resolvedAudioUrl : call->audioUrl.value_or(QString()));
    if (!address.isEmpty()) {
        out["audio_url"] = utf8(address);
    }
    out["scanner_audio_url"] = utf8(address);
    out["scanner_call_id"] = call->callId;
    out["call_id"] = call->callId;
    if (call->assetId) {
        out["scanner_asset_id"] = *call->assetId;
    }
    out["scanner_audio_label"] = utf8(call->resolvedChannelName());
    out["scanner_audio_source"] = "scanner";
    out["scanner_audio_started_at"] = textOrNull(call->startedAt);
    out["talkgroup_id"] = textOrNull(call->talkgroupId);
    out["talkgroup_label"] = textOrNull(call->talkgroupLabel);
    out["radio_alias"] = textOrNull(call->radioAlias);
    out["radio_id"] = textOrNull(call->radioId);
    out["summary"] = textOrNull(call->summary);
    return out;
}

// An id below 1 counts as none, so the clearing keys written above ("" and 0) read back as no
// call. An address alone is enough, and the call then has id 0.
std::optional<ScannerCall> scannerAttachmentFromDraft(const Json& draft)
{
    if (!draft.is_object()) {
        return std::nullopt;
    }
    const auto address = trim(textOrEmpty(firstOf(draft, {"scanner_audio_url", "audio_url"})));
    // Read as stored: a stray blank around the id means no id.
    const auto id =
        parseIntText(textOrEmpty(firstOf(draft, {"scanner_call_id", "call_id"}))).value_or(0);
    if (address.isEmpty() && id < 1) {
        return std::nullopt;
    }
    auto valueOf = [](const Json* v) { return v ? *v : Json(nullptr); };
    // Starting from the whole draft carries over keys that need no renaming, such as talkgroup_id
    // and radio_alias. Lookups go to the draft and writes to the copy, so an overwritten audio_url
    // cannot disturb a later lookup.
    Json copy = draft;
    copy["id"] = id;
    copy["asset_id"] = valueOf(member(draft, "scanner_asset_id"));
    copy["audio_url"] = utf8(address);
    copy["channel_name"] = valueOf(firstOf(draft, {"scanner_audio_label", "audio_label"}));
    copy["started_at"] = valueOf(member(draft, "scanner_audio_started_at"));
    return ScannerCall::fromJson(copy);
}

// ---- the two scanner requests that go to the main backend ----

QCoro::Task<QList<ScannerCall>> ScannerApi::fetchAttachmentCalls(std::optional<QString> county,
                                                                 QString token)
{
    const auto t = trim(token);
    if (t.isEmpty()) {
        throw AppError(QStringLiteral("Please sign in to choose dispatch audio."));
    }
    HttpRequest request;
    request.url = QUrl(Api::apiBase() + QStringLiteral("/incident_audio_calls.php"));
    const auto c = county ? trim(*county) : QString();
    if (!c.isEmpty()) {
        const QueryParams query{{QStringLiteral("county"), c}};
        // The query is percent-encoded already; strict mode keeps Qt from repairing it a second
        // time.
        request.url.setQuery(QString::fromLatin1(Api::encodeQuery(query)), QUrl::StrictMode);
    }
    request.headers = Api::authHeaders(t);
    request.timeout = backendTimeout;
    const auto reply = co_await Api::send(request);

    QString text;
    const std::optional<Json> read = readJson(reply, text);
    if (!read) {
        // A proxy's error page, or a status word sent as plain text, is told by its status; an
        // answer that arrived but cannot be read, as such. The body itself goes to the log only:
        // a reader learns nothing from a parser's account of it.
        Api::failOnErrorPage(reply, text);
        // Redacted before the cut, so that no secret is cut past recognition; only the start
        // is searched, however long the body.
        const auto body = Api::readableFailureText(redacted(text.left(64 * 1024), t));
        if (reply.status < 200 || reply.status > 299) {
            qWarning().noquote()
                << QStringLiteral("[dispatch audio] HTTP %1: %2").arg(reply.status).arg(body);
            throw AppError(Api::statusSentence(reply.status));
        }
        throw UnreadableReplyError(QStringLiteral("Dispatch audio returned non-JSON: ") + body);
    }
    const Json& decoded = *read;
    // Only a real boolean true under status 200 counts as success; 1 or "true" ends in the error
    // below. The type is tested before get, which would throw on another type.
    const auto* success = member(decoded, "success");
    if (reply.status == 200 && decoded.is_object() && success && success->is_boolean() &&
        success->get<bool>()) {
        QList<ScannerCall> calls;
        // A successful reply without a calls array gives an empty list, not an error.
        if (const auto* list = member(decoded, "calls"); list && list->is_array()) {
            for (const auto& item : *list) {
                // A call with a number too large to read is left out rather than offered with
                // a made-up one.
                if (item.is_object() && !holdsUnreadableNumber(item)) {
                    calls << ScannerCall::fromJson(item);
                }
            }
        }
        co_return calls;
    }
    throw AppError(QStringLiteral("Unable to load dispatch recordings (%1).").arg(reply.status));
}

QCoro::Task<void> ScannerApi::attachCallToIncident(ScannerCall call, qint64 incidentId,
                                                   QString token)
{
    const auto t = trim(token);
    if (t.isEmpty()) {
        throw AppError(QStringLiteral("Missing user token for audio attach."));
    }
    // Resolved before the body is built, because the backend is sent this address and not the
    // call's raw text. It may carry the scanner key, one reason why the reply texts below are
    // redacted.
    const auto address = resolveAudioUri(call.audioUrl);
    if (!address || address->isEmpty()) {
        throw AppError(QStringLiteral("Unable to resolve the scanner audio URL for this clip."));
    }
    Json body = Json::object();
    body["id"] = incidentId;
    body["audio_url"] = utf8(*address);
    body["scanner_audio_url"] = utf8(*address);
    body["scanner_audio_label"] = utf8(call.resolvedChannelName());
    body["scanner_audio_source"] = "scanner";
    body["scanner_audio_started_at"] = textOrNull(call.startedAt);
    body["talkgroup_id"] = textOrNull(call.talkgroupId);
    body["radio_alias"] = textOrNull(call.radioAlias);
    body["radio_id"] = textOrNull(call.radioId);
    body["call_id"] = call.callId;
    body["post_to_facebook"] = 1;
    body["post_to_social"] = 1;

    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(Api::apiBase() + QStringLiteral("/incident_update.php"));
    // Accept first, as on every other request; the body's type follows it.
    request.headers = Api::authHeaders(t);
    // Index 1 is behind the first entry, so authHeaders must give at least one header.
    request.headers.insert(1, {"Content-Type", "application/json; charset=utf-8"});
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default handler would throw.
    request.body =
        QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    request.timeout = backendTimeout;
    const auto reply = co_await Api::send(request);

    QString text;
    const std::optional<Json> decoded = readJson(reply, text);
    if (!decoded) {
        Api::failOnErrorPage(reply, text);
        throw AppError(redacted(QStringLiteral("Attach returned non-JSON: ") + text, t));
    }
    if (!decoded->is_object()) {
        throw AppError(QStringLiteral("Unexpected attach response."));
    }
    // Looked at before status and success, so an attachment error fails the call even when the
    // reply is a 200 with success true.
    if (const auto* social = member(*decoded, "social"); social && social->is_object()) {
        if (const auto attachError = nullableText(member(*social, "audio_attachment_error"))) {
            throw AppError(redacted(QStringLiteral("Audio attachment failed: ") + *attachError, t));
        }
    }
    const auto* success = member(*decoded, "success");
    // Only an explicit boolean false refuses. Unlike the listing above, a 2xx reply without a
    // success member passes, and so does one holding "success": 0.
    const bool refused = success && success->is_boolean() && !success->get<bool>();
    if (reply.status >= 200 && reply.status <= 299 && !refused) {
        co_return;
    }
    // Stands only when the reply has neither of the two keys.
    QString message = QStringLiteral("Attach failed.");
    if (const auto* v = firstOf(*decoded, {"message", "error"})) {
        message = textOrEmpty(v);
    }
    throw AppError(redacted(message, t));
}
