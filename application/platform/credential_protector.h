#pragma once

#include <QString>
#include <optional>

// Protects short secrets (tokens, the stored user record, the scanner key) for the current
// user before they go into the preference store. The protected form is Base64 text behind a
// marker, so a value stored in plain form by an earlier version is still told apart and read.
class CredentialProtector {
public:
    static QString protect(const QString& plain);
    // A protected value turned back into its text; a value without the marker unchanged.
    // A marked value that cannot be opened (another user's key, damaged text) gives nullopt.
    static std::optional<QString> unprotect(const QString& stored);
    static bool isProtected(const QString& stored);

    // Tests use a key file of their own; an empty path restores the default in the data folder.
    static void setKeyFileForTest(const QString& path);
};
