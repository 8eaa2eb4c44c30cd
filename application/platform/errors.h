#pragma once

#include <QNetworkReply>
#include <QString>
#include <chrono>
#include <exception>
#include <optional>
#include <string>

// Every failure the application shows carries one readable message. An error raised by the
// backend client reads "Exception: <message>" in full; transport failures and time-outs carry
// the network layer's own readable wording ("Could not connect to the server: ..."), without
// that prefix.
class AppError : public std::exception {
public:
    explicit AppError(QString message);
    ~AppError() override = default;

    const QString& message() const noexcept { return m_message; }
    virtual QString fullText() const;
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// No connection, refused connection, broken reply, undecodable body. A failure the network layer
// reported carries its kind (the connection refused, the proxy not found, the connection closed
// after the request went out, ...); one found in a reply that came (too large, compressed, not
// valid in its charset, a redirect refused) carries none.
class TransportError : public AppError {
public:
    explicit TransportError(QString message,
                            std::optional<QNetworkReply::NetworkError> kind = std::nullopt)
        : AppError(std::move(message)), m_kind(kind)
    {
    }
    QString fullText() const override { return message(); }
    std::optional<QNetworkReply::NetworkError> networkError() const noexcept { return m_kind; }

private:
    std::optional<QNetworkReply::NetworkError> m_kind;
};

// Whether the network layer's failure of this kind came before the request could go out: no
// connection was made to the server, nor to the proxy on the way, or the secure handshake failed.
// A connection that broke or was stopped later may have carried the request.
bool failedBeforeSending(QNetworkReply::NetworkError kind);

// A request refused before anything was opened (an address or a header that cannot be sent): the
// server never saw it.
class UnsentRequestError : public TransportError {
public:
    using TransportError::TransportError;
};

// The total deadline of a request passed before its reply was complete. It carries that
// deadline, from the request to the words the reader gets ("No answer within 20 seconds.").
class TimeoutError : public TransportError {
public:
    explicit TimeoutError(std::chrono::milliseconds deadline);
    std::chrono::milliseconds deadline() const noexcept { return m_deadline; }

private:
    std::chrono::milliseconds m_deadline;
};

// The preference store could not write its file.
class StorageError : public AppError {
public:
    using AppError::AppError;
};

// How much of a failure's text is kept: a reply body may be a whole web page or megabytes of
// output, while a server's message within this length is kept whole, for a banner's tooltip.
inline constexpr qsizetype kKeptFailureLength = 4000;
// How much of it a label that draws every line shows; a banner draws a few lines instead.
inline constexpr qsizetype kShownFailureLength = 500;
// The text cut to `length` characters, with "…" where it was cut; a character outside the basic
// plane is never cut in half.
QString cutFailureText(const QString& text, qsizetype length);

// The text a screen shows for a failure: inWords() of its full text. fullText() keeps the
// network layer's own terms for the log.
QString displayText(const std::exception& error);
// The full text of any failure ("Exception: ..." for backend errors). Both this and
// displayText() remove every secret the program holds (see withoutHeldSecrets).
QString fullText(const std::exception& error);
// Removes the first "Exception: " that starts a word (at the start or after a non-word
// character) from a text; one inside a longer word ("ClientException: ") stays.
QString stripExceptionPrefix(const QString& text);
// A failure's text as a reader takes it, for a text that holds a failure's full text after a
// caller's words ("Submit error: Exception: ..."): its first "Exception: " removed; a reply that
// could not be read ("... returned non-JSON: <body>", a decoder's own
// "FormatException: ..." or "[json.exception...") reads "The server's answer could not be read.".
QString inWords(const QString& text);
