#include "platform/credential_protector.h"

#include "platform/data_dir.h"
#include "platform/errors.h"
#include "platform/off_thread.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

#ifdef _WIN32
#include <dpapi.h>
#include <windows.h>
#else
#include "build_info.h"
#include "platform/keyring.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutex>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QString kMarker = QStringLiteral("nelvo-protected:v1:");

// Why the last marked value could not be opened; the boot gate tells the user.
QString& openFailure()
{
    static QString reason;
    return reason;
}

#ifndef _WIN32
const QString kKeyringService = QStringLiteral(NELVO_PRODUCT_DIR);
const QString kKeyringEntry = QStringLiteral("credential-key");
// A keyring waiting for a prompt nobody answers must not hold up the start.
constexpr std::chrono::milliseconds kKeyringDeadline{3000};
std::chrono::milliseconds g_keyringDeadlineForTest{0};
std::chrono::milliseconds g_promptDeadlineForTest{0};

std::chrono::milliseconds keyringDeadline()
{
    return g_keyringDeadlineForTest.count() > 0 ? g_keyringDeadlineForTest : kKeyringDeadline;
}

std::chrono::milliseconds promptDeadline()
{
    return g_promptDeadlineForTest.count() > 0 ? g_promptDeadlineForTest : Keyring::kPromptDeadline;
}

struct KeySource {
    QString keyFile;      // empty: the default one in the data folder
    QString keyringEntry; // empty: no keyring (tests); the default entry otherwise
    bool useKeyring = true;
};

KeySource& keySource()
{
    static KeySource source;
    return source;
}

// The key is read once per process: the keyring is slow to ask and a long catalogue protects
// one scanner key per entry. The lock guards the state only; it is never held while the keyring
// or the disk is waited for, so a caller that finds the key in memory never waits.
struct KeyState {
    QMutex lock;
    QByteArray key;
    // The stored key was damaged and a new one made: what the old one protected is lost.
    bool replaced = false;
    // The fetch under way on the key's own thread, for every caller that awaits it.
    QFuture<void> fetching;
};

KeyState& keyState()
{
    static KeyState state;
    return state;
}

// One fetch at a time: two would each make a key when none is stored yet.
QMutex& fetchLock()
{
    static QMutex lock;
    return lock;
}

// The thread the key is fetched on: a keyring that asks its user holds it for minutes, which
// neither the window's thread nor the shared pool can give. Kept to the end of the process: a
// fetch still waiting then must not hold up the exit.
QThreadPool& fetchThread()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

std::function<void()>& keyLoadHook()
{
    static std::function<void()> hook;
    return hook;
}

QByteArray newKey()
{
    QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
    randombytes_buf(key.data(), key.size());
    return key;
}

enum class FileKey { Read, Missing, Damaged };

// Reads the key file, first taking away what others may do with it.
FileKey readKeyFile(const QByteArray& native, QByteArray& key)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? FileKey::Missing : FileKey::Damaged;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) {
        qWarning().noquote() << QStringLiteral("[credentials] the key file was readable by others; "
                                               "its mode is now 0600");
        ::fchmod(fd, 0600);
    }
    QByteArray bytes(crypto_secretbox_KEYBYTES + 1, Qt::Uninitialized);
    const auto n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (n != crypto_secretbox_KEYBYTES) {
        return FileKey::Damaged;
    }
    key = bytes.left(crypto_secretbox_KEYBYTES);
    return FileKey::Read;
}

