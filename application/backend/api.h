#pragma once

#include "backend/json_read.h"
#include "backend/zel_user.h"
#include "platform/http.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QThreadPool;

using QueryParams = QList<std::pair<QString, QString>>;

struct LoginResult {
    ZelUser user;
    std::optional<QString> token; // never empty
};

// The backend client: one asynchronous operation per PHP endpoint under the API base of the
// deployment in use, declared by area (api_account.h, api_incidents.h, api_drafts.h,
// api_reference.h, api_admin.h, api_moderation.h, api_reports.h). This header holds what every
// area shares: the building blocks, the standard call, sign-in and the current user. Every
// failure is an AppError carrying one readable message.
namespace Api {

// ---- sign-in and the current user ----
QCoro::Task<LoginResult> login(QString login, QString password);
QCoro::Task<ZelUser> fetchCurrentUser(QString token);
// What the sign-in's reply says: the user and the first token that is not blank, or the failure
// shown to the user, the password kept out of its text.
LoginResult readLoginReply(const HttpResponse& reply, const QString& password);
// The user of the current-user lookup's reply; fails with ApiUnauthorizedException for a 401,
// otherwise with the reply's failure text, the token `t` kept out of it.
ZelUser readCurrentUserReply(const HttpResponse& reply, const QString& t);

// ---- building blocks, shared by every endpoint and by the screens that build their own
//      requests ----

// The deployment in use as the client reaches it: the API base, the scanner service's base and
// the scanner key (opened on first use). The client reads them from the process-wide
// deployment store, so an area's request is addressed through these and never reads the store.
QString apiBase();
QString scannerBase();
QString scannerKey();
// API base + "/" + file, with the query (when given and not empty) replacing the address's.
QUrl u(const QString& file, const QueryParams& query = {});
// As u, with "token" (stripped by tokenOnly) after the given parameters when not empty.
QUrl uWithToken(const QString& file, const QString& token, const QueryParams& query = {});
// Trimmed, one leading "bearer " (any letter case) removed, trimmed again.
QString tokenOnly(const QString& token);
HttpHeaders authHeaders(const std::optional<QString>& token);
HttpHeaders jsonPostHeaders(const std::optional<QString>& token);

// Whether a call removes one leading "bearer " from the token it was given.
enum class Bearer {
    Keep,  // trimmed only
    Strip, // tokenOnly
};

// The token of one call, prepared once from the token as held: the only source of the "token"
// query field and of the authorisation headers, so that no call strips a prefix twice.
struct TokenFields {
    QString header; // what "Authorization" and "X-Auth-Token" carry; empty: neither is sent
    QString query;  // what the "token" query field carries; empty: no field
    // The parameters with "token" after them.
    QueryParams withQuery(QueryParams params = {}) const;
    HttpHeaders headers() const;
    HttpHeaders jsonHeaders() const; // "Content-Type" first, then the headers
};
// The query field is the bare token unless the endpoint reads the token as held.
TokenFields tokenFields(const QString& token, Bearer headers, Bearer query = Bearer::Strip);

std::optional<Json> decodeBestEffortJson(const QString& body);
Json asMap(const std::optional<Json>& value, const QString& context = QStringLiteral("response"));
QString msgFrom(const std::optional<Json>& decoded, const HttpResponse& reply,
                const QString& bodyText);
inline bool boolish(const Json* value)
{
    return JsonRead::boolish(value);
}
inline bool boolish(const Json& value)
{
    return JsonRead::boolish(&value);
}
// The query text of the parameters, as written into addresses.
QByteArray encodeQuery(const QueryParams& query);

// The reply body as text; a body that cannot be decoded fails like a transport error.
QString bodyText(const HttpResponse& reply);

// A refusal told in words, "The server answered 503 (Service Unavailable).", for a status
// whose body is a web page (a proxy's or a server's own error page) rather than the backend's
// answer: the page's markup says nothing to the reader.
QString statusSentence(int status);
// True when `body` is an HTML page.
bool isWebPage(const QString& body);
// Throws statusSentence() for a reply whose status is not 2xx and whose body is a web page, so
// that it is not reported as "returned non-JSON: <html>…".
void failOnErrorPage(const HttpResponse& reply, const QString& body);

// A reply body read as text and as JSON (nullopt when it holds none; lenient: a JSON value
// found inside other output counts).
struct ReplyJson {
    QString text;
    std::optional<Json> json;
};
// Bodies up to this size are read on the calling thread; larger ones on a worker thread. A
// body of this size reads in well under a millisecond; a feed or change log of a few hundred
// entries (100 to 250 KB) took most of a frame.
inline constexpr qsizetype inlineDecodeLimit = 32 * 1024;
// Reads the body as the standard call does; fails as bodyText() does.
QCoro::Task<ReplyJson> decodeReply(HttpResponse reply, bool lenient);
// Runs `work` here when `bytes` is at most inlineDecodeLimit, else on a worker thread; what it
// throws is thrown to the caller. `work` reads only what it holds: the caller may be gone when a
// worker ends it, so it must not reach the caller's objects.
QCoro::Task<void> decodeOffThread(qsizetype bytes, std::function<void()> work);
// The thread decodeOffThread reads on.
QThreadPool& readerThread();
// "success", else "ok" when "success" is absent or null.
const Json* successEntry(const Json& map);
// The "error" text, else "message", else the fallback (untrimmed).
QString errorOrMessage(const Json& map, const QString& fallback);

// The text cut to the length a failure keeps (kKeptFailureLength), with "…" where it was cut, every
// held secret redacted before the cut: a failure built from a reply body may carry a whole HTML
// page or megabytes of output.
QString readableFailureText(const QString& text);

// Throws the failure with the message; the token (and anything that looks like a credential)
// is removed from the text first, since replies sometimes echo what was sent, and the rest is
// cut to a readable length.
[[noreturn]] void fail(const QString& message, const QString& token = {});

// Trimmed token, or throws AppError(missingText) before any request.
QString requireToken(const QString& token,
                     const QString& missingText = QStringLiteral("Missing token."));

enum class SuccessTest {
    SuccessOrOk, // boolish of "success", else "ok"
    SuccessOnly, // boolish of "success" alone
    Strict,      // "ok" or "success" is the JSON value true
    None,        // every accepted reply of the right shape succeeds
};

// The standard call and its variants. Fields left as they are give the standard call.
struct Call {
    QString file;
    QString label;   // "Account profile": "... returned non-JSON: ", "... failed."
    QString context; // "account-profile": "Unexpected account-profile JSON shape."
    QueryParams query = {};
    std::optional<Json> body = {}; // POST when set, GET otherwise
    std::chrono::milliseconds timeout = std::chrono::seconds(25);
    bool stripBearer = false;
    bool tokenInQuery = false;
    Bearer queryBearer = Bearer::Strip; // the "token" query field's form
    bool publicCall = false;            // no token check, only "Accept"
    QString missingTokenText = QStringLiteral("Missing token.");
    bool lenient = false;
    bool lenientWithBody = true; // lenient failure text carries ": " and the body
    bool accept2xx = false;
    SuccessTest success = SuccessTest::SuccessOrOk;
    QString failureText = {}; // label + " failed." when empty
};
QCoro::Task<Json> call(Call endpoint, QString token = {});
// What the standard call makes of the reply to `endpoint`, read as decodeReply reads it: the
// reply's map, or the failure `endpoint` describes, with the token `t` kept out of its text.
Json readCallReply(const Call& endpoint, const HttpResponse& reply, ReplyJson read,
                   const QString& t);
QCoro::Task<HttpResponse> send(const HttpRequest& request);

// Test seam: time-outs of every call are multiplied by this factor (1 in the program).
void setTimeoutScaleForTest(double factor);
std::chrono::milliseconds scaled(std::chrono::milliseconds timeout);

} // namespace Api
