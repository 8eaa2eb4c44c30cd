/*
 * Reads JSON values by one set of lenient rules and passes parsing on to BoundedJson. Lookups
 * return pointers into the document, null when nothing is found, and the readers accept that null,
 * so calls can be chained without checks. textForm() is the base: the trimmed, list, flag and
 * integer readers fall back on its text for values they do not handle directly. No state is kept
 * between calls.
 */
#include "backend/json_read.h"

#include "backend/json_read_flags.h"
#include "platform/bounded_json.h"

#include <charconv>
#include <cmath>

namespace JsonRead {

namespace {
bool isTrimChar(QChar c)
{
    // U+FEFF is not white space to Qt, so it is tested by itself.
    return c.isSpace() || c.unicode() == 0xFEFF;
}

QString doubleText(double d)
{
    if (std::isnan(d)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(d)) {
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    QString text = QString::fromLatin1(buf, res.ptr - buf);
    // to_chars writes 3.0 as "3", and the suffix restores "3.0". It may also pick an exponent, as
    // in "1e+05" for 100000.0, where a suffix would spoil the number.
    if (std::trunc(d) == d && std::fabs(d) < 1e21 && !text.contains(QLatin1Char('e'))) {
        text += QStringLiteral(".0");
    }
    return text;
}
} // namespace

QString trim(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimChar(text.at(start))) {
        ++start;
    }
    while (end > start && isTrimChar(text.at(end - 1))) {
        --end;
    }
    // Text with nothing to cut is returned as it is, sharing its data.
    return (start == 0 && end == text.size()) ? text : text.mid(start, end - start);
}

std::optional<QString> textForm(const Json* value)
{
    if (!value || value->is_null() || value->is_discarded()) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return QString::fromStdString(value->get_ref<const std::string&>());
    }
    // The unsigned test has to come first: the library also calls unsigned values integers, and
    // one above the signed 64-bit maximum would turn negative in the next branch.
    if (value->is_number_unsigned()) {
        return QString::number(value->get<quint64>());
    }
    if (value->is_number_integer()) {
        return QString::number(value->get<qint64>());
    }
    if (value->is_number_float()) {
        return doubleText(value->get<double>());
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return dump(*value);
}

QString textOrEmpty(const Json* value)
{
    return textForm(value).value_or(QString());
}

std::optional<QString> nullableText(const Json* value)
{
    auto text = textForm(value);
    if (!text) {
        return std::nullopt;
    }
    auto t = trim(*text);
    if (t.isEmpty()) {
        return std::nullopt;
    }
    return t;
}

QString trimmedText(const Json* value)
{
    return nullableText(value).value_or(QString());
}

// The result points into the given object, which must outlive it.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Only null and missing values are passed over, so false, 0 and an empty text all count as found.
const Json* firstOf(const Json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const auto* v = member(object, key);
        if (v && !v->is_null()) {
            return v;
        }
    }
    return nullptr;
}

const Json* firstNonBlank(const Json& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const auto* v = member(object, key);
        if (nullableText(v)) {
            return v;
        }
    }
    return nullptr;
}

bool boolish(const Json* value)
{
    if (!value || value->is_null()) {
        return false;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number_unsigned()) {
        return value->get<quint64>() == 1;
    }
    if (value->is_number_integer()) {
        return value->get<qint64>() == 1;
    }
    if (value->is_number_float()) {
        // 1.9 truncates to 1 and is true, while 0.9 and 2.0 are false.
        return std::trunc(value->get<double>()) == 1.0;
    }
    // The argument is now a QString, so this calls the text overload and does not recurse.
    return boolish(trim(textOrEmpty(value)));
}

std::optional<bool> flagText(const QString& text, unsigned words)
{
    const QString t = text.toLower();
    const auto either = [&t](unsigned on, unsigned word, QStringView yes,
                             QStringView no) -> std::optional<bool> {
        // A word pair the reader did not ask for is no answer at all, so "yes" without YesNo gives
        // nullopt.
        if ((on & word) == 0) {
            return std::nullopt;
        }
        if (t == yes) {
            return true;
        }
        // "ok" has no false form. Without the empty check, an empty text would match the missing
        // word and read as false instead of nullopt.
        if (!no.isEmpty() && t == no) {
            return false;
        }
        return std::nullopt;
    };
    if (t == u"1" || t == u"true") {
        return true;
    }
    if (t == u"0" || t == u"false") {
        return false;
    }
    for (const auto& answer :
         {either(words, YesNo, u"yes", u"no"), either(words, YN, u"y", u"n"),
          either(words, OnOff, u"on", u"off"), either(words, OkFlag, u"ok", {}),
          either(words, EnabledDisabled, u"enabled", u"disabled")}) {
        if (answer) {
            return answer;
        }
    }
    return std::nullopt;
}

std::optional<qint64> parseIntText(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    qsizetype i = 0;
    if (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) {
        i = 1;
    }
    if (i >= text.size()) {
        return std::nullopt;
    }
    // Checked by hand because toLongLong also accepts surrounding white space. "+7" passes, while
    // "-", "1.0" and " 7" do not.
    for (qsizetype j = i; j < text.size(); ++j) {
        const auto c = text.at(j).unicode();
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    const auto v = text.toLongLong(&ok, 10);
    // Only digits are left by now, so this catches values outside the signed 64-bit range.
    if (!ok) {
        return std::nullopt;
    }
    return v;
}

std::optional<qint64> intOf(const Json* value)
{
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        return static_cast<qint64>(value->get<quint64>());
    }
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    // " 42 " gives 42, but the fraction number 3.0 has the text "3.0" and gives nullopt.
    return parseIntText(trim(textOrEmpty(value)));
}

std::optional<Json> parse(const QString& text)
{
    const auto utf8 = text.toUtf8();
    return BoundedJson::tryParse<Json>(utf8.constBegin(), utf8.constEnd());
}

Json decode(const QByteArray& utf8)
{
    return BoundedJson::parse<Json>(utf8.constBegin(), utf8.constEnd());
}

QString dump(const Json& value)
{
    // Invalid UTF-8 is replaced with U+FFFD; the library's default handler would throw instead.
    // Characters outside ASCII are written unescaped.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool holdsUnreadableNumber(const Json& value)
{
    return BoundedJson::holdsUnreadableNumber(value);
}

// Anything but a list gives an empty result. Null items are dropped in either mode: " a ", null,
// "" and 3 become "a" and "3", with an empty text between them when dropEmpty is false.
QStringList stringList(const Json* value, bool dropEmpty)
{
    QStringList out;
    if (!value || !value->is_array()) {
        return out;
    }
    for (const auto& item : *value) {
        if (item.is_null()) {
            continue;
        }
        const auto t = trim(textOrEmpty(&item));
        if (dropEmpty && t.isEmpty()) {
            continue;
        }
        out << t;
    }
    return out;
}

} // namespace JsonRead
