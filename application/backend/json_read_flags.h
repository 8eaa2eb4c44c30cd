#pragma once

#include <QString>
#include <optional>

// Flags written as text, read one way wherever a record or a stored value holds one.
namespace JsonRead {

// The words a flag may be written in beside "1"/"0" and "true"/"false". Servers and stored
// records differ in which they use, so each reader names the ones its field has always taken.
enum FlagWords : unsigned {
    PlainFlag = 0,
    YesNo = 1u << 0,           // "yes" / "no"
    YN = 1u << 1,              // "y" / "n"
    OnOff = 1u << 2,           // "on" / "off"
    OkFlag = 1u << 3,          // "ok", true only
    EnabledDisabled = 1u << 4, // "enabled" / "disabled"
};

// A flag written as text, in any case: "1", "true" and the true forms of `words` are true; "0",
// "false" and their false forms are false; anything else is nullopt. The text is taken as given:
// a reader trims it first if its field allows blanks around the word.
std::optional<bool> flagText(const QString& text, unsigned words);

// boolish (json_read.h) for a text alone, with the words a reader takes: true only for a true
// form. By default the words of the success flag, "yes" and "ok".
inline bool boolish(const QString& text, unsigned words = YesNo | OkFlag)
{
    return flagText(text, words).value_or(false);
}

} // namespace JsonRead
