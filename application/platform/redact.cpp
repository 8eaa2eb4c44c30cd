#include "platform/redact.h"

#include <QRegularExpression>

QString redactSecrets(const QString& text, const QStringList& knownSecrets)
{
    static const QString mask = QStringLiteral("[redacted]");
    QString out = text;
    for (const auto& secret : knownSecrets) {
        const auto s = secret.trimmed();
        // Very short values would mask ordinary words; real tokens and keys are long.
        if (s.size() >= 6) {
            out.replace(s, mask);
        }
    }
    static const QRegularExpression query(
        QStringLiteral(R"re(((?:^|[?&\s"'])(?:token|api_key|apikey|key|admin_token|auth_token)=)[^&\s"'#]*)re"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(query, QStringLiteral("\\1") + mask);
    static const QRegularExpression header(
        QStringLiteral(R"re(((?:Authorization|X-Auth-Token)\s*[:=]\s*(?:Bearer\s+)?)[^\s,;"']+)re"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(header, QStringLiteral("\\1") + mask);
    static const QRegularExpression jsonMember(
        QStringLiteral(R"re(("(?:token|auth_token|session_token|user_token|admin_token|api_key|scannerAPIKey)"\s*:\s*")[^"]*")re"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(jsonMember, QStringLiteral("\\1") + mask + QStringLiteral("\""));
    return out;
}
