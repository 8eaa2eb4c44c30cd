#include "platform/keyring.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <qt6keychain/keychain.h>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QPointer>
#define NELVO_KEYRING_OVER_SESSION_BUS 1
#endif

namespace {

struct Pending {
    QSemaphore done;
    Keyring::Result result;
    // True on the keyring's thread while a prompt of the keyring's own is open.
    std::atomic<bool> prompting{false};
    // Set by the caller when it stops waiting: nothing is stored for it afterwards.
    std::atomic<bool> abandoned{false};
    // The keyring's prompt was cancelled or went unanswered.
    std::atomic<bool> declined{false};
    // Used on the keyring's thread only: ends the open prompt, set while one is open.
    std::function<void()> dismiss;
};

// What the keyring's thread does once the keyring is ready for the job, or with why it is not.
using Then = std::function<void(std::optional<QString> failure)>;

QMutex g_threadLock;
QThread* g_thread = nullptr;
// Lives on the keyring's thread for as long as it runs: what a caller that stopped waiting
// leaves to be done there is posted to it.
QObject* g_anchor = nullptr;

void stopThread()
{
    QMutexLocker lock(&g_threadLock);
    if (g_thread) {
        g_thread->quit();
        // A job that never answers keeps its thread busy; the process is ending anyway.
        if (g_thread->wait(1000)) {
            delete g_anchor;
            delete g_thread;
        }
        g_anchor = nullptr;
        g_thread = nullptr;
    }
}

QThread* keyringThread()
{
    QMutexLocker lock(&g_threadLock);
    if (!g_thread) {
        g_thread = new QThread;
        g_thread->setObjectName(QStringLiteral("keyring"));
        g_anchor = new QObject;
        g_anchor->moveToThread(g_thread);
        g_thread->start();
        qAddPostRoutine(stopThread);
    }
    return g_thread;
}

QObject* keyringAnchor()
{
    keyringThread();
    QMutexLocker lock(&g_threadLock);
    return g_anchor;
}

} // namespace

#ifdef NELVO_KEYRING_OVER_SESSION_BUS
namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");

// Receives a prompt's answer; the bus connects its signals to slots named as text only.
class PromptWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::function<void(bool dismissed)> completed;

public Q_SLOTS:
    // Typed as the signal is ("bv"): a slot of another signature is never called.
    void onCompleted(bool dismissed, const QDBusVariant& result)
    {
        Q_UNUSED(result);
        if (completed) {
            std::exchange(completed, nullptr)(dismissed);
        }
    }
};

// A connection of the keyring's thread's own. The process's session bus connection holds back
// every message it receives, the prompt's answer included, until the window's thread runs its
// event loop; a start that asks for the key before then would never hear the answer.
QDBusConnection keyringBus()
{
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                         QStringLiteral("nelvo-keyring"));
}

QDBusMessage secretsCall(const QString& path, const QString& interface, const QString& method)
{
    return QDBusMessage::createMethodCall(kSecrets, path, interface, method);
}

void callAsync(QObject* context, const QDBusMessage& call,
               std::function<void(const QDBusMessage&)> then)
{
    auto* watcher = new QDBusPendingCallWatcher(keyringBus().asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, then = std::move(then)] {
                         watcher->deleteLater();
                         then(watcher->reply());
                     });
}

QString objectPathIn(const QDBusMessage& reply, int index)
{
    const QVariantList arguments = reply.arguments();
    if (reply.type() != QDBusMessage::ReplyMessage || arguments.size() <= index) {
        return {};
    }
    return qdbus_cast<QDBusObjectPath>(arguments.at(index)).path();
}

QString failureOf(const QDBusMessage& reply, const QString& what)
{
    return reply.type() == QDBusMessage::ErrorMessage
               ? what + QStringLiteral(": ") + reply.errorMessage()
               : what;
}

