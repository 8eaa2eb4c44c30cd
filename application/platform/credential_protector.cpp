#include "platform/credential_protector.h"

#include "platform/data_dir.h"
#include "platform/errors.h"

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

#include <QMutex>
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

std::chrono::milliseconds keyringDeadline()
{
    return g_keyringDeadlineForTest.count() > 0 ? g_keyringDeadlineForTest : kKeyringDeadline;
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
// one scanner key per entry.
struct KeyState {
    QMutex lock;
    QByteArray key;
    // The stored key was damaged and a new one made: what the old one protected is lost.
    bool replaced = false;
};

KeyState& keyState()
{
    static KeyState state;
    return state;
}

std::function<void()>& keyLoadHook()
{
    static std::function<void()> hook;
    return hook;
}

QString keyFilePath()
{
    const auto& o = keySource().keyFile;
    return o.isEmpty() ? QDir(nelvoDataDir()).filePath(QStringLiteral("credential.key")) : o;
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

// Writes a new key file next to the old one and moves it in place, so a crash leaves either.
bool writeKeyFile(const QString& path, const QByteArray& key)
{
    makeOwnerOnlyPath(QFileInfo(path).absolutePath());
    const auto temp = QFile::encodeName(path + QStringLiteral(".new"));
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const auto n = ::write(fd, key.constData(), key.size());
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (n != key.size() || !synced ||
        ::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

// The key from the per-user key file (mode 0600), made on first use. An empty or damaged file
// counts as missing: a new key replaces it, and what the old one protected cannot be read.
QByteArray keyFromFile(bool& replaced)
{
    const auto path = keyFilePath();
    QByteArray key;
    switch (readKeyFile(QFile::encodeName(path), key)) {
    case FileKey::Read:
        return key;
    case FileKey::Damaged:
        qWarning().noquote() << QStringLiteral(
            "[credentials] the key file is damaged; making a new key");
        replaced = true;
        break;
    case FileKey::Missing:
        break;
    }
    key = newKey();
    if (!writeKeyFile(path, key)) {
        throw StorageError(QStringLiteral("Cannot write the credential key file."));
    }
    return key;
}

// The key from the desktop keyring where one runs; an existing key file is moved into it.
// Nothing when no keyring answers.
std::optional<QByteArray> keyFromKeyring(bool& replaced)
{
    const auto& source = keySource();
    const auto entry = source.keyringEntry.isEmpty() ? kKeyringEntry : source.keyringEntry;
    const auto found = Keyring::read(kKeyringService, entry, keyringDeadline());
    if (found.status == Keyring::Status::Unavailable) {
        qDebug().noquote() << QStringLiteral("[credentials] no keyring (%1); using the key file")
                                  .arg(found.detail);
        return std::nullopt;
    }
    if (found.status == Keyring::Status::Done && found.data.size() == crypto_secretbox_KEYBYTES) {
        return found.data;
    }
    QByteArray key;
    bool fromFile = false;
    const auto native = QFile::encodeName(keyFilePath());
    if (found.status == Keyring::Status::Done) {
        qWarning().noquote() << QStringLiteral(
            "[credentials] the key in the keyring is damaged; making a new key");
        replaced = true;
    } else {
        switch (readKeyFile(native, key)) {
        case FileKey::Read:
            fromFile = true;
            break;
        case FileKey::Damaged:
            qWarning().noquote() << QStringLiteral(
                "[credentials] the key file is damaged; making a new key");
            replaced = true;
            break;
        case FileKey::Missing:
            break;
        }
    }
    if (!fromFile) {
        key = newKey();
    }
    const auto stored = Keyring::write(kKeyringService, entry, key, keyringDeadline());
    if (stored.status != Keyring::Status::Done) {
        qDebug().noquote() << QStringLiteral(
                                  "[credentials] cannot store the key in the keyring (%1)")
                                  .arg(stored.detail);
        return std::nullopt;
    }
    if (fromFile) {
        ::unlink(native.constData());
    }
    return key;
}

QByteArray loadOrCreateKey()
{
    if (sodium_init() < 0) {
        throw StorageError(QStringLiteral("Credential protection is unavailable."));
    }
    auto& state = keyState();
    QMutexLocker lock(&state.lock);
    if (state.key.isEmpty()) {
        if (keyLoadHook()) {
            keyLoadHook()();
        }
        std::optional<QByteArray> key;
        if (keySource().useKeyring) {
            key = keyFromKeyring(state.replaced);
        }
        state.key = key ? *key : keyFromFile(state.replaced);
    }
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

void CredentialProtector::setKeyringDeadlineForTest(std::chrono::milliseconds deadline)
{
#ifndef _WIN32
    QMutexLocker lock(&keyState().lock);
    g_keyringDeadlineForTest = deadline;
#else
    Q_UNUSED(deadline);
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
