#pragma once

#include "backend/json_read.h"
#include "scanner/scanner_models.h"

#include <QCoroTask>
#include <QString>

class MediaHost;

// "Attach Audio": the incidents of the last day; choosing one attaches the call to it,
// "Generate New Incident" opens the submit screen with the call.
namespace MediaAttachSheet {
QCoro::Task<void> run(MediaHost* page, ScannerCall call);
} // namespace MediaAttachSheet
