// Account, sign-up, preference and change-log endpoints, and the public greeting reads
// (welcome content, important notices, promotion slot).
#include "backend/api_account.h"

#include "backend/account_replies.h"
#include "backend/api_support.h"
#include "backend/promo_slot.h"
#include "platform/errors.h"

using namespace JsonRead;
using namespace Api::Support;

namespace {
// Reads give up after 20 seconds, sooner than the 25 that publicPost allows.
// setTimeoutScaleForTest can stretch or shrink call time-outs under test.
const std::chrono::seconds kPublicReadTimeout(20);

// Builds the POST for callers that hold no token yet, so neither the address nor the headers carry
// one. The status and the body's shape are left to the caller, since these endpoints skip the
// standard call.
HttpRequest publicPost(const QString& file, const Json& body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = Api::u(file);
    request.headers = {{"Content-Type", "application/json; charset=utf-8"},
                       {"Accept", "application/json"}};
    request.body = dump(body).toUtf8();
    request.timeout = std::chrono::seconds(25);
    return request;
}

// Leaves the method at HttpRequest's default and sends no token. The query ends up in the address:
// limit 25 for changelog_list.php gives "changelog_list.php?limit=25".
HttpRequest publicGet(const QString& file, const QueryParams& query = {})
{
    HttpRequest request;
    request.url = Api::u(file, query);
    request.headers = {{"Accept", "application/json"}};
    request.timeout = kPublicReadTimeout;
    return request;
}

// One sign-up attempt at one endpoint. A reply that echoes the request must not show the
// password it was sent.
QCoro::Task<void> registerAt(QString file, Json body, QString password)
{
    const auto request = publicPost(file, body);
    const auto reply = co_await Api::send(request);
    const auto text = Api::bodyText(reply);
    const auto decoded = parse(text);
    // The wording matters: registerPublicUser passes it to looksLikeMissingEndpoint, which looks
    // for "non-json". Since this test precedes the status test, a 404 or 502 with an unparsable
    // page also ends here and still leads to the second endpoint.
    if (!decoded) {
        throw AppError(QStringLiteral("Register returned non-JSON."));
    }
    // Only 200 is accepted, not other 2xx codes. The password takes the place of fail()'s token
    // argument, so it is removed from a message that echoes the request.
    if (reply.status != 200) {
        Api::fail(statusFailureText(*decoded, reply, QStringLiteral("Registration failed.")),
                  password);
    }
    if (!decoded->is_object()) {
        throw AppError(QStringLiteral("Unexpected register response."));
    }
    if (!strictSuccess(*decoded)) {
        Api::fail(Api::errorOrMessage(*decoded, QStringLiteral("Registration failed.")), password);
    }
}

// A failure that suggests the first sign-up endpoint is missing or its server unreachable.
bool looksLikeMissingEndpoint(const QString& failureText)
{
    // The words below are lower case, so the text must be too. "Register returned non-JSON."
    // becomes "register returned non-json." and matches "non-json".
    const auto lower = failureText.toLower();
    for (const auto& word : {QStringLiteral("404"), QStringLiteral("not found"),
                             QStringLiteral("no such"), QStringLiteral("non-json"),
                             QStringLiteral("502"), QStringLiteral("503"), QStringLiteral("504")}) {
        // A substring match anywhere in the message is enough. Rewording a failure in registerAt
        // can therefore change whether the second endpoint is tried.
        if (lower.contains(word)) {
            return true;
        }
    }
    return false;
}
} // namespace

// ---- account, sign-up and preferences ----

