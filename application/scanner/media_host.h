#pragma once

// What the scanner screen's panels and sheets ask of the page that holds them. They depend on
// this, not on the page: the page (media.h) builds the panels, and a panel that knew the page
// would make the two need each other.
#include "scanner/media_state.h"
#include "scanner/scanner_engine.h"
#include "ui/screen.h"

#include <QCoroTask>
#include <functional>

struct AppServices;

class MediaHost : public Screen {
    Q_OBJECT
public:
    using Screen::Screen;

    virtual ScannerEngine& engine() const = 0;
    virtual MediaState& state() = 0;
    // The program's services the page was given, for the sheets it opens.
    virtual const AppServices& services() const = 0;

    virtual void setSection(ScannerSection section) = 0;
    virtual void setCounty(const QString& county) = 0;
    virtual void toggleShowAll() = 0;
    virtual void setRecentFilter(RecentFilter filter) = 0;
    virtual void setRecentSearch(const QString& text) = 0;
    virtual void playRecent(const ScannerCall& call) = 0;
    // Opens the attach sheet for the call.
    virtual void attachCall(const ScannerCall& call) = 0;
    // Sends the monitoring requests one at a time as one user action; true when all went.
    virtual QCoro::Task<bool> sendMonitorRequests(QList<MonitorRequest> requests) = 0;
    virtual void savePreset(const QString& name) = 0;
    virtual void applyPreset(const ScannerPreset& preset) = 0;
    virtual void deletePreset(const ScannerPreset& preset) = 0;
    virtual void showChannelDownReporter() = 0;
    virtual void showError(const QString& text) = 0;
    // Runs one of the engine's actions as screen work.
    virtual void run(std::function<QCoro::Task<void>()> action, const char* tag) = 0;
};
