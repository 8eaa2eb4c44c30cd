/*
 * Holds the rules for dispatch audio that need no widgets: which calls can be offered, how a call
 * is described and searched, and how suggestions are read from JSON and ranked. The functions
 * share no state. parseSuggestions() passes each object to fromJson(), drops those it refuses and
 * sorts the rest.
 */
#include "submit/submit_audio_rules.h"

#include "scanner/scanner_api.h"

#include <algorithm>
#include <cmath>

using namespace JsonRead;

namespace {
QString orEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}
} // namespace

QString SubmitAudio::meta(const ScannerCall& call)
{
    QStringList parts;
    // Blank parts are left out, so no separator stands alone: a call with only talkgroup 1201
    // reads "TG 1201".
    const auto add = [&parts](const QString& text) {
        if (!trim(text).isEmpty()) {
            parts.append(trim(text));
        }
    };
    add(orEmpty(call.resolvedCountyName()));
    add(orEmpty(call.startedAt));
    if (!trim(orEmpty(call.talkgroupId)).isEmpty()) {
        add(QStringLiteral("TG ") + trim(*call.talkgroupId));
    }
    const auto alias = trim(orEmpty(call.radioAlias));
    // The alias stands in for the radio's number when there is one; both appear under the same
    // label.
    const auto radio = alias.isEmpty() ? trim(orEmpty(call.radioId)) : alias;
    if (!radio.isEmpty()) {
        add(QStringLiteral("Radio ID: ") + radio);
    }
    return parts.isEmpty() ? QStringLiteral("Recent dispatch audio")
                           : parts.join(QStringLiteral(" • "));
}

bool SubmitAudio::matchesSearch(const ScannerCall& call, const QString& search)
{
    const auto needle = trim(search).toLower();
    if (needle.isEmpty()) {
        return true;
    }
    const QStringList hay{call.resolvedChannelName(),
                          orEmpty(call.secondaryChannelLabel()),
                          orEmpty(call.resolvedCountyName()),
                          orEmpty(call.talkgroupId),
                          orEmpty(call.radioAlias),
                          orEmpty(call.radioId),
                          orEmpty(call.summary)};
    // The fields are searched as one text, so a search may run across neighbours: "1201 engine"
    // finds talkgroup 1201 with the alias "Engine 4".
    return hay.join(u' ').toLower().contains(needle);
}

bool SubmitAudio::hasUsableAudio(const ScannerCall& call)
{
    return ScannerApi::resolveAudioUri(call.audioUrl).has_value();
}

QList<ScannerCall> SubmitAudio::usable(const QList<ScannerCall>& calls)
{
    QList<ScannerCall> out;
    for (const auto& c : calls) {
        if (hasUsableAudio(c)) {
            out.append(c);
        }
    }
    return out;
}

std::optional<SubmitAudio::SubmitAudioSuggestion>
SubmitAudio::SubmitAudioSuggestion::fromJson(const Json& o)
{
    SubmitAudioSuggestion s;
    // A missing or unreadable id becomes 0 and does not cost the suggestion its place.
    s.callId = parseIntText(trim(textOrEmpty(member(o, "call_id")))).value_or(0);
    s.audioUrl = trimmedText(member(o, "audio_url"));
    s.shareUrl = trimmedText(member(o, "share_url"));
    s.label = trimmedText(member(o, "label"));
    s.startedAt = trimmedText(member(o, "started_at"));
    s.countyName = trimmedText(member(o, "county_name"));
    s.channelName = trimmedText(member(o, "channel_name"));
    s.summary = trimmedText(member(o, "summary"));
    // A missing or null score stays unset, but one that cannot be read refuses the whole
    // suggestion: "0.8" is taken, "high" is not.
    if (const auto* score = member(o, "score"); score && !score->is_null()) {
        if (score->is_number()) {
            s.score = score->get<double>();
        } else {
            bool ok = false;
            const double v = trim(textOrEmpty(score)).toDouble(&ok);
            if (!ok || !std::isfinite(v)) {
                return std::nullopt;
            }
            s.score = v;
        }
    }
    s.confidence = trimmedText(member(o, "confidence"));
    if (const auto* reasons = member(o, "reasons"); reasons && reasons->is_array()) {
        for (const auto& r : *reasons) {
            const auto t = r.is_null() ? QString() : trim(textOrEmpty(&r));
            if (!t.isEmpty()) {
                s.reasons.append(t);
            }
        }
    }
    return s;
}

QString SubmitAudio::SubmitAudioSuggestion::displayTitle() const
{
    // With id 42 and no label the title is "Scanner clip #42".
    return trim(label).isEmpty() ? QStringLiteral("Scanner clip #%1").arg(callId) : label;
}

QString SubmitAudio::SubmitAudioSuggestion::displaySubtitle() const
{
    QStringList parts;
    for (const auto& p : {countyName, channelName, startedAt}) {
        if (!trim(p).isEmpty()) {
            parts.append(p);
        }
    }
    return parts.join(QStringLiteral(" • "));
}

QString SubmitAudio::SubmitAudioSuggestion::openUrlString() const
{
    return trim(shareUrl).isEmpty() ? audioUrl : shareUrl;
}

QList<SubmitAudio::SubmitAudioSuggestion> SubmitAudio::parseSuggestions(const Json& value)
{
    QList<SubmitAudioSuggestion> out;
    if (!value.is_array()) {
        return out;
    }
    for (const auto& item : value) {
        if (!item.is_object()) {
            continue;
        }
        if (auto s = SubmitAudioSuggestion::fromJson(item)) {
            out.append(std::move(*s));
        }
    }
    // Highest score first, an unset one counting as 0, so 0.4, none and 0.9 become 0.9, 0.4, none.
    // Equal scores go by title regardless of case, and equal titles keep the order they came in.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        const double sa = a.score.value_or(0);
        const double sb = b.score.value_or(0);
        if (sa != sb) {
            return sa > sb;
        }
        return a.displayTitle().toLower() < b.displayTitle().toLower();
    });
    return out;
}
