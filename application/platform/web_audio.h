#pragma once

#include "audio_playback/audio_player.h"

#include <memory>

// Players that play only web addresses (Http::isWebAddress): every address a player is given
// comes from a server, and a file:, qrc: or data: one must not make the media framework read
// this computer's files. Any other address fails as a broken source does, through the error
// callback, on a later turn of the event loop; nothing reaches the inner player but a stop.
std::shared_ptr<AudioPlayerFactory> webAudioOnly(std::shared_ptr<AudioPlayerFactory> inner);
