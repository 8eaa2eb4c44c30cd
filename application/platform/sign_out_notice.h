#pragma once

#include <QString>
#include <optional>

// Why the user was signed out without asking for it (stored credentials that could not be read,
// a preference file kept aside as unreadable). The sign-in screen shows it once, so a session is
// never lost silently. Several reasons posted before it is shown are shown together.
namespace SignOutNotice {
void post(const QString& reason);
// The reasons posted since the last take, one per line; nullopt when there are none.
std::optional<QString> take();
} // namespace SignOutNotice