QCoro::Task<void> Api::registerPublicUser(QString email, std::optional<QString> pagerEmail,
                                          QString password, QString fullName, QString userName)
{
    // One trimmed name goes out under both "username" and "login", so the two cannot differ.
    const auto name = trim(userName);
    Json body = Json::object();
    body["username"] = name.toStdString();
    body["login"] = name.toStdString();
    body["realname"] = trim(fullName).toStdString();
    body["email"] = trim(email).toStdString();
    // The password is sent exactly as typed, unlike the trimmed fields around it. Trimming it
    // would register a different password from the one the user entered.
    body["password"] = password.toStdString();
    // A missing address and a blank one are treated alike: the "pageremail" key is left out rather
    // than sent empty.
    const auto pager = pagerEmail ? trim(*pagerEmail) : QString();
    if (!pager.isEmpty()) {
        body["pageremail"] = pager.toStdString();
    }

    // The failure is carried out of the handler because C++ forbids co_await inside a catch block.
    // The second attempt has to be made after it.
    std::exception_ptr firstFailure;
    QString firstText;
    try {
        co_await registerAt(QStringLiteral("register_user.php"), body, password);
        // Success ends the operation here; without this return the same account would be posted to
        // the second endpoint as well.
        co_return;
    } catch (const std::exception& e) {
        // Keeps the exception object itself, so the rethrow below gives the caller the original
        // type and not just its text.
        firstFailure = std::current_exception();
        firstText = fullText(e);
    }
    // A real refusal, such as a user name already taken, is reported as it came. Only a failure
    // that looks like a missing or unreachable endpoint goes on to the second one.
    if (!looksLikeMissingEndpoint(firstText)) {
        std::rethrow_exception(firstFailure);
    }
    // Sends the same body, which the first attempt received by value. If this attempt fails too,
    // its failure is the one the caller sees and the first is dropped.
    co_await registerAt(QStringLiteral("auth_register.php"), body, password);
}

QCoro::Task<std::optional<QString>> Api::requestPasswordReset(QString emailOrLogin)
{
    // The user may type an address or a login, so the same trimmed value is sent under three keys
    // without deciding here which it is.
    const auto value = trim(emailOrLogin).toStdString();
    Json body = Json::object();
    body["email"] = value;
    body["identifier"] = value;
    body["login"] = value;
    const auto request = publicPost(QStringLiteral("password_reset_request.php"), body);
    const auto reply = co_await send(request);
    const auto text = bodyText(reply);
    const auto decoded = decodeBestEffortJson(text);
    if (!decoded) {
        throw AppError(QStringLiteral("Password reset request returned non-JSON."));
    }
    if (reply.status != 200) {
        fail(statusFailureText(*decoded, reply, QStringLiteral("Password reset request failed.")));
    }
    // A 200 whose JSON is not an object, such as [] or true, counts as accepted without a
    // confirmation text. This differs from registerAt, which refuses such a reply.
    if (!decoded->is_object()) {
        co_return std::nullopt;
    }
    if (strictSuccess(*decoded)) {
        co_return textForm(firstOf(*decoded, {"message", "status"}));
    }
    // fail() does not return, so the coroutine never runs off its end without a value.
    fail(errorOrMessage(*decoded, QStringLiteral("Password reset request failed.")));
}

QCoro::Task<Json> Api::accountPasswordChange(QString confirmPassword, QString currentPassword,
                                             QString newPassword, QString token)
{
    // The token and both passwords are checked before a request is built, so a blank field costs
    // no round trip. Trimming serves only these blank tests.
    const auto t = requireToken(token);
    if (trim(currentPassword).isEmpty()) {
        throw AppError(QStringLiteral("Missing current password."));
    }
    if (trim(newPassword).isEmpty()) {
        throw AppError(QStringLiteral("Missing new password."));
    }
    // All three exactly as typed: the backend compares the confirmation with the new password,
    // so trimming only one of them would refuse a password with blanks at either end.
    Json body = Json::object();
    body["current_password"] = currentPassword.toStdString();
    body["new_password"] = newPassword.toStdString();
    body["confirm_password"] = confirmPassword.toStdString();
    // Designated initialisers must follow the order in which Call declares its fields. Those not
    // named keep their defaults: 25 seconds, the token in the headers only, and success read from
    // "success" or "ok". Setting the body is what makes this a POST.
    Call endpoint{.file = QStringLiteral("account_password_change.php"),
                  .label = QStringLiteral("Password change"),
                  .context = QStringLiteral("password-change"),
                  .body = std::move(body)};
    co_return co_await call(std::move(endpoint), t);
}