// Shows the keyring's prompt at `path` (none when "/") and waits for its answer; `then` gets a
// failure when the user cancelled it or it could not be shown, or when the caller stopped
// waiting and the prompt was dismissed.
void answerPrompt(QObject* context, const QString& path, const std::shared_ptr<Pending>& pending,
                  const Then& then)
{
    if (path.isEmpty() || path == u"/") {
        then(std::nullopt);
        return;
    }
    if (pending->abandoned) {
        keyringBus().call(secretsCall(path, kPromptInterface, QStringLiteral("Dismiss")),
                          QDBus::NoBlock);
        then(QStringLiteral("the caller stopped waiting"));
        return;
    }
    auto* watch = new PromptWatch(context);
    const char* slot = SLOT(onCompleted(bool, QDBusVariant));
    keyringBus().connect(kSecrets, path, kPromptInterface, QStringLiteral("Completed"), watch,
                         slot);
    const auto finish = [pending, path, watch, slot, then](std::optional<QString> failure) {
        pending->prompting = false;
        pending->dismiss = nullptr;
        watch->completed = nullptr;
        keyringBus().disconnect(kSecrets, path, kPromptInterface, QStringLiteral("Completed"),
                                watch, slot);
        watch->deleteLater();
        then(std::move(failure));
    };
    watch->completed = [pending, finish](bool dismissed) {
        pending->declined = pending->declined || dismissed;
        finish(dismissed ? std::optional(QStringLiteral("the keyring's prompt was cancelled"))
                         : std::nullopt);
    };
    pending->dismiss = [pending, path, finish] {
        pending->declined = true;
        keyringBus().call(secretsCall(path, kPromptInterface, QStringLiteral("Dismiss")),
                          QDBus::NoBlock);
        finish(QStringLiteral("nobody answered the keyring's prompt in time"));
    };
    pending->prompting = true;
    QDBusMessage show = secretsCall(path, kPromptInterface, QStringLiteral("Prompt"));
    // No window of this program's to stand over: the keyring places the prompt itself.
    show << QString();
    callAsync(context, show, [watch = QPointer<PromptWatch>(watch), finish](const QDBusMessage& r) {
        if (r.type() == QDBusMessage::ErrorMessage && watch && watch->completed) {
            finish(failureOf(r, QStringLiteral("the keyring could not show its prompt")));
        }
    });
}

// Readies the Secret Service's default keyring for the library's job, so that a prompt it needs
// is opened here: for a write, the keyring is made when there is none; a locked one is unlocked.
// A desktop without the Secret Service goes straight on: the library speaks to what it has.
// So does KDE's, where the library keeps to the desktop's wallet and asks through it.
void readyDefaultKeyring(QObject* context, bool writing, const std::shared_ptr<Pending>& pending,
                         const Then& then)
{
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(u"KDE", Qt::CaseInsensitive)) {
        then(std::nullopt);
        return;
    }
    QDBusMessage readAlias =
        secretsCall(kSecretsPath, kServiceInterface, QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    callAsync(context, readAlias, [=](const QDBusMessage& reply) {
        const QString collection = objectPathIn(reply, 0);
        if (collection.isEmpty()) {
            then(std::nullopt);
            return;
        }
        if (collection == u"/") {
            if (!writing) {
                // Nothing can be found in a keyring that does not exist; no need to make it.
                then(std::nullopt);
                return;
            }
            QDBusMessage create =
                secretsCall(kSecretsPath, kServiceInterface, QStringLiteral("CreateCollection"));
            create << QVariantMap{{QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                                   QStringLiteral("Default keyring")}}
                   << QStringLiteral("default");
            callAsync(context, create, [=](const QDBusMessage& made) {
                if (objectPathIn(made, 1).isEmpty()) {
                    then(failureOf(made, QStringLiteral("the keyring could not be made")));
                    return;
                }
                answerPrompt(context, objectPathIn(made, 1), pending, then);
            });
            return;
        }
        QDBusMessage locked = secretsCall(
            collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        callAsync(context, locked, [=](const QDBusMessage& state) {
            const QVariantList arguments = state.arguments();
            const bool isLocked = state.type() == QDBusMessage::ReplyMessage &&
                                  !arguments.isEmpty() &&
                                  qdbus_cast<QDBusVariant>(arguments.first()).variant().toBool();
            if (!isLocked) {
                then(std::nullopt);
                return;
            }
            QDBusMessage unlock =
                secretsCall(kSecretsPath, kServiceInterface, QStringLiteral("Unlock"));
            unlock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(collection)});
            callAsync(context, unlock, [=](const QDBusMessage& unlocked) {
                if (unlocked.type() != QDBusMessage::ReplyMessage) {
                    then(failureOf(unlocked, QStringLiteral("the keyring could not be unlocked")));
                    return;
                }
                answerPrompt(context, objectPathIn(unlocked, 1), pending, then);
            });
        });
    });
}

} // namespace
#endif

