#pragma once

// What the fake servers of the tests read off a connection: one HTTP/1.1 request, byte for byte.
#include "platform/http.h"

#include <QByteArray>
#include <QString>

class QTcpSocket;

struct ReceivedRequest {
    QByteArray method;
    QString path;        // "/v2/login_mobile.php", without the query
    QByteArray rawQuery; // exactly as sent, without "?"
    HttpHeaders headers; // in the order sent
    QByteArray body;

    // The first header of that name, whatever its case; empty when none came.
    QByteArray header(const QByteArray& name) const;
};

// Reads the request at the front of the bytes a connection has brought so far: its request line,
// its headers, and a body as long as its Content-Length says (none without one). A whole request
// is taken out of `buffer` into `request`: true. Otherwise false, and the buffer is left to be
// read again when more has come; a first line that is not a request line closes the connection.
bool takeRequest(QTcpSocket* socket, QByteArray& buffer, ReceivedRequest& request);
