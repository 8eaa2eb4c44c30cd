#pragma once

#include "backend/json_read.h"

#include <QString>
#include <optional>

// What a sign-in hands the program to send again with every request: the session token, the
// user id and the administration token. The tokens go out in request headers, where one holding
// a line break would add headers of the server's choosing, and a token of a megabyte, a number
// or a list signs in to a screen on which every call fails. A sign-in, a restored session or a
// current-user record holding one of another kind is refused whole, never partly used.
namespace SessionCredentials {

inline constexpr qsizetype kMaxLength = 4096;

// 1 to kMaxLength characters, none of them a control character (CR, LF, NUL, tab, DEL, the C1
// range), an invisible format character or a line or paragraph separator. Spaces are allowed:
// a stored token may still carry its "Bearer " scheme.
bool isPlainText(const QString& text);

// The failure of a sign-in whose token, as the reply holds it, is not a JSON text of plain
// characters; none for one that is. A blank text is no token at all and passes.
std::optional<QString> tokenProblem(const Json& value);

// The failure of a user record (from a sign-in, the current-user check or the stored session)
// whose id is neither a whole number nor plain text, or whose administration token is not a
// plain text; none when both can be used or are absent.
std::optional<QString> userProblem(const Json& user);

// The failure texts, one per credential.
QString unusableTokenText();
QString unusableUserIdText();
QString unusableAdminTokenText();

} // namespace SessionCredentials
