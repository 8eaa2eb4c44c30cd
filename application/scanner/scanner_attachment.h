#pragma once

#include "backend/json_read.h"
#include "scanner/scanner_models.h"

#include <QString>
#include <optional>

// The keys that carry a chosen scanner call in an incident submission or a draft, to be merged
// into that payload. Without a call: nothing, or with explicitRemoval the three keys that clear
// a call stored earlier (a draft saved without a call). The address is the resolved one when
// given, else the call's own audio address.
Json scannerAttachmentPayload(const std::optional<ScannerCall>& call,
                              const std::optional<QString>& resolvedAudioUrl = std::nullopt,
                              bool explicitRemoval = false);

// The call chosen in a stored draft, read back from the keys written above; none when the draft
// holds neither an address nor a call id.
std::optional<ScannerCall> scannerAttachmentFromDraft(const Json& draft);
