#include "incidents/incident_platform.h"

#include "platform/web_audio.h"

namespace {
std::shared_ptr<AudioPlayerFactory>& audioFactory()
{
    static std::shared_ptr<AudioPlayerFactory> factory;
    return factory;
}
std::shared_ptr<FilePicker>& picker()
{
    static std::shared_ptr<FilePicker> instance;
    return instance;
}
} // namespace

namespace IncidentPlatform {
void setAudioPlayerFactory(std::shared_ptr<AudioPlayerFactory> factory)
{
    // Every player of the program comes from here and plays addresses servers gave.
    audioFactory() = webAudioOnly(std::move(factory));
}
AudioPlayerFactory* audioPlayerFactory()
{
    return audioFactory().get();
}
void setFilePicker(std::shared_ptr<FilePicker> instance)
{
    picker() = std::move(instance);
}
FilePicker* filePicker()
{
    return picker().get();
}
} // namespace IncidentPlatform
