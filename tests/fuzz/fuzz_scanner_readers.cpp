// The scanner area's readers of the scanner service's replies and of what it keeps in the
// preference file: calls, channels, the queue and its fallbacks, reply decoding, saved presets,
// a call kept in a draft, and the backend's answers to a listener report and the incidents the
// attach sheet offers.
#include "fuzz_support.h"
#include "platform/http.h"
#include "scanner/media_prefs.h"
#include "scanner/scanner_api.h"
#include "scanner/scanner_attachment.h"
#include "scanner/scanner_models.h"

#include <stdexcept>

namespace {
void readAll(const Json& object)
{
    const auto call = ScannerCall::fromJson(object);
    (void)call.resolvedChannelName();
    (void)scannerAttachmentPayload(call);
    const auto channel = ScannerChannel::fromJson(object);
    (void)channel.resolvedDisplayName();
    (void)channel.resolvedServiceGroup();
    (void)ScannerQueueMeta::fromJson(object);
    (void)ScannerQueueState::fromJson(object);
    (void)ScannerMainChannelFallback::fromJson(object);
    (void)scannerAttachmentFromDraft(object);
    (void)MediaAttachIncident::fromJson(object);
    try {
        (void)ScannerPreset::fromJson(object).toJson();
    } catch (const std::invalid_argument&) {
        // The reader's own refusal of a preset whose channels are not a list.
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureFuzzApp();
    if (size == 0) {
        return 0;
    }
    HttpResponse reply;
    reply.status = data[0] % 2 == 0 ? 200 : 500;
    reply.headers = {
        {"Content-Type", data[0] % 4 < 2 ? "application/json" : "text/html; charset=ISO-8859-1"}};
    reply.body = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        readAll(ScannerApi::decodeResponse(reply));
    } catch (const std::exception&) {
        // A reply the service's client refuses is told as its error's text.
    }
    const QString text = fuzzText(data + 1, size - 1);
    (void)ScannerText::parseScannerTimestamp(text);
    (void)encodeSavedPresets(decodeSavedPresets(text));
    (void)ScannerListenerAnswer::fromText(text);
    readEveryRecord(text, readAll);
    return 0;
}
