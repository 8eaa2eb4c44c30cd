#pragma once

// The scanner screen's players.
#include "audio_playback/audio_player.h"

#include <memory>

// A player from the host's audio plug-in; where the host registered none (a null factory), or
// it gave none, one whose every play fails with a message saying audio is unavailable.
std::unique_ptr<AudioPlayer> makeScannerPlayer(AudioPlayerFactory* factory);