QCoro::Task<Json> Api::accountProfileGet(QString token)
{
    // Without a body the call goes out as a GET. The token is passed on as received, because the
    // standard call checks it itself.
    Call endpoint{.file = QStringLiteral("account_profile_get.php"),
                  .label = QStringLiteral("Account profile"),
                  .context = QStringLiteral("account-profile")};
    co_return co_await call(std::move(endpoint), token);
}

QCoro::Task<Json> Api::accountProfileSet(Json profile, QString token)
{
    const auto t = requireToken(token);
    // Refuses null, arrays and {} before sending, so a save always names at least one field.
    if (!profile.is_object() || profile.empty()) {
        throw AppError(QStringLiteral("Missing payload."));
    }
    Call endpoint{.file = QStringLiteral("account_profile_set.php"),
                  .label = QStringLiteral("Account profile save"),
                  .context = QStringLiteral("account-profile-save"),
                  .body = std::move(profile)};
    // The reply is held in a variable rather than returned at once, so that keepProfileFields runs
    // on it before the caller receives it.
    Json reply = co_await call(std::move(endpoint), t);
    AccountReplies::keepProfileFields(reply);
    co_return reply;
}

QCoro::Task<Json> Api::prefsDeliveryGet(QString token)
{
    Call endpoint{.file = QStringLiteral("prefs_delivery_get.php"),
                  .label = QStringLiteral("Delivery prefs"),
                  .context = QStringLiteral("delivery-prefs")};
    co_return co_await call(std::move(endpoint), token);
}

QCoro::Task<Json> Api::prefsDeliverySet(Json prefs, QString token)
{
    // The preferences are sent as given, with no shape test here. Even an empty object makes this
    // a POST, because the body is then set.
    Call endpoint{.file = QStringLiteral("prefs_delivery_set.php"),
                  .label = QStringLiteral("Delivery prefs save"),
                  .context = QStringLiteral("delivery-prefs-save"),
                  .body = std::move(prefs)};
    co_return co_await call(std::move(endpoint), token);
}

QCoro::Task<Json> Api::prefsDepartmentsGet(QString token)
{
    Call endpoint{.file = QStringLiteral("prefs_departments_get.php"),
                  .label = QStringLiteral("Department prefs"),
                  .context = QStringLiteral("prefs-departments-get")};
    co_return co_await call(std::move(endpoint), token);
}

QCoro::Task<Json> Api::prefsDepartmentsSet(QList<std::pair<QString, QStringList>> countyDepartments,
                                           QString token)
{
    // Builds, for example, {"county_departments": {"A": ["1", "2"]}}. Starting from object() makes
    // an empty selection go out as {} rather than null.
    Json counties = Json::object();
    for (const auto& [county, codes] : countyDepartments) {
        // A county without codes is sent as [], since a default-constructed Json would be null.
        Json list = Json::array();
        for (const auto& code : codes) {
            list.push_back(code.toStdString());
        }
        // Assignment by key: if a county occurs twice in the list, its later codes replace the
        // earlier ones.
        counties[county.toStdString()] = std::move(list);
    }
    Json body = Json::object();
    body["county_departments"] = std::move(counties);
    Call endpoint{.file = QStringLiteral("prefs_departments_set.php"),
                  .label = QStringLiteral("Department prefs save"),
                  .context = QStringLiteral("prefs-departments-set"),
                  .body = std::move(body)};
    co_return co_await call(std::move(endpoint), token);
}

QCoro::Task<Json> Api::prefsIncidentTypesGet(QString token)
{
    Call endpoint{.file = QStringLiteral("prefs_incident_types_get.php"),
                  .label = QStringLiteral("Incident type prefs"),
                  .context = QStringLiteral("prefs-incident-types-get")};
    co_return co_await call(std::move(endpoint), token);
}

