/*
 * Cuts one HTTP request off the front of a growing byte buffer. takeRequest() parses into a local
 * value and changes the buffer and the caller's request only once headers and body are complete,
 * so a false return leaves both as they were. header() then searches the parsed list.
 */
#include "support/received_request.h"

#include <QTcpSocket>
#include <utility>

QByteArray ReceivedRequest::header(const QByteArray& name) const
{
    for (const auto& [k, v] : headers) {
        if (k.compare(name, Qt::CaseInsensitive) == 0) {
            return v;
        }
    }
    return {};
}

bool takeRequest(QTcpSocket* socket, QByteArray& buffer, ReceivedRequest& request)
{
    const auto headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        return false;
    }
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() removes.
    const auto lines = buffer.left(headerEnd).split('\n');
    const auto requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2) {
        socket->disconnectFromHost();
        return false;
    }
    ReceivedRequest read;
    read.method = requestLine[0];
    const auto target = requestLine[1];
    const auto q = target.indexOf('?');
    read.path = QString::fromUtf8(q < 0 ? target : target.left(q));
    read.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const auto line = lines[i].trimmed();
        const auto colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const auto name = line.left(colon).trimmed();
        const auto value = line.mid(colon + 1).trimmed();
        read.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            contentLength = value.toLongLong();
        }
    }
    const auto bodyStart = headerEnd + 4;
    // With headerEnd at 60 the body starts at 64; a length of 10 needs 74 bytes, and bytes beyond
    // those stay buffered for the next call.
    if (buffer.size() - bodyStart < contentLength) {
        return false; // the rest of the body is on its way
    }
    read.body = buffer.mid(bodyStart, contentLength);
    buffer.remove(0, bodyStart + contentLength);
    request = std::move(read);
    return true;
}
