// A reply body as the client decodes it: charset by Content-Type, then JSON found best-effort
// behind warnings or HTML, then the failure text shown to the user; the standard call's reading
// of it under each of its success tests; and the sign-in's, the current user's, the user
// administration's, the feed's list, an incident's record and an update's answer read from it.
#include "backend/api.h"
#include "backend/api_admin.h"
#include "backend/incident_replies.h"
#include "fuzz_support.h"
#include "platform/errors.h"
#include "platform/http.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    static const std::array<QByteArray, 6> contentTypes = {
        "application/json",
        "application/json; charset=utf-8",
        "text/html; charset=ISO-8859-1",
        "text/plain; charset=us-ascii",
        "text/html",
        "application/octet-stream; charset=bogus",
    };
    if (size == 0) {
        return 0;
    }
    HttpResponse reply;
    reply.status = 200 + data[0] % 4 * 100;
    reply.headers = {{"Content-Type", contentTypes[data[0] % contentTypes.size()]}};
    reply.body = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QString text;
    try {
        text = reply.text();
    } catch (const TransportError&) {
        text = QString::fromLatin1(reply.body);
    }
    const auto decoded = Api::decodeBestEffortJson(text);
    (void)Api::msgFrom(decoded, reply, text);
    // Each reader fails with the reply's own failure text; any other end is a fault.
    const QString token = QStringLiteral("t0k3n");
    QString body;
    try {
        body = Api::bodyText(reply);
    } catch (const AppError&) {
        return 0; // the standard call fails with the decoder's text before reading anything
    }
    for (const bool lenient : {false, true}) {
        const Api::ReplyJson read{body, lenient ? Api::decodeBestEffortJson(body)
                                                : JsonRead::parse(body)};
        for (const auto test : {Api::SuccessTest::SuccessOrOk, Api::SuccessTest::SuccessOnly,
                                Api::SuccessTest::Strict, Api::SuccessTest::None}) {
            Api::Call endpoint{.file = QStringLiteral("x.php"),
                               .label = QStringLiteral("Fuzz"),
                               .context = QStringLiteral("fuzz"),
                               .lenient = lenient,
                               .lenientWithBody = !lenient,
                               .accept2xx = lenient,
                               .success = test};
            try {
                (void)Api::readCallReply(endpoint, reply, read, token);
            } catch (const AppError&) {
            }
        }
    }
    try {
        (void)Api::readLoginReply(reply, QStringLiteral("pa55word"));
    } catch (const AppError&) {
    }
    try {
        (void)Api::readCurrentUserReply(reply, token);
    } catch (const AppError&) {
    }
    try {
        const auto read = Api::readAdminReply(reply, QStringLiteral("Admin list"), token);
        try {
            (void)Api::adminUserRows(read, token);
        } catch (const AppError&) {
        }
        Api::requireAdminSuccess(read, {"error", "message", "php_error"},
                                 QStringLiteral("Unexpected save user response."),
                                 QStringLiteral("Save user failed."), token);
    } catch (const AppError&) {
    }
    try {
        (void)IncidentReplies::recentItems(reply, token);
    } catch (const AppError&) {
    }
    try {
        (void)IncidentReplies::incidentRecord(reply);
    } catch (const AppError&) {
    }
    try {
        ZelIncident sent;
        sent.id = 7;
        (void)IncidentReplies::updateResult(reply, sent, token);
    } catch (const AppError&) {
    }
    return 0;
}