QCoro::Task<Json> Api::prefsIncidentTypesSet(QList<qint64> incidentTypeIds, QString token)
{
    // Ids go out as JSON numbers, for example {"incident_type_ids": [3, 7]}. An empty list is sent
    // as [], which tells the server that nothing is selected.
    Json ids = Json::array();
    for (const auto id : incidentTypeIds) {
        ids.push_back(id);
    }
    Json body = Json::object();
    body["incident_type_ids"] = std::move(ids);
    Call endpoint{.file = QStringLiteral("prefs_incident_types_set.php"),
                  .label = QStringLiteral("Incident type prefs save"),
                  .context = QStringLiteral("prefs-incident-types-set"),
                  .body = std::move(body)};
    co_return co_await call(std::move(endpoint), token);
}

QCoro::Task<QList<Json>> Api::fetchChangelog()
{
    const auto request = publicGet(QStringLiteral("changelog_list.php"),
                                   {{QStringLiteral("limit"), QStringLiteral("25")}});
    const auto reply = co_await send(request);
    const auto text = bodyText(reply);
    const auto decoded = decodeBestEffortJson(text);
    // Any 2xx is accepted, and the status is judged before the JSON. A successful reply without
    // JSON is therefore not refused here: changelogEntries receives the empty optional and decides
    // what it means.
    if (reply.status < 200 || reply.status > 299) {
        fail(msgFrom(decoded, reply, text));
    }
    co_return AccountReplies::changelogEntries(decoded);
}

// ---- welcome content, notices and promotion ----

QCoro::Task<WelcomeContent> Api::getWelcomeContent()
{
    const auto request = publicGet(QStringLiteral("welcome_content.php"));
    const auto reply = co_await send(request);
    const auto text = bodyText(reply);
    const auto decoded = parse(text);
    // Tested before the status because statusFailureText needs a decoded value. A 503 with an HTML
    // page is thus reported as non-JSON, not by its status.
    if (!decoded) {
        throw AppError(QStringLiteral("Welcome content returned non-JSON."));
    }
    if (reply.status != 200) {
        fail(statusFailureText(*decoded, reply, QStringLiteral("Failed to load welcome content.")));
    }
    if (!decoded->is_object()) {
        throw AppError(QStringLiteral("Unexpected welcome content response."));
    }
    co_return WelcomeContent::fromJson(*decoded);
}

QCoro::Task<QList<ImportantNotice>> Api::getImportantNoticesList()
{
    const auto request = publicGet(QStringLiteral("important_notices_list.php"));
    const auto reply = co_await send(request);
    const auto text = bodyText(reply);
    const auto decoded = parse(text);
    if (!decoded) {
        throw AppError(QStringLiteral("Important notices returned non-JSON."));
    }
    if (reply.status != 200) {
        fail(statusFailureText(*decoded, reply, QStringLiteral("Failed to load notices.")));
    }
    // The decoded value is handed over whatever its JSON type; unlike getWelcomeContent, there is
    // no object test before it.
    co_return ImportantNotice::listFromReply(*decoded);
}

QCoro::Task<Json> Api::fetchAdBanner(QString placement)
{
    // Anything but "splash" becomes "login", so the server only sees these two: " Splash " gives
    // "splash", while "footer" or an empty text gives "login".
    const auto asked = trim(placement).toLower() == QStringLiteral("splash")
                           ? QStringLiteral("splash")
                           : QStringLiteral("login");
    const auto request =
        publicGet(QStringLiteral("ad_banner.php"), {{QStringLiteral("placement"), asked}});
    const auto reply = co_await send(request);
    const auto text = bodyText(reply);
    const auto decoded = decodeBestEffortJson(text);
    if (!decoded) {
        throw AppError(QStringLiteral("Ad banner returned non-JSON."));
    }
    if (reply.status < 200 || reply.status > 299) {
        fail(msgFrom(decoded, reply, text));
    }
    const auto map = asMap(decoded, QStringLiteral("ad banner"));
    // The placement asked for goes in along with the reply. An empty result means that no banner
    // could be made of it, which is a failure here and not "no banner".
    auto slot = PromoSlot::bannerOfReply(map, asked);
    if (!slot) {
        throw AppError(QStringLiteral("Invalid ad banner response."));
    }
    co_return std::move(*slot);
}
