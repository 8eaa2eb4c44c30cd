#include "platform/data_dir.h"

#include "build_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString nelvoDataDir()
{
    const auto base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const auto path = QDir(base).filePath(QStringLiteral(NELVO_COMPANY_DIR "/" NELVO_PRODUCT_DIR));
    QDir().mkpath(path);
    // It holds the session, the login name and the credential key: the user's alone.
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner | QFileDevice::ReadUser |
                               QFileDevice::WriteUser | QFileDevice::ExeUser;
    if (QFileInfo(path).permissions() != ownerOnly) {
        QFile::setPermissions(path, ownerOnly);
    }
    return path;
}
