#pragma once

#include "audio_playback/audio_player.h"
#include "file_selection/file_picker.h"

#include <memory>

// The platform plug-ins the incident screens use besides the link opener. The application entry
// hands over what the host registered; tests hand over fakes. Without a registration the screens
// report that the feature is unavailable.
namespace IncidentPlatform {
void setAudioPlayerFactory(std::shared_ptr<AudioPlayerFactory> factory);
AudioPlayerFactory* audioPlayerFactory();
void setFilePicker(std::shared_ptr<FilePicker> picker);
FilePicker* filePicker();
} // namespace IncidentPlatform
