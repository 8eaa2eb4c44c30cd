#pragma once

#include "backend/app_session.h"
#include "backend/json_read.h"
#include "platform/errors.h"
#include "platform/redact.h"

#include <QCoroTask>
#include <QDebug>

// What the submit controller's source files share: the session token as held, error texts
// without it, and work started without being awaited.
namespace SubmitDetached {

inline QString sessionToken()
{
    const auto& t = AppSession::I().token();
    return t ? JsonRead::trim(*t) : QString();
}

inline QString withoutSecrets(const QString& text)
{
    const auto token = sessionToken();
    return redactSecrets(text, token.isEmpty() ? QStringList{} : QStringList{token});
}

// Work the controller starts and does not await: ends quietly, with a log line on failure.
inline QCoro::Task<> runDetached(QCoro::Task<> task, const char* tag)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning("%s %s", tag, qUtf8Printable(withoutSecrets(fullText(e))));
    }
}

inline void detach(QCoro::Task<> task, const char* tag)
{
    (void)runDetached(std::move(task), tag);
}

} // namespace SubmitDetached
