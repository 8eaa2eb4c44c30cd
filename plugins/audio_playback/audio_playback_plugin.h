/*
 * Declares the function that publishes the audio player factory to a registrar.
 */
#pragma once

#include "plugin_export.h"

inline constexpr const char* kAudioPlaybackPluginKey = "AudioPlaybackPlugin";

void registerAudioPlaybackPlugin(nelvo::PluginRegistrar& registrar);
