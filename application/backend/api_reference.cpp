/*
 * Reads the lists the app offers for choosing (counties, departments, incident types), looks up a
 * county by ZIP, and loads and saves the quick dispatch buttons. The list reads and the ZIP lookup
 * go through referenceGet, which decodes a 200 body strictly; listIn then finds the array under
 * one of several accepted keys. The button calls build their own requests, because they treat a
 * 404 and a malformed body differently. Failures leave as exceptions, and the code after a fail
 * call relies on it not returning.
 */
#include "backend/api_reference.h"

#include "backend/api_support.h"
#include "platform/errors.h"
#include "platform/redact.h"

using namespace JsonRead;
using namespace Api::Support;
using namespace std::chrono_literals;

namespace {

// Reference lists surface a malformed body in the JSON decoder's own words.
Json parseOrThrow(const QString& text, const QString& token)
{
    const auto utf8 = text.toUtf8();
    try {
        // Strict on purpose of the result: a malformed body must end as an error, since an empty
        // list would look like a county or type list with nothing in it.
        return JsonRead::decode(utf8);
    } catch (const Json::exception& e) {
        // Redacted before the cut, as Api::fail does: a secret cut in half is not recognised.
        throw TransportError(Api::readableFailureText(redactSecrets(
            QStringLiteral("FormatException: ") + QString::fromUtf8(e.what()), {token})));
    }
}

// Callers fill this with designated initialisers, which must follow the field order here. A
// timeout left out would become 0 ms, so each caller sets one.
struct ReferenceGet {
    QString file;
    QueryParams query;
    HttpHeaders headers;
    std::chrono::milliseconds timeout;
    QString label; // "Counties": "Counties HTTP 500: <body>"
};

// A reference-list read: 404 and other statuses fail with their own texts; a 200 body is
// decoded strictly after trimming.
QCoro::Task<Json> referenceGet(ReferenceGet spec, QString token)
{
    // spec and token are parameters held by value in the coroutine's frame, so they are still
    // valid after the co_await below, when the failure texts need them.
    HttpRequest request;
    request.url = Api::u(spec.file, spec.query);
    request.headers = spec.headers;
    request.timeout = spec.timeout;
    const auto reply = co_await Api::send(request);
    // This text comes from the request's own file name and holds nothing from the reply, so no
    // token is handed over for redaction.
    if (reply.status == 404) {
        Api::fail(QStringLiteral("404 Not Found: ") + spec.file);
    }
    const auto body = Api::bodyText(reply);
    if (reply.status != 200) {
        // failOnErrorPage gets the first chance to fail; only if it returns is a message built
        // from the body. The token goes along with that message because a server may echo it.
        Api::failOnErrorPage(reply, body);
        Api::fail(spec.label + QStringLiteral(": ") +
                      Api::msgFrom(Api::decodeBestEffortJson(body), reply, body),
                  token);
    }
    co_return parseOrThrow(trim(body), token);
}

// The list itself, else the first of the keys that holds a list.
const Json* listIn(const Json& decoded, std::initializer_list<const char*> keys)
{
    // The result points into decoded, which must outlive its use. A bare array wins outright;
    // otherwise the key order is the priority, and a key holding something other than a list is
    // passed over: {"counties": null, "data": ["A"]} gives the list under "data".
    if (decoded.is_array()) {
        return &decoded;
    }
    for (const char* key : keys) {
        const auto* v = member(decoded, key);
        if (v && v->is_array()) {
            return v;
        }
    }
    return nullptr;
}

} // namespace

QList<Json> Api::extractQuickButtons(const std::optional<Json>& decoded)
{
    // An undecodable body and a body without a known list both end as no buttons; objectsOf turns
    // the null pointer from listIn into an empty list.
    if (!decoded) {
        return {};
    }
    const auto* list = listIn(*decoded, {"buttons", "items", "quick_buttons", "data"});
    return objectsOf(list);
}

QCoro::Task<QList<Json>> Api::fetchQuickDispatchButtons(QString token)
{
    const auto auth = tokenFields(token, Bearer::Strip);
    const auto& t = auth.header;
    if (t.isEmpty()) {
        co_return QList<Json>{};
    }
    HttpRequest request;
    request.url = u(QStringLiteral("quick_dispatch_get.php"), auth.withQuery());
    request.headers = auth.headers();
    request.timeout = 20s;
    const auto reply = co_await send(request);
    // Older backends have no server-side buttons: the local ones stand.
    if (reply.status == 404) {
        co_return QList<Json>{};
    }
    // Unlike the fetch's 404, any other status is a failure, so the caller can tell a server that
    // has no buttons from one that could not answer.
    const auto body = bodyText(reply);
    if (reply.status != 200) {
        failOnErrorPage(reply, body);
        fail(QStringLiteral("Quick buttons: ") + msgFrom(decodeBestEffortJson(body), reply, body),
             t);
    }
    // Best-effort decoding here means a 200 with an unusable body gives an empty list, where
    // referenceGet would throw.
    co_return extractQuickButtons(decodeBestEffortJson(body));
}

