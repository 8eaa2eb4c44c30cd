// A reply body as the client decodes it: charset by Content-Type, then JSON found best-effort
// behind warnings or HTML, then the failure text shown to the user.
#include "backend/api.h"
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
    return 0;
}
