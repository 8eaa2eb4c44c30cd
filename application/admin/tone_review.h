#pragma once

#include <QString>
#include <optional>

// The server's tone review page, opened in the external browser for a level-5 session.
namespace ToneReview {
// Opens the page; the text to show when it could not be opened, none when it was.
std::optional<QString> open();
} // namespace ToneReview
