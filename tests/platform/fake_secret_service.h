/*
 * Answers Secret Service calls inside the test process, from a script and a list of items held in
 * memory. The object lives on its own thread and is registered for a whole tree of paths, so each
 * call arrives in one dispatcher that picks its branch by interface and method name. Where a
 * person is needed, the caller gets a prompt path; running that prompt starts a timer, whose
 * answer updates the script, sends the Completed signal and stores an item that was waiting for
 * it. The test's thread reads the same state through accessors, with one mutex between the two.
 */
#pragma once

// A Secret Service (the desktop keyring's interface on the session bus) that the test scripts:
// whether a default keyring exists and whether it is locked, and what its user does with a
// prompt (chooses a password, cancels, or never answers), after how long. It records every
// call and which prompts are open, so that a test sees what a person at the desktop would: a
// prompt still on the screen. It answers on a thread of its own, as the keyring's own process
// does, while the code under test waits on the test's thread. Only "plain" sessions.
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>

// A secret as it travels on the bus: a structure of session path, parameters, value and content
// type, in that order.
struct FakeSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(FakeSecret)

inline QDBusArgument& operator<<(QDBusArgument& out, const FakeSecret& s)
{
    out.beginStructure();
    out << s.session << s.parameters << s.value << s.contentType;
    out.endStructure();
    return out;
}
// Reads the fields in the order the writer above puts them; the two must be changed together, or
// the structure no longer matches its signature.
inline const QDBusArgument& operator>>(const QDBusArgument& in, FakeSecret& s)
{
    in.beginStructure();
    in >> s.session >> s.parameters >> s.value >> s.contentType;
    in.endStructure();
    return in;
}

using FakeAttributes = QMap<QString, QString>;
using FakeSecrets = QMap<QDBusObjectPath, FakeSecret>;

// A virtual object, so that prompt and item paths made up while the test runs need no registration
// of their own: they all lie below root.
class FakeSecretService : public QDBusVirtualObject {
public:
    // With Never no timer is started, and the prompt stays open until the client dismisses it or
    // the test calls answerOpenPrompts().
    enum class Answer { Accept, Cancel, Never };

    // By default there is an unlocked keyring and a user who accepts at once. The service works on
    // its own copy and changes it: an accepted "create" prompt sets hasDefault, an accepted
    // "unlock" prompt clears locked.
    struct Script {
        bool hasDefault = true;
        bool locked = false;
        Answer answer = Answer::Accept;
        // Counted from the Prompt call. Even at 0 the answer waits for the event loop, so it comes
        // after the Prompt call has been replied to.
        int answerAfterMs = 0;
        // An item is stored, and its creation answered, only this long after it was asked for:
        // a keyring busy with something else.
        int storeAfterMs = 0;
    };

    struct Item {
        QString path;
        FakeAttributes attributes;
        QByteArray value;
    };

    static inline const QString root = QStringLiteral("/org/freedesktop/secrets");
    // Built from root, so it has to stay below it to be initialised after it.
    static inline const QString login = root + QStringLiteral("/collection/login");

