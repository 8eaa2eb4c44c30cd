#pragma once

// Small pieces the engine's files share; not for use outside the engine.
#include "audio_playback/audio_player.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace ScannerEngineParts {

inline const QString kNeedsUser = QStringLiteral("Scanner requires a signed-in user.");
inline const QString kTonesOnly = QStringLiteral("tones_only");

inline bool sameId(const std::optional<qint64>& a, qint64 b)
{
    return a && *a == b;
}

inline std::function<bool(const AudioPlayer&)> inState(AudioPlayer::State state)
{
    return [state](const AudioPlayer& p) { return p.state() == state; };
}

// A play request is taken once the player holds the new source; starting to sound is what the
// start-up watchdog looks after.
inline std::function<bool(const AudioPlayer&)> holds(const QUrl& url)
{
    return [url](const AudioPlayer& p) { return p.source() == url; };
}

} // namespace ScannerEngineParts
