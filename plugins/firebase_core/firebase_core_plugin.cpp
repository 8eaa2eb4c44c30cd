#include "firebase_core/firebase_core_plugin.h"

void registerFirebaseCorePlugin(nelvo::PluginRegistrar& registrar)
{
    // Push messaging is not offered on the desktop, so there is nothing to publish.
    (void)registrar;
}
