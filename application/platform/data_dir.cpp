#include "platform/data_dir.h"

#include "build_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
                            QFileDevice::ExeUser;
} // namespace

bool makeOwnerOnlyPath(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(absolute).isDir()) {
        return true;
    }
    // From the top down, so that each new folder is made inside one that already exists, with
    // its mode set as it is made rather than after (mkpath would leave it to the umask).
    QString made;
    const QStringList parts = absolute.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        made += (i == 0 ? QString() : QStringLiteral("/")) + parts[i];
        if (made.isEmpty() || QFileInfo(made).isDir()) {
            continue;
        }
        // Another process may make the same folder at the same moment.
        if (!QDir().mkdir(made, kOwnerOnly) && !QFileInfo(made).isDir()) {
            return false;
        }
    }
    return QFileInfo(absolute).isDir();
}

void keepFolderToOwner(const QString& path)
{
    if (QFileInfo(path).isDir() && QFileInfo(path).permissions() != kOwnerOnly) {
        QFile::setPermissions(path, kOwnerOnly);
    }
}

QString nelvoDataDir()
{
    const auto base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const auto path = QDir(base).filePath(QStringLiteral(NELVO_COMPANY_DIR "/" NELVO_PRODUCT_DIR));
    makeOwnerOnlyPath(path);
    // It holds the session, the login name and the credential key: the user's alone.
    keepFolderToOwner(path);
    return path;
}