    explicit FakeSecretService(const Script& script)
        : m_script(script), m_name(QStringLiteral("fake-secret-service-%1").arg(++instances()))
    {
        // The types must be known to QtDBus before the first message, as both the casts of
        // arguments and the replies depend on their registration.
        qDBusRegisterMetaType<FakeSecret>();
        qDBusRegisterMetaType<FakeAttributes>();
        qDBusRegisterMetaType<FakeSecrets>();
        m_thread.setObjectName(QStringLiteral("fake secret service"));
        // From here on slots, timers and incoming calls run on m_thread. The object must have no
        // parent, since one with a parent cannot be moved.
        moveToThread(&m_thread);
        m_thread.start();
        // Blocks until the service is on the bus or has failed to get there, so a test can call it
        // as soon as the constructor returns.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_name);
                m_bus.registerVirtualObject(root, this, QDBusConnection::SubPath);
                // False when another process, such as the desktop's own keyring, already owns the
                // name; isRegistered() then tells the test.
                m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.secrets"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeSecretService() override
    {
        // The bus side is taken down on the thread that serves it, and the destructor waits for
        // that. Giving the name up first lets a later instance register it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
                m_bus.unregisterObject(root, QDBusConnection::UnregisterTree);
                QDBusConnection::disconnectFromBus(m_name);
                m_pendingAnswers.clear();
            },
            Qt::BlockingQueuedConnection);
        // The thread must have ended before its QThread member is destroyed, as destroying a
        // running one aborts the program.
        m_thread.quit();
        m_thread.wait();
    }

    // Needs no lock: the flag is written once, while the constructor is still waiting.
    bool isRegistered() const { return m_registered; }

    // "Interface.Method" of every call, in order.
    QStringList calls() const
    {
        // The service's thread may append at this moment, so the caller gets a copy taken under
        // the lock.
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
    // Prompts shown and neither answered nor dismissed: still on the screen.
    int openPrompts() const
    {
        QMutexLocker lock(&m_lock);
        return int(m_open.size());
    }
    // Counts Dismiss calls that closed an open prompt; one for a prompt never shown or already
    // answered is not counted.
    int dismissals() const
    {
        QMutexLocker lock(&m_lock);
        return m_dismissals;
    }
    QList<Item> items() const
    {
        QMutexLocker lock(&m_lock);
        return m_items;
    }
    // The state now, not the one scripted: it turns true once a prompt to create the keyring is
    // accepted.
    bool hasDefault() const
    {
        QMutexLocker lock(&m_lock);
        return m_script.hasDefault;
    }
    // Puts an item in place without a bus call, so nothing appears in calls(). Unlike store() it
    // does not replace an item with equal attributes.
    void addItem(const FakeAttributes& attributes, const QByteArray& value)
    {
        QMutexLocker lock(&m_lock);
        m_items.append(
            {login + QStringLiteral("/") + QString::number(m_items.size() + 1), attributes, value});
    }

    // The person at the desktop answers every prompt open now.
    void answerOpenPrompts(Answer choice)
    {
        QMetaObject::invokeMethod(
            this,
            [this, choice] {
                QSet<QString> open;
                {
                    QMutexLocker lock(&m_lock);
                    // The choice also holds for prompts shown later.
                    m_script.answer = choice;
                    // answer() takes the lock itself and removes the path from m_open, so the loop
                    // below walks a copy with the lock released. Calling it under this lock would
                    // deadlock, the mutex not being recursive.
                    open = m_open;
                }
                for (const QString& path : open) {
                    answer(path, m_bus);
                }
            },
            Qt::BlockingQueuedConnection);
    }

    QString introspect(const QString&) const override { return {}; }

    // Returns true on every path, which tells QtDBus that the call was dealt with; an unknown
    // method gets an error reply instead of being passed on.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Keeps the last part of the interface name: org.freedesktop.Secret.Service with member
        // Unlock becomes "Service.Unlock".
        const QString method = message.interface().section(u'.', -1) + u'.' + message.member();
        // Held for the whole call. newPrompt(), store() and complete() rely on their caller having
        // it and must not take it themselves.
        QMutexLocker lock(&m_lock);
        m_calls << method;
        const QString path = message.path();
        const QVariantList in = message.arguments();
        const auto reply = [&](const QVariantList& out) {
            connection.send(message.createReply(out));
            return true;
        };
        const auto refuse = [&](const QString& name, const QString& text) {
            connection.send(message.createErrorReply(name, text));
            return true;
        };
        // For results whose D-Bus type is a variant: without the wrapper the bare type would be
        // sent and the signature would not match.
        const auto variant = [](const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); };
        const auto paths = [](const QStringList& list) {
            QList<QDBusObjectPath> out;
            for (const QString& p : list) {
                out << QDBusObjectPath(p);
            }
            return QVariant::fromValue(out);
        };

        if (method == u"Service.OpenSession") {
            if (in.value(0).toString() != u"plain") {
                return refuse(QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                              QStringLiteral("only plain sessions"));
            }
            return reply({variant(QString()), QVariant::fromValue(QDBusObjectPath(
                                                  root + QStringLiteral("/session/1")))});
        }
        // The path "/" stands for no object in this interface: here no such keyring, and in other
        // replies no prompt needed.
        if (method == u"Service.ReadAlias") {
            const bool known = in.value(0).toString() == u"default" && m_script.hasDefault;
            return reply(
                {QVariant::fromValue(QDBusObjectPath(known ? login : QStringLiteral("/")))});
        }
        // Nothing is created yet. The keyring comes into being in answer(), when the user accepts
        // the prompt whose path is returned here.
        if (method == u"Service.CreateCollection") {
            return reply(
                {QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))),
                 QVariant::fromValue(QDBusObjectPath(newPrompt(QStringLiteral("create"))))});
        }
        // With nothing locked, the objects asked for come straight back as unlocked. Otherwise the
        // list is empty and the caller has to run the prompt.
        if (method == u"Service.Unlock") {
            if (!m_script.locked) {
                return reply(
                    {in.value(0), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
            }
            return reply({paths({}), QVariant::fromValue(
                                         QDBusObjectPath(newPrompt(QStringLiteral("unlock"))))});
        }
        if (method == u"Service.SearchItems" || method == u"Collection.SearchItems") {
            const auto wanted = qdbus_cast<FakeAttributes>(in.value(0));
            QStringList found;
            for (const Item& item : m_items) {
                bool all = true;
                // An item matches when it has each wanted pair; further attributes of its own do
                // not matter, and an empty request matches every item.
                for (auto it = wanted.begin(); it != wanted.end(); ++it) {
                    all = all && item.attributes.value(it.key()) == it.value();
                }
                if (all) {
                    found << item.path;
                }
            }
            if (method == u"Collection.SearchItems") {
                return reply({paths(m_script.locked ? QStringList() : found)});
            }
            // The service answers with two lists, unlocked and locked. All items share one lock,
            // so one of the lists is always empty, while a search on the collection above simply
            // finds nothing when locked.
            return reply({paths(m_script.locked ? QStringList() : found),
                          paths(m_script.locked ? found : QStringList())});
        }
        if (method == u"Service.GetSecrets") {
            FakeSecrets out;
            for (const QDBusObjectPath& wanted : qdbus_cast<QList<QDBusObjectPath>>(in.value(0))) {
                for (const Item& item : m_items) {
                    // Unknown or locked items are left out of the map rather than refused, so the
                    // reply may be empty; Item.GetSecret below returns an error in the same cases.
                    if (item.path == wanted.path() && !m_script.locked) {
                        out.insert(wanted,
                                   secretOf(item, qdbus_cast<QDBusObjectPath>(in.value(1))));
                    }
                }
            }
            return reply({QVariant::fromValue(out)});
        }
        if (method == u"Item.GetSecret") {
            for (const Item& item : m_items) {
                if (item.path == path && !m_script.locked) {
                    return reply({QVariant::fromValue(
                        secretOf(item, qdbus_cast<QDBusObjectPath>(in.value(0))))});
                }
            }
            return refuse(QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"), path);
        }
        if (method == u"Collection.CreateItem") {
            const QVariantMap properties = qdbus_cast<QVariantMap>(in.value(0));
            // A map nested in a property arrives still marshalled, so it needs qdbus_cast and not
            // a plain conversion of the variant.
            const auto attributes = qdbus_cast<FakeAttributes>(
                properties.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")));
            const Item item{login + QStringLiteral("/") + QString::number(++m_itemCount),
                            attributes, qdbus_cast<FakeSecret>(in.value(1)).value};
            // Checked before the lock, so without a default keyring the caller gets a prompt even
            // if the script says locked.
            if (!m_script.hasDefault) {
                // As the desktop's keyring does with an item for its default keyring when there
                // is none: it asks its user for the new keyring's password first.
                const QString prompt = newPrompt(QStringLiteral("create"));
                // Kept under the prompt's path until answer() stores it or, if the user declines,
                // drops it.
                m_itemsAfterPrompt.insert(prompt, item);
                return reply({QVariant::fromValue(QDBusObjectPath(QStringLiteral("/"))),
                              QVariant::fromValue(QDBusObjectPath(prompt))});
            }
            if (m_script.locked) {
                return refuse(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"), path);
            }
            if (m_script.storeAfterMs > 0) {
                auto* timer = new QTimer(this);
                timer->setSingleShot(true);
                // The message and connection are captured by value, because the references end
                // with this call while the reply goes out later. The lock is taken afresh for the
                // same reason, and items() does not show the item until then.
                QObject::connect(
                    timer, &QTimer::timeout, this, [this, item, message, connection, timer] {
                        timer->deleteLater();
                        QMutexLocker later(&m_lock);
                        store(item);
                        QDBusConnection(connection)
                            .send(message.createReply(
                                {QVariant::fromValue(QDBusObjectPath(item.path)),
                                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))}));
                    });
                timer->start(m_script.storeAfterMs);
                m_pendingAnswers << timer;
                message.setDelayedReply(true);
                return true;
            }
            store(item);
            return reply({QVariant::fromValue(QDBusObjectPath(item.path)),
                          QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))});
        }
        if (method == u"Prompt.Prompt") {
            m_open.insert(path);
            if (m_script.answer != Answer::Never) {
                auto* timer = new QTimer(this);
                timer->setSingleShot(true);
                // A coarse timer may be some percent off, which would blur tests that measure how
                // long the code waits for the user.
                timer->setTimerType(Qt::PreciseTimer);
                QObject::connect(timer, &QTimer::timeout, this, [this, path, connection, timer] {
                    timer->deleteLater();
                    answer(path, connection);
                });
                timer->start(m_script.answerAfterMs);
                m_pendingAnswers << timer;
            }
            // Says just that the prompt is shown; the user's choice follows as a Completed signal.
            return reply({});
        }
        if (method == u"Prompt.Dismiss") {
            if (m_open.remove(path)) {
                ++m_dismissals;
            }
            // Completed is sent as dismissed whether or not the prompt was open. A timer still
            // running for it finds the path gone from m_open and does nothing.
            complete(path, true, connection);
            return reply({});
        }
        if (method == u"Properties.Get" || method == u"Properties.GetAll") {
            QVariantMap all;
            if (path == root) {
                all.insert(QStringLiteral("Collections"),
                           paths(m_script.hasDefault ? QStringList{login} : QStringList()));
            } else if (path == login) {
                all.insert(QStringLiteral("Locked"), m_script.locked);
                all.insert(QStringLiteral("Label"), QStringLiteral("Login"));
            } else {
                // Item paths, and others that are neither root nor the login keyring, have just
                // this property.
                all.insert(QStringLiteral("Locked"), m_script.locked);
            }
            if (method == u"Properties.GetAll") {
                return reply({QVariant::fromValue(all)});
            }
            if (!all.contains(in.value(1).toString())) {
                return refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                              in.value(1).toString());
            }
            return reply({variant(all.value(in.value(1).toString()))});
        }
        return refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), method);
    }

