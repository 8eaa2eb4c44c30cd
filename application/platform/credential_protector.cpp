#include "platform/credential_protector.h"

#include "platform/data_dir.h"
#include "platform/errors.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#include <dpapi.h>
#else
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const QString kMarker = QStringLiteral("nelvo-protected:v1:");

#ifndef _WIN32
QString& keyFileOverride()
{
    static QString path;
    return path;
}

QString keyFilePath()
{
    const auto& o = keyFileOverride();
    return o.isEmpty() ? QDir(nelvoDataDir()).filePath(QStringLiteral("credential.key")) : o;
}

// The per-user key: 32 random bytes in a file only the user can read, made on first use.
QByteArray loadOrCreateKey()
{
    if (sodium_init() < 0) {
        throw StorageError(QStringLiteral("Credential protection is unavailable."));
    }
    const auto path = keyFilePath();
    const auto native = QFile::encodeName(path);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int rfd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (rfd >= 0) {
            QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
            const auto n = ::read(rfd, key.data(), key.size());
            ::close(rfd);
            if (n == key.size()) {
                return key;
            }
            throw StorageError(QStringLiteral("The credential key file is damaged."));
        }
        QDir().mkpath(QFileInfo(path).absolutePath());
        const int wfd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (wfd < 0) {
            continue; // another process created it meanwhile: read that one
        }
        QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
        randombytes_buf(key.data(), key.size());
        const auto n = ::write(wfd, key.constData(), key.size());
        ::fsync(wfd);
        ::close(wfd);
        if (n != key.size()) {
            ::unlink(native.constData());
            throw StorageError(QStringLiteral("Cannot write the credential key file."));
        }
        return key;
    }
    throw StorageError(QStringLiteral("Cannot open the credential key file."));
}
#endif
} // namespace

void CredentialProtector::setKeyFileForTest(const QString& path)
{
#ifndef _WIN32
    keyFileOverride() = path;
#else
    Q_UNUSED(path);
#endif
}

bool CredentialProtector::isProtected(const QString& stored)
{
    return stored.startsWith(kMarker);
}

QString CredentialProtector::protect(const QString& plain)
{
    const auto data = plain.toUtf8();
#ifdef _WIN32
    DATA_BLOB in{static_cast<DWORD>(data.size()), reinterpret_cast<BYTE*>(const_cast<char*>(data.constData()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        throw StorageError(QStringLiteral("Cannot protect a credential."));
    }
    const QByteArray sealed(reinterpret_cast<const char*>(out.pbData), static_cast<int>(out.cbData));
    LocalFree(out.pbData);
#else
    const auto key = loadOrCreateKey();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + data.size(), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(data.constData()), data.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key.constData()));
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
    DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.constData()))};
    DATA_BLOB out{};
    if (sealed.isEmpty() || !CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        return std::nullopt;
    }
    const QByteArray plain(reinterpret_cast<const char*>(out.pbData), static_cast<int>(out.cbData));
    LocalFree(out.pbData);
    return QString::fromUtf8(plain);
#else
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead) {
        return std::nullopt;
    }
    QByteArray key;
    try {
        key = loadOrCreateKey();
    } catch (const AppError&) {
        return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
#endif
}
