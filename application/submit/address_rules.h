#pragma once

#include "backend/api.h"
#include "backend/json_read.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace AddressRules {

// Trimmed, upper-cased and cut to two characters.
QString normalizeState(const QString& text);

// The first entry equal to the text ignoring case, else the first starting with it, else the
// first containing it; none for a text shorter than two characters after trimming.
std::optional<QString> bestMatch(const QStringList& candidates, const QString& typed);

struct CityQuery {
    int limit = 80;
    QString q;
    QString county;
    QString dispatchCenter;
    QString state;
};
// The city-suggestion query: the limit clamped to 1..200, then each non-empty filter.
QueryParams cityQueryParams(const CityQuery& query);
// The "cities" of a successful reply, trimmed, blanks and case-insensitive repeats dropped;
// anything else gives none.
QStringList citySuggestionsFromReply(int status, const std::optional<Json>& decoded);

// The non-empty parts joined with ", ".
QString joinAddress(const QStringList& parts);

} // namespace AddressRules
