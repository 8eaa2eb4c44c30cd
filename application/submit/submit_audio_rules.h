#pragma once

#include "backend/json_read.h"
#include "scanner/scanner_models.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The dispatch-audio facet without a window: the meta line and search of offered recordings,
// and the recordings a submission reply suggests.
namespace SubmitAudio {

// County, time, "TG " talkgroup, "Radio ID: " alias or id, joined with " • "; "Recent dispatch
// audio" when the call has none of them.
QString meta(const ScannerCall& call);
// Whether the call shows for a search text (trimmed, lower case; empty shows every call).
bool matchesSearch(const ScannerCall& call, const QString& search);
// Whether the scanner client makes a playable address of the call's audio.
bool hasUsableAudio(const ScannerCall& call);
// The recordings of a load that may be offered, in order.
QList<ScannerCall> usable(const QList<ScannerCall>& calls);

struct SubmitAudioSuggestion {
    qint64 callId = 0;
    QString audioUrl;
    QString shareUrl;
    QString label;
    QString startedAt;
    QString countyName;
    QString channelName;
    QString summary;
    std::optional<double> score;
    QString confidence;
    QStringList reasons;

    // None when the score is a text that is no number.
    static std::optional<SubmitAudioSuggestion> fromJson(const Json& object);
    QString displayTitle() const;
    QString displaySubtitle() const;
    QString openUrlString() const;
    // The star marks a suggestion scored 72 or more.
    bool starred() const { return score.value_or(0) >= 72; }
};

// The readable suggestions of a reply's "audio_suggestions" value, best score first, then by
// title ignoring case.
QList<SubmitAudioSuggestion> parseSuggestions(const Json& value);

} // namespace SubmitAudio
