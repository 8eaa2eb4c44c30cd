#include "backend/session_credentials.h"

namespace SessionCredentials {

namespace {
bool isPlainChar(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        return true;
    }
}

// A value is taken in its text form, trimmed, as the user record and the sign-in read it: a
// number or a list cannot end a header line. A blank one counts as none.
bool isUsableText(const Json& value)
{
    const auto text = JsonRead::trim(JsonRead::textOrEmpty(&value));
    return text.isEmpty() || isPlainText(text);
}
} // namespace

bool isPlainText(const QString& text)
{
    if (text.isEmpty() || text.size() > kMaxLength) {
        return false;
    }
    // Surrogates are judged as the pairs they form: a lone half is no character.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!isPlainChar(c)) {
            return false;
        }
    }
    return true;
}

QString unusableTokenText()
{
    return QStringLiteral("Sign-in failed: the session token the server sent is not plain text "
                          "of at most 4,096 characters.");
}

QString unusableAdminTokenText()
{
    return QStringLiteral("Sign-in failed: the administration token the server sent is not plain "
                          "text of at most 4,096 characters.");
}

std::optional<QString> tokenProblem(const Json& value)
{
    if (value.is_null() || value.is_discarded()) {
        return std::nullopt;
    }
    return isUsableText(value) ? std::nullopt : std::optional(unusableTokenText());
}

std::optional<QString> userProblem(const Json& user)
{
    // The id is read as a whole number (0 when it is none) and never goes out as text; the
    // administration token does, in its text form.
    if (const Json* admin = JsonRead::firstOf(user, {"admin_token", "adminToken"})) {
        if (!isUsableText(*admin)) {
            return unusableAdminTokenText();
        }
    }
    return std::nullopt;
}

} // namespace SessionCredentials
