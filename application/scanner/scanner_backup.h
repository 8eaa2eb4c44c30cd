#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// A backup stream's address as the user may play it: trimmed, parsed, with a scheme; none
// otherwise.
std::optional<QUrl> scannerBackupStreamUrl(const std::optional<QString>& streamUrl);
// HLS for a playlist path (".m3u8" in any case), MP3 otherwise; the query plays no part.
QString scannerBackupMimeType(const QUrl& url);

// One listener report: what the user hears on one of the two players.
struct ScannerListenerReport {
    QString sessionBase;
    QString kind; // "direct" or "fallback"
    qint64 channelId = 0;
    qint64 callId = 0;
    bool playing = false;
    bool backupSelected = false;
    qint64 ackCommandId = 0;

    // The JSON body, members in the order the backend reads them.
    QByteArray body() const;
};
