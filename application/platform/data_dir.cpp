#include "platform/data_dir.h"

#include "build_info.h"

#include <QDir>
#include <QStandardPaths>

QString nelvoDataDir()
{
    const auto base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const auto path = QDir(base).filePath(QStringLiteral(NELVO_COMPANY_DIR "/" NELVO_PRODUCT_DIR));
    QDir().mkpath(path);
    return path;
}
