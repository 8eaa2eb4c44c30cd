/*
 * Builds the server calls that save, fetch, delete and list incident drafts. Each function passes
 * its token through requireToken, checks the input it has, describes the request in a Call and
 * returns the JSON that call yields. Bad input throws AppError before a request is built; since
 * these are coroutines, the exception reaches the caller when the task is awaited.
 */
#include "backend/api_drafts.h"

#include "platform/errors.h"

using namespace JsonRead;

namespace {

// Shared by get and delete, which must name one draft. Save does without it, because there a
// missing id is allowed.
void requireDraftId(qint64 draftId)
{
    if (draftId < 1) {
        throw AppError(QStringLiteral("Missing draft id."));
    }
}

} // namespace

QCoro::Task<Json> Api::incidentDraftSave(std::optional<qint64> draftId, Json payload, QString token)
{
    const auto t = requireToken(token);
    // An array, a string, null and an empty object {} are all refused here, so a draft without
    // content is not sent.
    if (!payload.is_object() || payload.empty()) {
        throw AppError(QStringLiteral("Missing draft payload."));
    }
    // A copy: an "id" already in the payload keeps its place and takes the new value.
    Json body = payload;
    // An id of 0 or below counts as none, and the body then goes out just as the payload stands.
    if (draftId && *draftId > 0) {
        body["id"] = *draftId;
    }
    Call spec{.file = QStringLiteral("incident_draft_save.php"),
              .label = QStringLiteral("Draft save"),
              .context = QStringLiteral("draft-save"),
              .body = body};
    co_return co_await call(std::move(spec), t);
}

QCoro::Task<Json> Api::incidentDraftGet(qint64 draftId, QString token)
{
    const auto t = requireToken(token);
    requireDraftId(draftId);
    Call spec{.file = QStringLiteral("incident_draft_get.php"),
              .label = QStringLiteral("Draft get"),
              .context = QStringLiteral("draft-get"),
              .query = {{QStringLiteral("id"), QString::number(draftId)}}};
    co_return co_await call(std::move(spec), t);
}

QCoro::Task<Json> Api::incidentDraftDelete(qint64 draftId, QString token)
{
    const auto t = requireToken(token);
    requireDraftId(draftId);
    Json body = Json::object();
    body["id"] = draftId;
    Call spec{.file = QStringLiteral("incident_draft_delete.php"),
              .label = QStringLiteral("Draft delete"),
              .context = QStringLiteral("draft-delete"),
              .body = body};
    // Held in a variable because "deleted" has to be looked at before returning. A reply without
    // that entry passes as a success; only one that is present and not true by boolish throws.
    auto reply = co_await call(std::move(spec), t);
    // The call can succeed while nothing was removed: someone else's draft, or one already gone.
    if (const auto* deleted = member(reply, "deleted"); deleted && !boolish(deleted)) {
        throw AppError(
            QStringLiteral("Draft was not deleted (permission denied or already deleted)."));
    }
    co_return reply;
}

QCoro::Task<Json> Api::incidentDraftList(QString token)
{
    const auto t = requireToken(token);
    // One request for at most 100 drafts; no further page is asked for.
    Call spec{.file = QStringLiteral("incident_drafts_list.php"),
              .label = QStringLiteral("Draft list"),
              .context = QStringLiteral("draft-list"),
              .query = {{QStringLiteral("limit"), QStringLiteral("100")}}};
    co_return co_await call(std::move(spec), t);
}

QCoro::Task<Json> Api::incidentDraftDeleteAll(QString token)
{
    const auto t = requireToken(token);
    // No draft id goes out, only the confirmation flag.
    Json body = Json::object();
    body["confirm"] = true;
    Call spec{.file = QStringLiteral("incident_drafts_delete_all.php"),
              .label = QStringLiteral("Draft bulk delete"),
              .context = QStringLiteral("draft-delete-all"),
              .body = body,
              .failureText = QStringLiteral("Draft delete-all failed.")};
    co_return co_await call(std::move(spec), t);
}
