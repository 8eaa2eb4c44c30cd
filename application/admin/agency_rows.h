#pragma once

// The agency directory's rows and the editor's rules, without widgets. A row is a JSON object
// with exactly the keys of `keys`, in that order; the server's own key names are read through
// their aliases.
#include "backend/json_read.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

namespace AgencyRows {

inline constexpr const char* keys[] = {"id",          "dept_name",       "dept_code", "county_name",
                                       "county_code", "dispatch_center", "state",     "zip_code"};

// "ALL", then the region's counties.
const QStringList& countyChoices();

// id: the first of "id", "agency_id", "dept_id" present and not null (an empty text stops the
// search), as a whole decimal number; std::nullopt when absent or not a number.
std::optional<qint64> readId(const Json& row);
Json normalize(const Json& serverRow);
QString text(const Json& row, const char* key);
qint64 id(const Json& row);

// The rows that match a search text (name, code, county or dispatch center).
QList<Json> filtered(const QList<Json>& rows, const QString& query);
// What a search reads of a row, made once per row: the searched texts in lower case, kept apart
// so that a search never matches across two of them.
QString searchText(const Json& row);
// The search text as `matches` takes it: trimmed, in lower case; empty matches every row.
QString searchQuery(const QString& typed);
// Whether a row whose searchText is `text` matches a query made by searchQuery.
bool matches(const QString& text, const QString& query);
// The same over both texts in UTF-8, for a long list kept in its smaller form.
bool matches(QByteArrayView text, QByteArrayView query);

// The row the editor opens with: a copy of an existing row, or a new one in `county`.
Json editorRow(const std::optional<Json>& existing, const QString& county);

// A row that can be sent, or the text that refuses it. `county` fills a cleared county name.
// `editingExisting` marks an edit of a listed row: without a readable id it would create a
// second agency on the server.
std::variant<Json, QString> prepareSave(Json row, const QString& county, bool editingExisting);

// The dialog's own check before it closes: the text to show, or none.
std::optional<QString> dialogProblem(const Json& row);

} // namespace AgencyRows
