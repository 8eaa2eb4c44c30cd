#include "platform/errors.h"

AppError::AppError(QString message) : m_message(std::move(message))
{
    // fullText() is virtual; derived overrides are not active during construction, so keep
    // the plain message for what() instead of a possibly wrong prefix.
    m_utf8 = m_message.toStdString();
}

QString AppError::fullText() const
{
    return QStringLiteral("Exception: ") + m_message;
}

QString fullText(const std::exception& error)
{
    if (const auto* app = dynamic_cast<const AppError*>(&error)) {
        return app->fullText();
    }
    return QString::fromUtf8(error.what());
}

QString stripExceptionPrefix(const QString& text)
{
    static const QString prefix = QStringLiteral("Exception: ");
    const auto at = text.indexOf(prefix);
    if (at < 0) {
        return text;
    }
    QString out = text;
    out.remove(at, prefix.size());
    return out;
}

QString displayText(const std::exception& error)
{
    return stripExceptionPrefix(fullText(error));
}