// Writes a new file next to the old one, readable by its owner only, and moves it in place, so
// a crash leaves either. The rename replaces whatever stood at the name, a symbolic link too: the
// file a link points to is never written through it.
bool writeOwnerOnlyFile(const QString& path, const QByteArray& bytes)
{
    makeOwnerOnlyPath(QFileInfo(path).absolutePath());
    const auto temp = QFile::encodeName(path + QStringLiteral(".new"));
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const auto n = ::write(fd, bytes.constData(), bytes.size());
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (n != bytes.size() || !synced ||
        ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

// Beside the key file, when the keyring's own prompt was cancelled or went unanswered and the key
// went to the file: the next starts of this profile take the key from the file and do not put
// the question to the person at the desktop again, nor wait minutes for a prompt nobody
// answers. It holds no secret, only why.
QString declinedMarkFor(const QString& keyFile)
{
    return keyFile + QStringLiteral(".keyring-declined");
}

// Only a file of its own counts: a symbolic link placed at its name does not turn the keyring off.
bool keyringWasDeclined(const QString& keyFile)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(declinedMarkFor(keyFile)).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

void rememberKeyringDeclined(const QString& keyFile, const QString& why)
{
    if (!writeOwnerOnlyFile(declinedMarkFor(keyFile), why.toUtf8() + '\n')) {
        qWarning().noquote() << QStringLiteral(
            "[credentials] cannot note that the keyring was declined; the next start asks again");
    }
}

void forgetKeyringDeclined(const QString& keyFile)
{
    QFile::remove(declinedMarkFor(keyFile));
}

// The key from the per-user key file (mode 0600), made on first use: `made` when a keyring write
// of it may still land, a new one otherwise. An empty or damaged file counts as missing: a new key
// replaces it, and what the old one protected cannot be read.
// The key file's key, when it holds a whole one. A damaged file is told and marks the data it
// protected as `replaced`; a missing one is no news.
bool readUsableKeyFile(const QByteArray& native, QByteArray& key, bool& replaced)
{
    switch (readKeyFile(native, key)) {
    case FileKey::Read:
        return true;
    case FileKey::Damaged:
        qWarning().noquote() << QStringLiteral(
            "[credentials] the key file is damaged; making a new key");
        replaced = true;
        break;
    case FileKey::Missing:
        break;
    }
    return false;
}

QByteArray keyFromFile(const QString& path, const QByteArray& made, bool& replaced)
{
    QByteArray key;
    if (readUsableKeyFile(QFile::encodeName(path), key, replaced)) {
        return key;
    }
    key = made.isEmpty() ? newKey() : made;
    if (!writeOwnerOnlyFile(path, key)) {
        throw StorageError(QStringLiteral("Cannot write the credential key file."));
    }
    return key;
}

// The key from the desktop keyring where one runs; an existing key file is moved into it.
// Nothing when no keyring answers. A key it was asked to store without confirming it in time is
// left in `made`: the keyring may still store it, so the key file must hold that same key.
std::optional<QByteArray> keyFromKeyring(const QString& path, const QString& entry,
                                         std::chrono::milliseconds deadline,
                                         std::chrono::milliseconds prompt, bool& replaced,
                                         QByteArray& made, std::optional<QString>& declined)
{
    const auto native = QFile::encodeName(path);
    const auto found = Keyring::read(kKeyringService, entry, deadline, prompt);
    if (found.status == Keyring::Status::Unavailable) {
        qDebug().noquote() << QStringLiteral("[credentials] no keyring (%1); using the key file")
                                  .arg(found.detail);
        if (found.declined) {
            declined = found.detail;
        }
        return std::nullopt;
    }
    QByteArray key;
    if (found.status == Keyring::Status::Done && found.data.size() == crypto_secretbox_KEYBYTES) {
        // A copy left in the file by a keyring write that landed late is the same key: one key
        // is kept, where the keyring keeps it.
        if (readKeyFile(native, key) == FileKey::Read && key == found.data) {
            ::unlink(native.constData());
        }
        return found.data;
    }
    if (found.status == Keyring::Status::Done) {
        qWarning().noquote() << QStringLiteral(
            "[credentials] the key in the keyring is damaged; making a new key");
        replaced = true;
    }
    const bool fromFile = readUsableKeyFile(native, key, replaced);
    if (!fromFile) {
        key = newKey();
    }
    const auto stored = Keyring::write(kKeyringService, entry, key, deadline, prompt);
    if (stored.status != Keyring::Status::Done) {
        qDebug().noquote() << QStringLiteral(
                                  "[credentials] cannot store the key in the keyring (%1)")
                                  .arg(stored.detail);
        if (stored.declined) {
            declined = stored.detail;
        }
        made = key;
        return std::nullopt;
    }
    if (fromFile) {
        ::unlink(native.constData());
    }
    return key;
}

// Fetches the key into memory unless it is there: from the keyring, which may first ask its user,
// or the key file. Waits for a fetch under way rather than making a second key.
void fetchKey()
{
    if (sodium_init() < 0) {
        throw StorageError(QStringLiteral("Credential protection is unavailable."));
    }
    QMutexLocker fetching(&fetchLock());
    auto& state = keyState();
    KeySource source;
    std::chrono::milliseconds deadline;
    std::chrono::milliseconds prompt;
    {
        QMutexLocker lock(&state.lock);
        if (!state.key.isEmpty()) {
            return;
        }
        source = keySource();
        deadline = keyringDeadline();
        prompt = promptDeadline();
    }
    const QString path = source.keyFile.isEmpty()
                             ? QDir(nelvoDataDir()).filePath(QStringLiteral("credential.key"))
                             : source.keyFile;
    bool replaced = false;
    QByteArray made;
    std::optional<QByteArray> key;
    std::optional<QString> declined;
    if (source.useKeyring && keyringWasDeclined(path)) {
        // This profile's keyring was declined before and the key lives in the file.
        QByteArray fileKey;
        if (readKeyFile(QFile::encodeName(path), fileKey) == FileKey::Read) {
            key = fileKey;
        }
    }
    if (source.useKeyring && !key) {
        const auto entry = source.keyringEntry.isEmpty() ? kKeyringEntry : source.keyringEntry;
        key = keyFromKeyring(path, entry, deadline, prompt, replaced, made, declined);
        if (key) {
            forgetKeyringDeclined(path);
        }
    }
    const QByteArray fetched = key ? *key : keyFromFile(path, made, replaced);
    if (declined) {
        rememberKeyringDeclined(path, *declined);
    }
    QMutexLocker lock(&state.lock);
    state.key = fetched;
    state.replaced = state.replaced || replaced;
}

void announceFetch()
{
    if (keyLoadHook()) {
        keyLoadHook()();
    }
}

// The thread that draws the windows; a program without any (a tool, a test of the key alone)
// has none to freeze.
bool onTheWindowsThread()
{
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

// The key for a caller that cannot await it: from memory, else fetched here. Never from the
// keyring on the window's thread: a keyring prompt may stay open for minutes, and a fetch that
// failed would put its question again there. The window awaits loadKey() instead.
QByteArray loadOrCreateKey()
{
    auto& state = keyState();
    {
        QMutexLocker lock(&state.lock);
        if (!state.key.isEmpty()) {
            return state.key;
        }
        if (keySource().useKeyring && onTheWindowsThread()) {
            throw StorageError(QStringLiteral("The credential key is not available."));
        }
        if (!state.fetching.isValid() || state.fetching.isFinished()) {
            lock.unlock();
            announceFetch();
        }
    }
    fetchKey();
    QMutexLocker lock(&state.lock);
    return state.key;
}
#endif
} // namespace

void CredentialProtector::setKeyFileForTest(const QString& path, const QString& keyringEntry)
{
#ifndef _WIN32
    auto& state = keyState();
    QMutexLocker lock(&state.lock);
    keySource() = {path, keyringEntry, path.isEmpty() || !keyringEntry.isEmpty()};
    state.key.clear();
    state.replaced = false;
    openFailure().clear();
#else
    Q_UNUSED(path);
    Q_UNUSED(keyringEntry);
#endif
}

void CredentialProtector::setKeyringDeadlineForTest(std::chrono::milliseconds deadline,
                                                    std::chrono::milliseconds promptDeadline)
{
#ifndef _WIN32
    QMutexLocker lock(&keyState().lock);
    g_keyringDeadlineForTest = deadline;
    g_promptDeadlineForTest = promptDeadline;
#else
    Q_UNUSED(deadline);
    Q_UNUSED(promptDeadline);
#endif
}

void CredentialProtector::setKeyLoadHookForTest(std::function<void()> hook)
{
#ifndef _WIN32
    QMutexLocker lock(&keyState().lock);
    keyLoadHook() = std::move(hook);
#else
    Q_UNUSED(hook);
#endif
}

QFuture<void> CredentialProtector::loadKey()
{
#ifndef _WIN32
    auto& state = keyState();
    QMutexLocker lock(&state.lock);
    if (!state.key.isEmpty()) {
        return QtFuture::makeReadyFuture();
    }
    if (state.fetching.isValid() && !state.fetching.isFinished()) {
        return state.fetching;
    }
    lock.unlock();
    announceFetch();
    QFuture<void> fetching = OffThread::run(
        [] {
            try {
                fetchKey();
            } catch (const std::exception& e) {
                // Left to protect() to report, and to unprotect() to name as the reason.
                qWarning().noquote()
                    << QStringLiteral("[credentials] no key: %1").arg(QString::fromUtf8(e.what()));
            }
        },
        &fetchThread());
    lock.relock();
    state.fetching = fetching;
    return fetching;
#else
    return QtFuture::makeReadyFuture();
#endif
}

bool CredentialProtector::hasKey()
{
#ifndef _WIN32
    QMutexLocker lock(&keyState().lock);
    return !keyState().key.isEmpty();
#else
    return true;
#endif
}

std::optional<QString> CredentialProtector::takeOpenFailure()
{
    if (openFailure().isEmpty()) {
        return std::nullopt;
    }
    return std::exchange(openFailure(), QString());
}

bool CredentialProtector::isProtected(const QString& stored)
{
    return stored.startsWith(kMarker);
}

QString CredentialProtector::protect(const QString& plain)
{
    const auto data = plain.toUtf8();
#ifdef _WIN32
    DATA_BLOB in{static_cast<DWORD>(data.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(data.constData()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
        throw StorageError(QStringLiteral("Cannot protect a credential."));
    }
    const QByteArray sealed(reinterpret_cast<const char*>(out.pbData),
                            static_cast<int>(out.cbData));
    LocalFree(out.pbData);
#else
    const auto key = loadOrCreateKey();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + data.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                          nonce, reinterpret_cast<const unsigned char*>(key.constData()));
#endif
    return kMarker + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> CredentialProtector::unprotect(const QString& stored)
{
    if (!isProtected(stored)) {
        return stored;
    }
    const auto sealed = QByteArray::fromBase64(stored.mid(kMarker.size()).toLatin1(),
                                               QByteArray::AbortOnBase64DecodingErrors);
#ifdef _WIN32
    DATA_BLOB in{static_cast<DWORD>(sealed.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(sealed.constData()))};
    DATA_BLOB out{};
    if (sealed.isEmpty() || !CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                                CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        openFailure() = QStringLiteral("Your saved sign-in could not be read on this computer.");
        return std::nullopt;
    }
    const QByteArray plain(reinterpret_cast<const char*>(out.pbData), static_cast<int>(out.cbData));
    LocalFree(out.pbData);
    return QString::fromUtf8(plain);
#else
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead) {
        openFailure() = QStringLiteral("Your saved sign-in was damaged.");
        return std::nullopt;
    }
    QByteArray key;
    try {
        key = loadOrCreateKey();
    } catch (const AppError& e) {
        openFailure() = QStringLiteral("Your saved sign-in could not be read: ") + e.message();
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        QMutexLocker lock(&keyState().lock);
        openFailure() =
            keyState().replaced
                ? QStringLiteral("The key that protected your saved sign-in was damaged and has "
                                 "been replaced.")
                : QStringLiteral("Your saved sign-in could not be read on this computer.");
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
#endif
}
