#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

// The desktop keyring (the Secret Service on Linux) through QtKeychain, asked synchronously but
// never for longer than a deadline: a keyring that hangs (a locked collection waiting for a
// prompt nobody answers, a bus that does not reply) must not freeze the program. The jobs run on
// a thread of their own, so the caller's event loop is not re-entered while it waits.
namespace Keyring {

enum class Status {
    Done,        // read: the entry was found; write: it was stored
    Missing,     // read only: the keyring runs and has no such entry
    Unavailable, // no keyring runs, it refused, or it did not answer in time
};

struct Result {
    Status status = Status::Unavailable;
    QByteArray data;
    QString detail; // why it was unavailable, for the log
};

Result read(const QString& service, const QString& entry, std::chrono::milliseconds deadline);
Result write(const QString& service, const QString& entry, const QByteArray& data,
             std::chrono::milliseconds deadline);

} // namespace Keyring
