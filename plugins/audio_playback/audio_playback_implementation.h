#pragma once

#include "audio_playback/audio_player.h"

// The entry of the audio playback implementation library (Qt Multimedia behind it), which the
// plug-in loads on the first player asked for. The caller owns the returned factory.
using CreateAudioPlayerFactory = AudioPlayerFactory* (*)();
inline constexpr const char* kCreateAudioPlayerFactorySymbol = "nelvo_create_audio_player_factory";

// Starts the media framework (and the decoders and sound output a player needs) on the calling
// thread, which need not be the UI thread, so that players made afterwards come at once.
using WarmAudioBackend = void (*)();
inline constexpr const char* kWarmAudioBackendSymbol = "nelvo_warm_audio_backend";
