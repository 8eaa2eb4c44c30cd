#pragma once

#include "backend/json_read.h"
#include "scanner/scanner_models.h"

#include <QCoroTask>
#include <QString>

class MediaHost;

// One incident of the attach sheet, read from the backend's raw incident object.
struct MediaAttachIncident {
    qint64 incidentId = 0; // 0: shown, but cannot be chosen
    QString title;
    QString details;
    QString meta; // NIC, city, county and time, the empty ones left out

    static MediaAttachIncident fromJson(const Json& object);
};

// "Attach Audio": the incidents of the last day; choosing one attaches the call to it,
// "Generate New Incident" opens the submit screen with the call.
namespace MediaAttachSheet {
QCoro::Task<void> run(MediaHost* page, ScannerCall call);
} // namespace MediaAttachSheet
