#pragma once

#include "scanner/scanner_models.h"

#include <optional>

// Which channel the user's hold and avoid actions act on: the call shown as playing, else the
// service's current call.
std::optional<qint64> scannerActionChannel(const std::optional<ScannerCall>& shown,
                                           const std::optional<ScannerQueueState>& queue);

// Whether a stop leaves live monitoring on: a tone latch in tones-only mode keeps listening.
bool scannerStopKeepsLive(const std::optional<ScannerQueueState>& queue);
