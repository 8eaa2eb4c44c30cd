#pragma once

// Helpers for the table-driven tests of backend operations: an operation is run by name and
// its result is summarised as text, so that one table holds requests and outcomes alike.
#include "support/await.h"
#include "support/fake_backend.h"

#include <QByteArrayList>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <functional>

using ApiOp = std::function<QCoro::Task<QString>()>;

// The authorisation and content headers of a recorded request, in the order sent:
// "Content-Type: ...|Accept: ...|Authorization: ...|X-Auth-Token: ...".
inline QByteArray apiHeaders(const RecordedRequest& r)
{
    QByteArrayList out;
    for (const auto& [k, v] : r.headers) {
        const auto lower = k.toLower();
        if (lower == "content-type" || lower == "accept" || lower == "authorization" || lower == "x-auth-token") {
            out << k + ": " + v;
        }
    }
    return out.join('|');
}

// The result text of an operation, or its failure's full text ("Exception: ...").
inline QString outcomeOf(const ApiOp& op)
{
    try {
        return awaitTask(op());
    } catch (const std::exception& e) {
        return fullText(e);
    }
}
