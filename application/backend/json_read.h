#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>

// Backend JSON keeps the key order of request bodies and exact 64-bit integers.
using Json = nlohmann::ordered_json;

// The lenient reading rules every record shares. Records call these; nobody re-implements them.
namespace JsonRead {

// Trims Unicode white space and the byte-order mark U+FEFF from both ends.
QString trim(const QString& text);

// The text form of a value: a string itself, an integer in decimal, a fraction number in its
// shortest form (3.0 stays "3.0"), a flag as "true"/"false", a list or map as compact JSON;
// null or no value gives nullopt.
std::optional<QString> textForm(const Json* value);
inline std::optional<QString> textForm(const Json& value)
{
    return textForm(&value);
}

// textForm, or the empty text.
QString textOrEmpty(const Json* value);
// textForm trimmed; the empty result counts as absent.
std::optional<QString> nullableText(const Json* value);
// nullableText, or the empty text.
QString trimmedText(const Json* value);

// The member under key, nullptr when the value is not an object or has no such key.
const Json* member(const Json& object, const char* key);
// The first of the keys whose value is present and not null.
const Json* firstOf(const Json& object, std::initializer_list<const char*> keys);
// Like firstOf, but a key whose trimmed text is empty is passed over too.
const Json* firstNonBlank(const Json& object, std::initializer_list<const char*> keys);

// The success flag reading: absent/null false; a flag itself; a number true when it truncates
// to 1; otherwise the trimmed lower-case text is "1", "true", "yes" or "ok".
bool boolish(const Json* value);
inline bool boolish(const Json& value)
{
    return boolish(&value);
}

// A decimal integer with an optional sign, nothing else; nullopt otherwise.
std::optional<qint64> parseIntText(const QString& text);
// An integer value itself; any other value through its trimmed text form.
std::optional<qint64> intOf(const Json* value);

// Strict parse of a whole text; nullopt when it is not JSON or nests deeper than
// BoundedJson::maxDepth (platform/bounded_json.h). A lone surrogate escape reads as U+FFFD, and a
// number too large for a double as an infinity of its sign (see holdsUnreadableNumber).
std::optional<Json> parse(const QString& text);
// The same parse, throwing Json::parse_error in the decoder's own words instead.
Json decode(const QByteArray& utf8);
// Compact JSON text.
QString dump(const Json& value);

// True when the value holds, at any depth, a number that was too large to read: a list's reader
// leaves out the item that holds one, rather than read it with a made-up value.
bool holdsUnreadableNumber(const Json& value);

// A JSON list of texts, or nullopt for anything else.
QStringList stringList(const Json* value, bool dropEmpty = true);

} // namespace JsonRead
