// The plug-ins' registration functions as their libraries export them, recording the order in
// which the host calls them.
#include "audio_playback/audio_playback_plugin.h"
#include "engine/windows/engine_windows.h"
#include "file_selection/file_selection_plugin.h"
#include "geolocation/geolocation_plugin.h"
#include "url_launcher/url_launcher_plugin.h"

#include <cstdio>
#include <string>

namespace {
void record(const char* plugin, nelvo::PluginRegistrar& registrar)
{
    char path[MAX_PATH] = {};
    if (GetEnvironmentVariableA("NELVO_STANDIN_LOG", path, sizeof path) == 0) {
        return;
    }
    if (FILE* file = std::fopen(path, "ab")) {
        std::fprintf(file, "plugin %s with %s\n", plugin, registrar.key().c_str());
        std::fclose(file);
    }
}
} // namespace

// Like the three functions below, it only leaves its line in the log; nothing is registered and
// the registrar is not kept.
void registerAudioPlaybackPlugin(nelvo::PluginRegistrar& registrar)
{
    record("audio_playback", registrar);
}

void registerFileSelectionPlugin(nelvo::PluginRegistrar& registrar)
{
    record("file_selection", registrar);
}

void registerGeolocationPlugin(nelvo::PluginRegistrar& registrar)
{
    record("geolocation", registrar);
}

void registerUrlLauncherPlugin(nelvo::PluginRegistrar& registrar)
{
    record("url_launcher", registrar);
}
