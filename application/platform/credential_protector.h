#pragma once

#include <QFuture>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

// Protects short secrets (tokens, the stored user record, the scanner key) for the current
// user before they go into the preference store. The protected form is Base64 text behind a
// marker, so a value stored in plain form by an earlier version is still told apart and read.
// On Linux the 32-byte key lives in the desktop keyring where one runs, else in a key file only
// the user can read. The keyring may first ask its user (a new keyring's password, an unlock)
// and wait minutes for the answer: the window's thread awaits loadKey() before it protects or
// opens anything, and only there finds the key in memory. On the window's thread, protect() and
// unprotect() never ask the keyring: without the key in memory they fail at once. Where the
// keyring's prompt was cancelled or went unanswered, the key goes to the key file and the
// profile remembers it: later starts take the key from the file without asking again.
class CredentialProtector {
public:
    // Fetches the key on a thread of its own, so that the window goes on while the keyring asks
    // its user. Ready at once when the key is in memory; a fetch under way is shared, never
    // started twice. Never fails: a key that could not be had is reported by protect() and
    // unprotect(), which fetch it again.
    static QFuture<void> loadKey();
    // The key is in memory: protect() and unprotect() wait for nothing.
    static bool hasKey();

    static QString protect(const QString& plain);
    // A protected value turned back into its text; a value without the marker unchanged.
    // A marked value that cannot be opened (another user's key, damaged text) gives nullopt.
    static std::optional<QString> unprotect(const QString& stored);
    static bool isProtected(const QString& stored);

    // Why the last marked value could not be opened (nullopt when none failed since the last
    // call); the reason the user is given for being signed out.
    static std::optional<QString> takeOpenFailure();

    // Tests use a key file of their own, and the keyring only under an entry of their own (none
    // when keyringEntry is empty); an empty path restores the defaults. Forgets the key read.
    static void setKeyFileForTest(const QString& path, const QString& keyringEntry = QString());
    // How long the keyring is given per request. A test beside a real keyring on a loaded
    // machine gives it longer than a start may wait, and the test of a keyring that never
    // answers less; zero brings the program's own deadline back. The same for the time a prompt
    // of the keyring's own is waited for.
    static void setKeyringDeadlineForTest(
        std::chrono::milliseconds deadline,
        std::chrono::milliseconds promptDeadline = std::chrono::milliseconds(0));
    // Called each time the key is fetched (from the keyring or the key file) rather than taken
    // from memory; an empty function removes it. Tests see by it when the start-up pays for the
    // key.
    static void setKeyLoadHookForTest(std::function<void()> hook);
};
