#include "platform/errors.h"

#include "platform/redact.h"

#include <QRegularExpression>

AppError::AppError(QString message) : m_message(std::move(message))
{
    // fullText() is virtual; derived overrides are not active during construction, so keep
    // the plain message for what() instead of a possibly wrong prefix.
    m_utf8 = m_message.toStdString();
}

namespace {
QString noAnswerWithin(std::chrono::milliseconds deadline)
{
    const QString seconds = QString::number(static_cast<double>(deadline.count()) / 1000.0, 'g', 6);
    return QStringLiteral("No answer within %1 %2.")
        .arg(seconds, seconds == u"1" ? QStringLiteral("second") : QStringLiteral("seconds"));
}
} // namespace

TimeoutError::TimeoutError(std::chrono::milliseconds deadline)
    : TransportError(noAnswerWithin(deadline)), m_deadline(deadline)
{
}

bool failedBeforeSending(QNetworkReply::NetworkError kind)
{
    switch (kind) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    // The time-out of the connection being made; the request's own deadline is a TimeoutError.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return true;
    default:
        // The proxy closing or timing out, the server closing, a cancel, a broken reply: the
        // request may have gone out before.
        return false;
    }
}

QString AppError::fullText() const
{
    return QStringLiteral("Exception: ") + m_message;
}

QString fullText(const std::exception& error)
{
    // Every shown or logged failure text passes here, whatever screen shows it: none carries a
    // secret the program holds.
    if (const auto* app = dynamic_cast<const AppError*>(&error)) {
        return withoutHeldSecrets(app->fullText());
    }
    return withoutHeldSecrets(QString::fromUtf8(error.what()));
}

QString cutFailureText(const QString& text, qsizetype length)
{
    if (text.size() <= length) {
        return text;
    }
    auto cut = length;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.left(cut) + QChar(0x2026);
}

QString stripExceptionPrefix(const QString& text)
{
    static const QString prefix = QStringLiteral("Exception: ");
    // Only a whole word counts: "ClientException: Connection refused" keeps its first word
    // instead of becoming "ClientConnection refused".
    for (auto at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at + 1)) {
        const bool wordStart =
            at == 0 || !(text.at(at - 1).isLetterOrNumber() || text.at(at - 1) == u'_');
        if (wordStart) {
            QString out = text;
            out.remove(at, prefix.size());
            return out;
        }
    }
    return text;
}

QString inWords(const QString& text)
{
    // A reply that is no JSON is named in the log with its body (a proxy's page, a status word):
    // the reader is told that the answer could not be read, nothing of its markup.
    static const QRegularExpression unreadable(
        QStringLiteral("(?:^|(?<=: ))[^:\\n]* returned non-JSON(?:\\.|:[\\s\\S]*)?$"));
    // So is a decoder's own account of a body it could not read (its error names, the column it
    // stopped at, what it last read).
    static const QRegularExpression decoder(
        QStringLiteral("(?:^|(?<=: ))(?:FormatException: |\\[json\\.exception\\.)[\\s\\S]*$"));
    QString out = stripExceptionPrefix(text);
    for (const auto* rule : {&unreadable, &decoder}) {
        if (const auto reply = rule->match(out); reply.hasMatch()) {
            out.replace(reply.capturedStart(), reply.capturedLength(),
                        QStringLiteral("The server's answer could not be read."));
            break;
        }
    }
    return out;
}

QString displayText(const std::exception& error)
{
    return inWords(fullText(error));
}
