/*
 * Splits a version text at its first plus sign.
 */
#include "platform/app_version.h"

#include "build_info.h"

AppVersion AppVersion::parse(const QString& productVersion)
{
    const auto text = productVersion.trimmed();
    const auto plus = text.indexOf(QLatin1Char('+'));
    if (plus < 0) {
        return {text, QString()};
    }
    // For "8.9.24+90094" plus is 6; a second "+" would stay in the build.
    return {text.left(plus), text.mid(plus + 1)};
}

AppVersion AppVersion::current()
{
    return parse(QStringLiteral(NELVO_VERSION_TEXT));
}
