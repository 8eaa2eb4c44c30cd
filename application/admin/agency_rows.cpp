/*
 * Turns agency records from the server, whose key names vary, into rows with one fixed set of
 * keys, then searches those rows and readies them for editing and sending. normalize does the
 * renaming, and editorRow passes an existing record through it before the editor sees it;
 * prepareSave later takes the edited row and returns either a row to send or a refusal text. For
 * searching, searchText and searchQuery bring both sides to lower case, and matches relies on
 * that, since it compares exactly. Apart from the county list, which is built once, nothing is
 * kept between calls.
 */
#include "admin/agency_rows.h"

#include "platform/home_state.h"
#include "region/region_counties.h"

using namespace JsonRead;

namespace AgencyRows {

namespace {
// Between the searched texts of a row: a character no one types into a search field.
constexpr QChar kApart = QChar(0x1F);
constexpr const char* kSearched[] = {"dept_name", "dept_code", "county_name", "dispatch_center"};

// The first alias with text left after trimming wins, so a blank value does not hide a later one:
// {"dept_name": " ", "name": "Fire"} gives "Fire". When none has text the result is empty.
QString pick(const Json& row, std::initializer_list<const char*> aliases)
{
    for (const char* key : aliases) {
        const auto t = trim(textOrEmpty(member(row, key)));
        if (!t.isEmpty()) {
            return t;
        }
    }
    return {};
}

bool isAll(const Json& row)
{
    return text(row, "county_name").trimmed().toUpper() == QStringLiteral("ALL");
}

// Fills only a blank code, so a code already entered for "ALL" is kept; rows of other counties are
// left alone.
void codeForAll(Json& row)
{
    if (isAll(row) && text(row, "county_code").trimmed().isEmpty()) {
        row["county_code"] = "99";
    }
}
} // namespace

const QStringList& countyChoices()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and the region's counties are read once.
    static const QStringList choices = QStringList{QStringLiteral("ALL")} + RegionCounties::all();
    return choices;
}

std::optional<qint64> readId(const Json& row)
{
    const auto* value = firstOf(row, {"id", "agency_id", "dept_id"});
    if (!value) {
        return std::nullopt;
    }
    return parseIntText(trim(textOrEmpty(value)));
}

qint64 id(const Json& row)
{
    // A missing or unreadable id and a real 0 look the same here; callers that must tell them
    // apart need readId.
    return readId(row).value_or(0);
}

QString text(const Json& row, const char* key)
{
    return textOrEmpty(member(row, key));
}

Json normalize(const Json& serverRow)
{
    // Starting from an empty object drops server keys outside the alias lists. Each of `keys` is
    // set, if only to an empty text, and editorRow counts on that when it copies them by name.
    Json row = Json::object();
    row["id"] = id(serverRow);
    row["dept_name"] =
        pick(serverRow, {"dept_name", "agency_name", "department_name", "name"}).toStdString();
    row["dept_code"] =
        pick(serverRow, {"dept_code", "agency_code", "department_code", "code"}).toStdString();
    row["county_name"] = pick(serverRow, {"county_name", "county"}).toStdString();
    row["county_code"] = pick(serverRow, {"county_code", "county_fips", "fips"}).toStdString();
    row["dispatch_center"] = pick(serverRow, {"dispatch_center", "dispatchCenter",
                                              "dispatch_center_name", "center_name"})
                                 .toStdString();
    row["state"] = pick(serverRow, {"state", "state_code"}).toStdString();
    row["zip_code"] = pick(serverRow, {"zip_code", "zip", "zipcode"}).toStdString();
    return row;
}

QList<Json> filtered(const QList<Json>& rows, const QString& query)
{
    const auto q = searchQuery(query);
    if (q.isEmpty()) {
        return rows;
    }
    QList<Json> out;
    for (const auto& row : rows) {
        if (matches(searchText(row), q)) {
            out << row;
        }
    }
    return out;
}

QString searchText(const Json& row)
{
    QString out;
    for (const char* key : kSearched) {
        // Compares pointers, not texts, to spot the first entry. Empty texts keep their
        // separators, so name "Fire" and county "Lee" alone give "fire", two separators, "lee" and
        // one more.
        if (key != kSearched[0]) {
            out += kApart;
        }
        out += text(row, key).toLower();
    }
    return out;
}

QString searchQuery(const QString& typed)
{
    return typed.trimmed().toLower();
}

bool matches(const QString& text, const QString& query)
{
    if (query.isEmpty()) {
        return true;
    }
    // A query that holds the separator itself is matched text by text, as it is typed.
    if (query.contains(kApart)) {
        // The split parts no longer hold the separator, so a query containing it finds nothing,
        // where a plain search could match across two texts.
        for (const QStringView one : QStringView(text).split(kApart)) {
            if (one.contains(query)) {
                return true;
            }
        }
        return false;
    }
    return text.contains(query);
}

bool matches(QByteArrayView text, QByteArrayView query)
{
    if (query.isEmpty()) {
        return true;
    }
    // UTF-8 keeps a match of characters a match of bytes, and the separator one byte of its own.
    const char apart = char(kApart.unicode());
    if (query.contains(apart)) {
        while (!text.isEmpty()) {
            const qsizetype end = text.indexOf(apart);
            const QByteArrayView one = end < 0 ? text : text.first(end);
            if (one.contains(query)) {
                return true;
            }
            // Moves past the separator just found, or empties the view after the last text, which
            // ends the loop.
            text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
        }
        return false;
    }
    return text.contains(query);
}

Json editorRow(const std::optional<Json>& existing, const QString& county)
{
    Json row = Json::object();
    if (existing) {
        // An existing record keeps its own county, even a blank one; `county` is used only for a
        // new row.
        const auto n = normalize(*existing);
        for (const char* key : keys) {
            row[key] = n[key];
        }
    } else {
        row["id"] = 0;
        row["dept_name"] = "";
        row["dept_code"] = "";
        row["county_name"] = county.trimmed().toStdString();
        row["county_code"] = "";
        row["dispatch_center"] = "";
        row["state"] = HomeState::code.toStdString();
        row["zip_code"] = "";
    }
    // Runs for both branches, so a new row opened in county "ALL" starts with code "99" too.
    codeForAll(row);
    return row;
}

std::optional<QString> dialogProblem(const Json& row)
{
    if (text(row, "dept_name").trimmed().isEmpty()) {
        return QStringLiteral("Agency name is required.");
    }
    return std::nullopt;
}

std::variant<Json, QString> prepareSave(Json row, const QString& county, bool editingExisting)
{
    if (text(row, "dept_name").trimmed().isEmpty()) {
        return QStringLiteral("Agency name is required.");
    }
    // An id of 0 asks the server for a new agency: an edit must never send it.
    if (editingExisting && id(row) < 1) {
        // An id such as "abc" cannot be read, becomes 0 through id() and is refused here, as are
        // negative ids.
        return QStringLiteral("This agency has no valid id; it cannot be edited.");
    }
    // The county has to be filled before codeForAll looks at it: a cleared name replaced by "ALL"
    // then also gets its code.
    if (text(row, "county_name").trimmed().isEmpty()) {
        row["county_name"] = county.toStdString();
    }
    codeForAll(row);
    return row;
}

} // namespace AgencyRows
