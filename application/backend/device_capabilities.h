#pragma once

#include <QCoroTask>

// Start-up hook for device-specific capabilities; nothing to set up on the desktop.
class DeviceCapabilities {
public:
    static QCoro::Task<void> initialize();
};
