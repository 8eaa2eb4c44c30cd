#include "ui/screen_task.h"

#include "backend/app_session.h"
#include "platform/errors.h"
#include "platform/redact.h"

#include <QStringList>

namespace ScreenTask {

QString failureLine(const char* tag, const std::exception& error)
{
    QStringList secrets;
    if (const auto& token = AppSession::I().token()) {
        secrets.append(*token);
    }
    return QString::fromUtf8(tag) + u' ' + redactSecrets(fullText(error), secrets);
}

QCoro::Task<> runLogged(QCoro::Task<> task, QByteArray tag)
{
    // Nothing may escape: the caller does not await this coroutine.
    try {
        co_await std::move(task);
    } catch (const AppError& e) {
        qWarning("%s", qUtf8Printable(failureLine(tag.constData(), e)));
    } catch (const std::exception& e) {
        qWarning("%s", qUtf8Printable(failureLine(tag.constData(), e)));
    }
}

} // namespace ScreenTask

void launch(Screen* screen, QCoro::Task<> task, const char* tag)
{
    Q_UNUSED(screen);
    // Dropping the returned task detaches the coroutine; it frees itself when it ends.
    (void)ScreenTask::runLogged(std::move(task), QByteArray(tag));
}

BusyScope::BusyScope(QObject* owner, std::function<void(bool)> apply)
    : m_owner(owner), m_apply(std::move(apply))
{
    if (m_owner && m_apply) {
        m_apply(true);
    }
}

BusyScope::BusyScope(QObject* owner, bool& flag) : BusyScope(owner, [&flag](bool on) { flag = on; })
{
}

BusyScope::~BusyScope()
{
    if (m_owner && m_apply) {
        m_apply(false);
    }
}
