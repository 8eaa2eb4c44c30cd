#include "platform/detached.h"

#include "platform/errors.h"

namespace Detached {

QCoro::Task<> logged(QCoro::Task<> task, QByteArray tag)
{
    // Nothing may escape: nobody may be awaiting this coroutine.
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qWarning("%s", qUtf8Printable(failureLine(tag.constData(), e)));
    }
}

QString failureLine(const char* tag, const std::exception& error)
{
    // fullText() leaves out every secret the program holds.
    return QString::fromUtf8(tag).trimmed() + u' ' + fullText(error);
}

void run(QCoro::Task<> task, const char* tag)
{
    // Dropping the returned task detaches the coroutine; it frees itself when it ends.
    (void)logged(std::move(task), QByteArray(tag));
}

} // namespace Detached