private:
    static int& instances()
    {
        static int made = 0;
        return made;
    }

    // The kind is part of the path, and answer() and complete() read it back from there. The
    // counter is shared by both kinds, so prompts may run create1, unlock2. A new prompt does not
    // count as open until the client calls Prompt on it.
    QString newPrompt(const QString& kind)
    {
        const QString path =
            root + QStringLiteral("/prompt/") + kind + QString::number(++m_promptCount);
        return path;
    }

    void store(const Item& item)
    {
        // An item with exactly the same attributes is replaced, so saving a password twice leaves
        // one item with the newer value.
        m_items.removeIf([&](const Item& kept) { return kept.attributes == item.attributes; });
        m_items.append(item);
    }

    static FakeSecret secretOf(const Item& item, const QDBusObjectPath& session)
    {
        return {session, {}, item.value, QStringLiteral("text/plain")};
    }

    // The user's answer, from the fake's own thread.
    void answer(const QString& path, const QDBusConnection& connection)
    {
        QMutexLocker lock(&m_lock);
        // Already dismissed or answered, so no second Completed signal is sent.
        if (!m_open.contains(path)) {
            return;
        }
        m_open.remove(path);
        // Anything but Accept counts as declined.
        const bool accepted = m_script.answer == Answer::Accept;
        if (accepted && path.contains(u"create")) {
            m_script.hasDefault = true;
        }
        if (accepted && path.contains(u"unlock")) {
            m_script.locked = false;
        }
        // Must come before the item is taken out below, since complete() looks it up to choose the
        // kind of result.
        complete(path, !accepted, connection);
        if (m_itemsAfterPrompt.contains(path)) {
            const Item item = m_itemsAfterPrompt.take(path);
            if (accepted) {
                store(item);
            }
        }
    }

    void complete(const QString& path, bool dismissed, const QDBusConnection& connection)
    {
        QDBusMessage done = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
        QVariant result = QString();
        // This case has to be tested first: the prompt of a waiting item also has "create" in its
        // path and would otherwise report a keyring instead of an item. An unlock reports a list
        // of keyrings.
        if (!dismissed && m_itemsAfterPrompt.contains(path)) {
            result = QVariant::fromValue(QDBusObjectPath(login + QStringLiteral("/item")));
        } else if (!dismissed && path.contains(u"create")) {
            result = QVariant::fromValue(QDBusObjectPath(login));
        } else if (!dismissed) {
            result = QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(login)});
        }
        done << dismissed << QVariant::fromValue(QDBusVariant(result));
        QDBusConnection(connection).send(done);
    }

    // Guards the script, the counters and the lists below, which both threads use. It is not
    // recursive.
    mutable QMutex m_lock;
    Script m_script;
    // A connection of its own per keyring, so that one keyring's going is not the next one's.
    QString m_name;
    QThread m_thread;
    // Not connected until the constructor's call on the service's thread replaces it; the class
    // has no default constructor, hence the name given here.
    QDBusConnection m_bus{QString()};
    bool m_registered = false;
    QStringList m_calls;
    // Paths on which Prompt was called and which have since been neither answered nor dismissed.
    QSet<QString> m_open;
    int m_dismissals = 0;
    int m_promptCount = 0;
    int m_itemCount = 0;
    QHash<QString, Item> m_itemsAfterPrompt;
    QList<Item> m_items;
    QList<QTimer*> m_pendingAnswers;
};
