// Backup streams on the second player, and the listener report to the main backend.
#include "scanner/scanner_backup.h"

#include "platform/detached.h"
#include "platform/errors.h"
#include "scanner/scanner_engine.h"

#include <nlohmann/json.hpp>

namespace {
const QString kBackupUnavailable = QStringLiteral("The backup stream is not available.");
// A prefix: the text of the failure is appended to it.
const QString kBackupFailed = QStringLiteral("Backup audio failed to start: ");
// The backend knows this client by the name and session prefix of the mobile client.
const char* const kClientName = "Nelvo Android";
} // namespace

// Strict parsing rejects a malformed address instead of repairing it. The scheme needs its own
// test, since a relative "radio/live.mp3" is a valid QUrl too.
std::optional<QUrl> scannerBackupStreamUrl(const std::optional<QString>& streamUrl)
{
    const auto text = streamUrl.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QString scannerBackupMimeType(const QUrl& url)
{
    // path() leaves the query out: "/live.M3U8?x=1" is a playlist, while "/play?f=a.m3u8" has the
    // path "/play" and counts as MP3.
    return url.path().toLower().endsWith(QStringLiteral(".m3u8"))
               ? QStringLiteral("application/vnd.apple.mpegurl")
               : QStringLiteral("audio/mpeg");
}

// ordered_json keeps the order of insertion, where the plain json type would sort the keys, so the
// order of these lines is the order sent.
QByteArray ScannerListenerReport::body() const
{
    nlohmann::ordered_json out;
    // The kind keeps the two players' sessions apart: base "android-5000" gives
    // "android-5000-direct" and "android-5000-fallback".
    out["session_id"] = (sessionBase + QLatin1Char('-') + kind).toStdString();
    out["kind"] = kind.toStdString();
    out["channel_id"] = channelId;
    out["call_id"] = callId;
    out["playing"] = playing;
    out["backup_selected"] = backupSelected;
    out["supports_return"] = true;
    out["ack_command_id"] = ackCommandId;
    out["client"] = kClientName;
    return QByteArray::fromStdString(out.dump());
}

// Pauses or resumes when the row's stream is the selected one; otherwise stops the backup player
// and starts the row's stream there. Failures end up in errorText and are not thrown to the
// caller.
QCoro::Task<void> ScannerEngine::toggleMainChannelFallback(ScannerMainChannelFallback row)
{
    if (m_disposed) {
        co_return;
    }
    const auto url = scannerBackupStreamUrl(row.streamUrl);
    if (!row.active || !url) {
        m_s.errorText = kBackupUnavailable;
        update();
        co_return;
    }
    // Taken before the first wait and tested after the waits, because disposing the engine resumes
    // whoever waits for a player, and its state must then be left alone.
    const auto alive = this->alive();
    if (m_s.activeFallbackChannelId && *m_s.activeFallbackChannelId == row.channelId) {
        // Its stream is the one loaded: pause or go on. The flag follows the player's reports.
        std::optional<QString> failure;
        try {
            co_await pauseOrResume(Role::fallback, m_s.fallbackPlaying);
        } catch (const std::exception& e) {
            failure = displayText(e);
        }
        if (failure && alive) {
            // Shown as a failed start is, so that the row's button does not seem dead.
            m_s.errorText = *failure;
            update();
        }
        co_return;
    }
    std::optional<QString> failure;
    try {
        co_await stopPlayer(Role::fallback);
        if (!alive) {
            co_return;
        }
        const auto address = *url;
        const auto mime = scannerBackupMimeType(address);
        // playerCommand runs the second function, then waits until the first one holds, that is,
        // until the player has this address as its source. A player error or a missed deadline is
        // thrown and caught below.
        auto step = playerCommand(
            Role::fallback, [address](const AudioPlayer& p) { return p.source() == address; },
            [address, mime](AudioPlayer& p) { p.play(address, mime); });
        co_await std::move(step);
    } catch (const std::exception& e) {
        failure = displayText(e);
    }
    if (!alive) {
        co_return;
    }
    // The row becomes the active one only after the player took its stream. On failure both fields
    // are cleared, as the previous stream was to be stopped before the attempt.
    if (failure) {
        m_s.activeFallbackChannelId.reset();
        m_s.fallbackPlaying = false;
        m_s.errorText = kBackupFailed + *failure;
    } else {
        m_s.activeFallbackChannelId = row.channelId;
        m_s.fallbackPlaying = true;
        m_s.errorText.reset();
    }
    update();
}

// Does nothing when no backup is selected or playing. The state is cleared after the player has
// stopped, so if stopPlayer throws, both fields stay as they were.
QCoro::Task<void> ScannerEngine::stopMainChannelFallback()
{
    if (m_disposed || (!m_s.activeFallbackChannelId && !m_s.fallbackPlaying)) {
        co_return;
    }
    const auto alive = this->alive();
    co_await stopPlayer(Role::fallback);
    if (!alive) {
        co_return;
    }
    m_s.activeFallbackChannelId.reset();
    m_s.fallbackPlaying = false;
    update();
}

// Sends one report per player, the live one first, and acts on each answer before the next report
// is built. The in-flight flag keeps a timer tick from starting a second round while one is
// waiting.
QCoro::Task<void> ScannerEngine::reportListenerPlayback()
{
    if (m_disposed || m_s.listenerReportInFlight) {
        co_return;
    }
    const auto token = userToken();
    if (token.isEmpty()) {
        co_return;
    }
    const auto alive = this->alive();
    m_s.listenerReportInFlight = true;
    try {
        for (const bool direct : {true, false}) {
            // A call on its way to being heard is stopped too when listening is refused.
            const auto live = liveAudio();
            // Noted before the request, as the state can change while the reply is awaited. It is
            // wider than the reported playing flag: a loading call is sent as not playing but is
            // still stopped on refusal.
            const bool wasPlaying = direct ? live == LiveAudio::playing ||
                                                 live == LiveAudio::loading ||
                                                 live == LiveAudio::retrying
                                           : m_s.fallbackPlaying;
            ScannerListenerReport report;
            report.sessionBase = m_s.listenerSessionBase;
            report.kind = direct ? QStringLiteral("direct") : QStringLiteral("fallback");
            if (direct) {
                // Zero stands for no channel and no call. Only the backup report below sets
                // ackCommandId; the live one sends its default 0.
                report.channelId = m_s.currentCall ? m_s.currentCall->channelId.value_or(0) : 0;
                report.callId = m_s.loadedCallId().value_or(0);
                report.playing = m_s.playing;
            } else {
                report.channelId = m_s.activeFallbackChannelId.value_or(0);
                report.playing = m_s.fallbackPlaying;
                report.backupSelected = m_s.activeFallbackChannelId.has_value();
                report.ackCommandId = m_s.ackCommandId;
            }
            const auto reply = co_await m_service.sendListenerReport(report.body(), token);
            if (!alive) {
                break;
            }
            // A status other than 200 skips only this player's answer, whereas an exception ends
            // the whole round.
            if (reply.status != 200) {
                continue;
            }
            const auto answer = ScannerListenerAnswer::fromText(reply.text());
            if (!answer) {
                throw AppError(QStringLiteral("The listener report's reply is no JSON object."));
            }
            // The backup is stopped before live playback is taken up again. The command's number
            // is stored last, so the next round's backup report acknowledges it only after it was
            // carried out. A command without a number is carried out too, but the throw leaves the
            // old acknowledgement in place.
            if (!direct && answer->returnToPrimary) {
                co_await stopMainChannelFallback();
                if (!alive) {
                    break;
                }
                moveTo(LivePlayback::asLive(m_s.live));
                update();
                syncAutoPlayback();
                if (!answer->commandId) {
                    throw AppError(QStringLiteral("The backup command has no number."));
                }
                m_s.ackCommandId = *answer->commandId;
            }
            // A refusal matters only for a player that was in use when the report was built.
            if (answer->refused && wasPlaying && alive) {
                if (direct) {
                    co_await stopPlayback();
                } else {
                    co_await stopMainChannelFallback();
                }
                if (!alive) {
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        // A failed report changes nothing; the next tick tries again.
        qWarning("%s", qUtf8Printable(Detached::failureLine("[scanner] listener report:", e)));
    }
    // Reached after success, failure and break alike. When the engine has closed, dispose has
    // already cleared the flag and it must not be touched here.
    if (alive) {
        m_s.listenerReportInFlight = false;
    }
}
