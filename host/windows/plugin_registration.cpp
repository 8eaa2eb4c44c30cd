/*
 * Hands each plug-in's registration function the registrar that the engine keeps under that
 * plug-in's key; the engine must not be null, which EngineWindow::OnOpened checks before it calls
 * this.
 */
#include "plugin_registration.h"

#include "audio_playback/audio_playback_plugin.h"
#include "file_selection/file_selection_plugin.h"
#include "firebase_core/firebase_core_plugin.h"
#include "geolocation/geolocation_plugin.h"
#include "url_launcher/url_launcher_plugin.h"

void RegisterHostPlugins(nelvo::Engine* engine)
{
    registerAudioPlaybackPlugin(engine->registrarForPlugin(kAudioPlaybackPluginKey));
    registerFileSelectionPlugin(engine->registrarForPlugin(kFileSelectionPluginKey));
    registerFirebaseCorePlugin(engine->registrarForPlugin(kFirebaseCorePluginKey));
    registerGeolocationPlugin(engine->registrarForPlugin(kGeolocationPluginKey));
    registerUrlLauncherPlugin(engine->registrarForPlugin(kUrlLauncherPluginKey));
}
