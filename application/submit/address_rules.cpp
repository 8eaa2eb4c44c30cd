/*
 * Tidies typed address text, builds the query for city suggestions and reads its reply. The
 * functions keep no state and report nothing usable as an empty value, so a caller gets no
 * separate error.
 */
#include "submit/address_rules.h"

#include <QSet>
#include <algorithm>

using namespace JsonRead;

QString AddressRules::normalizeState(const QString& text)
{
    // Trimming comes first so that leading blanks don't use up the two characters: " oh " gives
    // "OH".
    return trim(text).toUpper().left(2);
}

std::optional<QString> AddressRules::bestMatch(const QStringList& candidates, const QString& typed)
{
    const auto text = trim(typed).toLower();
    if (text.size() < 2) {
        return std::nullopt;
    }
    // Each pass covers the whole list before a looser one starts. With "Lakewood Park" before
    // "Lakewood", typing "lakewood" gives the second entry, while "lake" gives the first.
    for (const auto& c : candidates) {
        if (c.toLower() == text) {
            return c;
        }
    }
    for (const auto& c : candidates) {
        if (c.toLower().startsWith(text)) {
            return c;
        }
    }
    for (const auto& c : candidates) {
        if (c.toLower().contains(text)) {
            return c;
        }
    }
    return std::nullopt;
}

QueryParams AddressRules::cityQueryParams(const CityQuery& query)
{
    QueryParams params;
    // A limit of 0 is sent as 1, and 500 as 200.
    params.append({QStringLiteral("limit"), QString::number(std::clamp(query.limit, 1, 200))});
    const auto add = [&params](const char* key, const QString& value) {
        const auto v = trim(value);
        if (!v.isEmpty()) {
            params.append({QString::fromLatin1(key), v});
        }
    };
    add("q", query.q);
    add("county", query.county);
    add("dispatch_center", query.dispatchCenter);
    add("state", query.state);
    return params;
}

QStringList AddressRules::citySuggestionsFromReply(int status, const std::optional<Json>& decoded)
{
    QStringList out;
    if (status < 200 || status > 299 || !decoded || !decoded->is_object()) {
        return out;
    }
    const auto* success = member(*decoded, "success");
    const auto* cities = member(*decoded, "cities");
    // The flag's type is tested before its value is read, so the text "true" does not count.
    if (!success || !success->is_boolean() || !success->get<bool>() || !cities ||
        !cities->is_array()) {
        return out;
    }
    QSet<QString> seen;
    for (const auto& item : *cities) {
        const auto text = trim(textOrEmpty(&item));
        if (text.isEmpty() || seen.contains(text.toLower())) {
            continue;
        }
        // Lower case serves only the comparison; the first spelling met is the one offered.
        seen.insert(text.toLower());
        out.append(text);
    }
    return out;
}

QString AddressRules::joinAddress(const QStringList& parts)
{
    QStringList kept;
    for (const auto& p : parts) {
        if (!trim(p).isEmpty()) {
            kept.append(trim(p));
        }
    }
    return kept.join(QStringLiteral(", "));
}