QCoro::Task<void> Api::saveQuickDispatchButtons(QList<Json> buttons, QString token)
{
    // Saving without a token fails before any request, whereas fetching without one quietly gives
    // an empty list.
    const auto auth = requireBareToken(token, QStringLiteral("Missing user token."));
    const auto& t = auth.header;
    Json list = Json::array();
    for (const auto& b : buttons) {
        list.push_back(b);
    }
    Json body = Json::object();
    // The same list is sent under two names, both of which extractQuickButtons accepts when
    // reading. An empty list is sent as two empty arrays.
    body["buttons"] = list;
    body["items"] = list;
    HttpRequest request;
    request.method = "POST";
    request.url = u(QStringLiteral("quick_dispatch_set.php"), auth.withQuery());
    request.headers = auth.headers();
    request.headers.append(
        std::pair<QByteArray, QByteArray>("Content-Type", "application/json; charset=utf-8"));
    // The replace handler puts a replacement character where a label holds invalid UTF-8; the
    // default handler would throw and the save would not be sent.
    request.body =
        QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    request.timeout = 20s;
    const auto reply = co_await send(request);
    // A 404 must fail here, although the fetch accepts it: the user would otherwise believe the
    // buttons were stored.
    if (reply.status == 404) {
        fail(QStringLiteral("Quick button save endpoint not installed."));
    }
    const auto text = bodyText(reply);
    if (reply.status != 200) {
        failOnErrorPage(reply, text);
        fail(QStringLiteral("Quick button save: ") +
                 msgFrom(decodeBestEffortJson(text), reply, text),
             t);
    }
    // Only an object is tested for success: {"ok": true} passes and {"success": 1} fails, since 1
    // is not the literal true. A 200 body that is not an object counts as saved.
    const auto decoded = decodeBestEffortJson(text);
    if (decoded && decoded->is_object()) {
        if (!strictSuccess(*decoded)) {
            fail(errorOrMessage(*decoded, QStringLiteral("Quick button save failed.")), t);
        }
    }
}

QCoro::Task<QStringList> Api::fetchCounties(std::optional<QString> token)
{
    // An absent token and a blank one both become empty text, and the request is still made: this
    // list does not require a token.
    const auto t = trim(token.value_or(QString()));
    ReferenceGet spec{.file = QStringLiteral("counties.php"),
                      .query = {},
                      .headers = tokenFields(t, Bearer::Keep).headers(),
                      .timeout = 20s,
                      .label = QStringLiteral("Counties")};
    const auto decoded = co_await referenceGet(std::move(spec), t);
    const Json* list = listIn(decoded, {"counties", "data"});
    if (!list) {
        // Covers the nested form {"data": {"counties": [...]}}, which the first search passes over
        // because "data" holds an object there.
        if (const auto* data = member(decoded, "data"); data && data->is_object()) {
            list = listIn(*data, {"counties"});
        }
    }
    // No list at all is a failure, while {"counties": []} is a valid answer with no counties.
    if (!list) {
        fail(QStringLiteral("Unexpected counties response shape."));
    }
    co_return stringList(list, true);
}

QCoro::Task<QList<Json>> Api::fetchDepartmentsForCounty(QString countyName)
{
    ReferenceGet spec{.file = QStringLiteral("departments.php"),
                      .query = {{QStringLiteral("county_name"), countyName}},
                      .headers = {},
                      .timeout = 25s,
                      .label = QStringLiteral("Departments")};
    // The request carries no token, so there is none to redact from a failure text.
    const auto decoded = co_await referenceGet(std::move(spec), QString());
    const auto* list = listIn(decoded, {"departments", "data"});
    if (!list) {
        fail(QStringLiteral("Unexpected departments response shape."));
    }
    co_return objectsOf(list);
}

QCoro::Task<QList<Json>> Api::fetchIncidentTypesRaw(std::optional<QString> token)
{
    const auto t = trim(token.value_or(QString()));
    ReferenceGet spec{.file = QStringLiteral("incident_types.php"),
                      .query = {},
                      .headers = tokenFields(t, Bearer::Keep).headers(),
                      .timeout = 20s,
                      .label = QStringLiteral("Incident types")};
    const auto decoded = co_await referenceGet(std::move(spec), t);
    const auto* list = listIn(decoded, {"types", "data"});
    if (!list) {
        fail(QStringLiteral("Unexpected incident-types response shape."));
    }
    co_return objectsOf(list);
}

QCoro::Task<QList<Json>> Api::fetchIncidentTypes(std::optional<QString> token)
{
    // A plain forward: both names give the same list and fail in the same way.
    co_return co_await fetchIncidentTypesRaw(std::move(token));
}

QCoro::Task<Json> Api::lookupCountyByZip(QString zip)
{
    // ZIP+4 and pasted text keep their first five characters; what they are is the server's call.
    auto z = trim(zip);
    // "12345-6789" becomes "12345" and "1234" fails below without a request. Only the length is
    // tested, so "ABCDE" is sent.
    if (z.size() >= 5) {
        z = z.left(5);
    }
    if (z.size() != 5) {
        fail(QStringLiteral("ZIP must be 5 digits."));
    }
    ReferenceGet spec{.file = QStringLiteral("lookup-county.php"),
                      .query = {{QStringLiteral("zip"), z}},
                      .headers = {},
                      .timeout = 20s,
                      .label = QStringLiteral("County lookup")};
    const auto decoded = co_await referenceGet(std::move(spec), QString());
    // The lookup answers with one record, so an array is refused here, unlike in the list reads.
    if (!decoded.is_object()) {
        fail(QStringLiteral("Unexpected county lookup response."));
    }
    // Both keys are set whatever the reply held, so callers can read them without testing for
    // presence; a value the server did not give is empty text.
    Json out = Json::object();
    out["county_name"] =
        trim(textOrEmpty(firstOf(decoded, {"county_name", "county"}))).toStdString();
    out["fips"] = trim(textOrEmpty(firstOf(decoded, {"fips", "county_fips"}))).toStdString();
    co_return out;
}