namespace {

void startJob(QObject* context, const std::function<QKeychain::Job*()>& makeJob,
              const std::shared_ptr<Pending>& pending)
{
    auto* job = makeJob();
    job->setParent(context);
    job->setAutoDelete(false);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [pending, context](QKeychain::Job* j) {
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
}

Keyring::Result run(const std::function<QKeychain::Job*()>& makeJob, bool writing,
                    std::chrono::milliseconds deadline, std::chrono::milliseconds promptDeadline)
{
    if (!QCoreApplication::instance()) {
        return {Keyring::Status::Unavailable, {}, QStringLiteral("no application object")};
    }
    auto pending = std::make_shared<Pending>();
    auto* context = new QObject;
    context->moveToThread(keyringThread());
    QMetaObject::invokeMethod(
        context,
        [pending, makeJob, context, writing] {
            const Then then = [pending, makeJob, context](std::optional<QString> failure) {
                if (pending->abandoned) {
                    // The caller went on without the keyring: what it would have stored here
                    // would not be the key it uses.
                    context->deleteLater();
                } else if (failure) {
                    pending->result = {Keyring::Status::Unavailable, {}, *failure};
                    pending->done.release();
                    context->deleteLater();
                } else {
                    startJob(context, makeJob, pending);
                }
            };
#ifdef NELVO_KEYRING_OVER_SESSION_BUS
            // Every keyring the library speaks to here answers over the session bus. Without a
            // bus there is no keyring, and loading the keyring's client library only to learn
            // that would hold up every start of a desktop that has none.
            if (!QDBusConnection::sessionBus().isConnected()) {
                then(QStringLiteral("no session bus"));
                return;
            }
            readyDefaultKeyring(context, writing, pending, then);
#else
            Q_UNUSED(writing);
            then(std::nullopt);
#endif
        },
        Qt::QueuedConnection);
    const auto answered = [&pending] {
        Keyring::Result result = pending->result;
        result.declined = result.status == Keyring::Status::Unavailable && pending->declined;
        return result;
    };
    if (pending->done.tryAcquire(1, static_cast<int>(deadline.count()))) {
        return answered();
    }
    // The keyring asks its user: the answer takes a person's time.
    if (pending->prompting &&
        pending->done.tryAcquire(1, static_cast<int>(promptDeadline.count()))) {
        return answered();
    }
    const bool prompted = pending->prompting;
    pending->abandoned = true;
    QMetaObject::invokeMethod(
        keyringAnchor(),
        [pending] {
            // Taken out first: ending the prompt clears what it was called through.
            if (const auto dismiss = std::exchange(pending->dismiss, nullptr)) {
                dismiss();
            }
        },
        Qt::QueuedConnection);
    return {Keyring::Status::Unavailable,
            {},
            prompted ? QStringLiteral("nobody answered the keyring's prompt in time")
                     : QStringLiteral("the keyring did not answer in time"),
            prompted};
}

} // namespace

namespace Keyring {

Result read(const QString& service, const QString& entry, std::chrono::milliseconds deadline,
            std::chrono::milliseconds promptDeadline)
{
    return run(
        [service, entry]() -> QKeychain::Job* {
            auto* job = new QKeychain::ReadPasswordJob(service);
            job->setKey(entry);
            return job;
        },
        false, deadline, promptDeadline);
}

Result write(const QString& service, const QString& entry, const QByteArray& data,
             std::chrono::milliseconds deadline, std::chrono::milliseconds promptDeadline)
{
    return run(
        [service, entry, data]() -> QKeychain::Job* {
            auto* job = new QKeychain::WritePasswordJob(service);
            job->setKey(entry);
            job->setBinaryData(data);
            return job;
        },
        true, deadline, promptDeadline);
}

} // namespace Keyring

#ifdef NELVO_KEYRING_OVER_SESSION_BUS
#include "keyring.moc"
#endif
