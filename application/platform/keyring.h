#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

// The desktop keyring (the Secret Service on Linux) through QtKeychain, asked synchronously but
// never for longer than a deadline: a keyring that hangs (a bus that does not reply) must not
// freeze the program. The jobs run on a thread of their own, so the caller's event loop is not
// re-entered while it waits.
//
// A keyring that must ask its user first (no default keyring yet: "Choose password for new
// keyring"; a locked one: its unlock prompt) is readied here before the job, so that its prompt
// is one this code opened and watches: while it is open the caller waits for the user's answer,
// up to the prompt deadline instead of the deadline; a prompt the user cancels ends the request
// at once; and when the wait ends without an answer the prompt is dismissed, so none is left
// open that nothing waits for, and nothing is stored after the caller has gone on without it.
namespace Keyring {

// How long a prompt of the keyring's own is waited for: a person reading it and choosing a
// password.
inline constexpr std::chrono::milliseconds kPromptDeadline{120000};

enum class Status {
    Done,        // read: the entry was found; write: it was stored
    Missing,     // read only: the keyring runs and has no such entry
    Unavailable, // no keyring runs, it refused, or it did not answer in time
};

struct Result {
    Status status = Status::Unavailable;
    QByteArray data;
    QString detail; // why it was unavailable, for the log
    // Unavailable because the keyring's own prompt was cancelled or nobody answered it: the
    // person at the desktop did not give the keyring, and asking again asks them again.
    bool declined = false;
};

Result read(const QString& service, const QString& entry, std::chrono::milliseconds deadline,
            std::chrono::milliseconds promptDeadline = kPromptDeadline);
Result write(const QString& service, const QString& entry, const QByteArray& data,
             std::chrono::milliseconds deadline,
             std::chrono::milliseconds promptDeadline = kPromptDeadline);

} // namespace Keyring
