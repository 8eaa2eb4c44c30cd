#pragma once

#include <QString>
#include <optional>

struct AppServices;

// The server's tone review page, opened in the external browser for a level-5 session.
namespace ToneReview {
// Opens the page with the session's token through the link opener; the text to show when it
// could not be opened, none when it was.
std::optional<QString> open(const AppServices& services);
} // namespace ToneReview
