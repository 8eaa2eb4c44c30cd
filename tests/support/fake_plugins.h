#pragma once

// Fakes of every platform plug-in, registered with an engine the same way the host registers
// the real ones, so that application tests script what the platform answers.
#include "file_selection/file_picker.h"
#include "geolocation/geolocator.h"
#include "support/fake_players.h"
#include "url_launcher/url_launcher.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <vector>

namespace nelvo {
class Engine;
}

// Records every address and answers what the test set. Apply no scheme rule of its own: a
// test sees exactly what reached the platform.
class FakeUrlLauncher final : public UrlLauncher {
public:
    bool canLaunch(const QUrl& url) override;
    bool launch(const QUrl& url) override;

    bool canLaunchAnswer = true;
    bool launchAnswer = true;
    QList<QUrl> checked;
    QList<QUrl> launched;
};

// Hands out ScriptedPlayers, each answering at once until the test scripts otherwise, and keeps
// a view of each (null once the owner dropped it).
class FakeAudioPlayerFactory final : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> createPlayer() override;
    ScriptedPlayer* player(int index) const;
    int createdCount() const { return int(m_players.size()); }

private:
    struct Made {
        ScriptedPlayer* player; // read only while its log says it lives
        std::shared_ptr<ScriptedPlayer::Log> log;
    };
    std::vector<Made> m_players;
};

// Answers are delivered on the event loop, as a real source would.
class FakeGeolocator final : public Geolocator {
public:
    bool isLocationServiceEnabled() override { return servicesEnabled; }
    LocationPermission checkPermission() override { return permission; }
    void requestPermission(std::function<void(LocationPermission)> done) override;
    void getCurrentPosition(
        std::function<void(std::optional<GeoPosition>, const QString&)> done) override;

    bool servicesEnabled = true;
    LocationPermission permission = LocationPermission::whileInUse;
    // What a request turns the permission into.
    LocationPermission permissionAfterRequest = LocationPermission::whileInUse;
    std::optional<GeoPosition> position = GeoPosition{};
    QString positionError = QStringLiteral("No position available.");
    // A position source that takes its time: requests wait until answerHeld().
    bool holdPosition = false;
    void answerHeld();
    int permissionRequests = 0;
    int positionRequests = 0;

private:
    QList<std::function<void()>> m_held;
};

class FakeFilePicker final : public FilePicker {
public:
    void pickImageFile(std::function<void(std::optional<QString>)> done) override;

    // Nothing means the user cancelled.
    std::optional<QString> answer;
    int requests = 0;
};

struct FakePlugins {
    std::shared_ptr<FakeUrlLauncher> urlLauncher = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakeAudioPlayerFactory> audio = std::make_shared<FakeAudioPlayerFactory>();
    std::shared_ptr<FakeGeolocator> geolocator = std::make_shared<FakeGeolocator>();
    std::shared_ptr<FakeFilePicker> filePicker = std::make_shared<FakeFilePicker>();

    // Publishes every fake under the same plug-in keys the host uses.
    void registerWith(nelvo::Engine& engine) const;
};
