#pragma once

#include "audio_playback/audio_player.h"

// The entry of the audio playback implementation library (Qt Multimedia behind it), which the
// plug-in loads on the first player asked for. The caller owns the returned factory.
using CreateAudioPlayerFactory = AudioPlayerFactory* (*)();
inline constexpr const char* kCreateAudioPlayerFactorySymbol = "nelvo_create_audio_player_factory";
