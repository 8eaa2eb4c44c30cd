/*
 * Offers start-up a step to await that completes without work.
 */
#include "backend/device_capabilities.h"

QCoro::Task<void> DeviceCapabilities::initialize()
{
    co_return;
}
