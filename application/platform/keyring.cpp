#include "platform/keyring.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <functional>
#include <memory>
#include <qt6keychain/keychain.h>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <QDBusConnection>
#define NELVO_KEYRING_OVER_SESSION_BUS 1
#endif

namespace {

struct Pending {
    QSemaphore done;
    Keyring::Result result;
};

QMutex g_threadLock;
QThread* g_thread = nullptr;

void stopThread()
{
    QMutexLocker lock(&g_threadLock);
    if (g_thread) {
        g_thread->quit();
        // A job that never answers keeps its thread busy; the process is ending anyway.
        if (g_thread->wait(1000)) {
            delete g_thread;
        }
        g_thread = nullptr;
    }
}

QThread* keyringThread()
{
    QMutexLocker lock(&g_threadLock);
    if (!g_thread) {
        g_thread = new QThread;
        g_thread->setObjectName(QStringLiteral("keyring"));
        g_thread->start();
        qAddPostRoutine(stopThread);
    }
    return g_thread;
}

Keyring::Result run(const std::function<QKeychain::Job*()>& makeJob,
                    std::chrono::milliseconds deadline)
{
    if (!QCoreApplication::instance()) {
        return {Keyring::Status::Unavailable, {}, QStringLiteral("no application object")};
    }
    auto pending = std::make_shared<Pending>();
    auto* context = new QObject;
    context->moveToThread(keyringThread());
    QMetaObject::invokeMethod(
        context,
        [pending, makeJob, context] {
#ifdef NELVO_KEYRING_OVER_SESSION_BUS
            // Every keyring the library speaks to here answers over the session bus. Without a
            // bus there is no keyring, and loading the keyring's client library only to learn
            // that would hold up every start of a desktop that has none.
            if (!QDBusConnection::sessionBus().isConnected()) {
                pending->result = {
                    Keyring::Status::Unavailable, {}, QStringLiteral("no session bus")};
                pending->done.release();
                context->deleteLater();
                return;
            }
#endif
            auto* job = makeJob();
            job->setParent(context);
            job->setAutoDelete(false);
            QObject::connect(
                job, &QKeychain::Job::finished, context, [pending, context](QKeychain::Job* j) {
                    auto& r = pending->result;
                    switch (j->error()) {
                    case QKeychain::NoError:
                        r.status = Keyring::Status::Done;
                        if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(j)) {
                            r.data = reader->binaryData();
                        }
                        break;
                    case QKeychain::EntryNotFound:
                        r.status = Keyring::Status::Missing;
                        break;
                    default:
                        r.status = Keyring::Status::Unavailable;
                        r.detail = j->errorString();
                        break;
                    }
                    pending->done.release();
                    context->deleteLater();
                });
            job->start();
        },
        Qt::QueuedConnection);
    if (!pending->done.tryAcquire(1, static_cast<int>(deadline.count()))) {
        return {
            Keyring::Status::Unavailable, {}, QStringLiteral("the keyring did not answer in time")};
    }
    return pending->result;
}

} // namespace

namespace Keyring {

Result read(const QString& service, const QString& entry, std::chrono::milliseconds deadline)
{
    return run(
        [service, entry]() -> QKeychain::Job* {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(entry);
            return job;
        },
        deadline);
}

Result write(const QString& service, const QString& entry, const QByteArray& data,
             std::chrono::milliseconds deadline)
{
    return run(
        [service, entry, data]() -> QKeychain::Job* {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(entry);
            job->setBinaryData(data);
            return job;
        },
        deadline);
}

} // namespace Keyring
