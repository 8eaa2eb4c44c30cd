#pragma once

#include "backend/json_read.h"

#include <QString>
#include <optional>

// What a sign-in hands the program to send again with every request: the session token and the
// administration token, each in its text form. They go out in request headers, where one holding
// a line break would add headers of the server's choosing, and one of a megabyte signs in to a
// screen on which every call fails. A sign-in, a restored session or a current-user record
// holding such a token is refused whole, never partly used; any other value (a number, a list)
// is its text.
namespace SessionCredentials {

inline constexpr qsizetype kMaxLength = 4096;

// 1 to kMaxLength characters, none of them a control character (CR, LF, NUL, tab, DEL, the C1
// range), an invisible format character or a line or paragraph separator. Spaces are allowed:
// a stored token may still carry its "Bearer " scheme.
bool isPlainText(const QString& text);

// The failure of a sign-in whose token, in its text form trimmed, is not plain text; none for
// one that is. A blank text is no token at all and passes.
std::optional<QString> tokenProblem(const Json& value);

// The failure of a user record (from a sign-in, the current-user check or the stored session)
// whose administration token, in its text form trimmed, is not plain text; none when it can be
// used or is absent.
std::optional<QString> userProblem(const Json& user);

// The failure texts, one per credential.
QString unusableTokenText();
QString unusableAdminTokenText();

} // namespace SessionCredentials
