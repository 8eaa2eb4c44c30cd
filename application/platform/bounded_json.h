#pragma once

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Parsing of JSON that comes from outside (replies, the preference file, the stored catalogue).
// Two things the library's own DOM parser does not guard against:
// - nesting: the parse itself is iterative, but copying, comparing and dumping a value recurse,
//   so a reply nested tens of thousands of levels deep overflows the stack later on. A document
//   nested deeper than maxDepth is refused here, so no such value ever exists.
// - many keys: the ordered object checks every earlier key on each insert, which makes an
//   object of 200,000 keys take minutes. Members are appended as they come and repeated keys
//   are resolved once per object (the first position keeps the last value, as the library does).
// And two values the library refuses, each failing the whole document over one value:
// - a lone surrogate escape ("\ud800", left by a server or proxy that cut text between the two
//   halves of an emoji) reads as U+FFFD;
// - a number beyond the range of a double (1e400) reads as an infinity of its sign, which no
//   reply can otherwise hold: the reader of a list leaves out the item that holds one
//   (holdsUnreadableNumber), and the rest of the document reads as sent.
namespace BoundedJson {

inline constexpr std::size_t maxDepth = 256;

namespace detail {

// The changes the text needs before the library reads it: the mended text (empty when it needs
// none) and, for each number out of range, in order, which of the text's null literals stands in
// for it and its sign.
struct Mended {
    std::string text;
    struct Overflow {
        std::size_t nullOrdinal;
        bool negative;
    };
    std::vector<Overflow> overflows;
};

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The code unit of a "\uXXXX" escape at p, or -1 when there is none.
inline long escapedUnit(const char* p, const char* last)
{
    if (last - p < 6 || p[0] != '\\' || p[1] != 'u') {
        return -1;
    }
    long unit = 0;
    for (int i = 2; i < 6; ++i) {
        const int h = hexValue(p[i]);
        if (h < 0) {
            return -1;
        }
        unit = unit * 16 + h;
    }
    return unit;
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The end of a JSON number at p, or nullptr when the text there is no well-formed number.
inline const char* numberEnd(const char* p, const char* last)
{
    if (p < last && *p == '-') {
        ++p;
    }
    if (p == last || !isDigit(*p)) {
        return nullptr;
    }
    if (*p == '0') {
        ++p;
    } else {
        while (p < last && isDigit(*p)) {
            ++p;
        }
    }
    if (p < last && *p == '.') {
        ++p;
        if (p == last || !isDigit(*p)) {
            return nullptr;
        }
        while (p < last && isDigit(*p)) {
            ++p;
        }
    }
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < last && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (p == last || !isDigit(*p)) {
            return nullptr;
        }
        while (p < last && isDigit(*p)) {
            ++p;
        }
    }
    return p;
}

// True when the well-formed number [first, last) is too large for a double. Its decimal
// magnitude decides all but the edge, which the standard conversion settles.
inline bool overflowsDouble(const char* first, const char* last)
{
    const char* p = first + (*first == '-' ? 1 : 0);
    long long integerDigits = 0;
    long long leadingFractionZeros = 0;
    bool nonZero = false;
    for (; p < last && isDigit(*p); ++p) {
        if (nonZero || *p != '0') {
            nonZero = true;
            ++integerDigits;
        }
    }
    if (p < last && *p == '.') {
        for (++p; p < last && isDigit(*p); ++p) {
            if (!nonZero) {
                if (*p == '0') {
                    ++leadingFractionZeros;
                } else {
                    nonZero = true;
                }
            }
        }
    }
    if (!nonZero) {
        return false;
    }
    long long exponent = 0;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negative = p < last && *p == '-';
        if (p < last && (*p == '+' || *p == '-')) {
            ++p;
        }
        for (; p < last && isDigit(*p); ++p) {
            if (exponent < 1'000'000) {
                exponent = exponent * 10 + (*p - '0');
            }
        }
        exponent = negative ? -exponent : exponent;
    }
    // The value is 0.d... times ten to the magnitude; the largest double is 0.1797... e309.
    const long long magnitude =
        (integerDigits > 0 ? integerDigits : -leadingFractionZeros) + exponent;
    if (magnitude != 309) {
        return magnitude > 309;
    }
    double value = 0;
    return std::from_chars(first, last, value).ec == std::errc::result_out_of_range;
}

// One pass over the text, outside strings and inside them, finding what mend() changes.
inline Mended mend(const char* first, const char* last)
{
    Mended out;
    auto edit = [&](const char* at, std::string_view with) {
        if (out.text.empty()) {
            out.text.assign(first, last);
        }
        out.text.replace(std::size_t(at - first), with.size(), with);
    };
    std::size_t nulls = 0;
    bool inString = false;
    for (const char* p = first; p < last; ++p) {
        const char c = *p;
        if (inString) {
            if (c == '"') {
                inString = false;
            } else if (c == '\\') {
                const long unit = escapedUnit(p, last);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const long next = escapedUnit(p + 6, last);
                    if (next >= 0xDC00 && next <= 0xDFFF) {
                        p += 11;
                        continue;
                    }
                }
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    edit(p, "\\ufffd");
                    p += 5;
                    continue;
                }
                ++p; // the escaped character, a quote among them
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == 'n') {
            ++nulls;
        } else if (c == '-' || isDigit(c)) {
            const char* end = numberEnd(p, last);
            if (!end) {
                continue;
            }
            if (overflowsDouble(p, end)) {
                // At least five characters ("1e309"): the literal and blanks take its place.
                std::string stand(std::size_t(end - p), ' ');
                stand.replace(0, 4, "null");
                edit(p, stand);
                out.overflows.push_back({nulls++, c == '-'});
            }
            p = end - 1;
        }
    }
    return out;
}

template <class J> class DomBuilder {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;
    using object_t = typename J::object_t;

    explicit DomBuilder(J& root, const std::vector<Mended::Overflow>* overflows = nullptr)
        : m_root(root), m_overflows(overflows)
    {
    }

    bool null()
    {
        const std::size_t ordinal = m_nulls++;
        if (m_overflows && m_nextOverflow < m_overflows->size() &&
            (*m_overflows)[m_nextOverflow].nullOrdinal == ordinal) {
            const bool negative = (*m_overflows)[m_nextOverflow++].negative;
            constexpr double infinity = std::numeric_limits<double>::infinity();
            return add(negative ? -infinity : infinity);
        }
        return add(nullptr);
    }
    bool boolean(bool v) { return add(v); }
    bool number_integer(number_integer_t v) { return add(v); }
    bool number_unsigned(number_unsigned_t v) { return add(v); }
    bool number_float(number_float_t v, const string_t&) { return add(v); }
    bool string(string_t& v) { return add(std::move(v)); }
    bool binary(binary_t& v) { return add(std::move(v)); }

    bool start_object(std::size_t) { return open(J::value_t::object); }
    bool start_array(std::size_t) { return open(J::value_t::array); }

    bool key(string_t& k)
    {
        auto& object = m_stack.back()->template get_ref<object_t&>();
        if constexpr (isOrdered) {
            object.Container::emplace_back(std::move(k), J());
            m_element = &object.Container::back().second;
        } else {
            m_element = &object[std::move(k)];
        }
        return true;
    }

    bool end_object()
    {
        if constexpr (isOrdered) {
            resolveRepeatedKeys(m_stack.back()->template get_ref<object_t&>());
        }
        m_stack.pop_back();
        return true;
    }

    bool end_array()
    {
        m_stack.pop_back();
        return true;
    }

    template <class Exception> bool parse_error(std::size_t, const std::string&, const Exception& e)
    {
        if constexpr (std::is_same_v<Exception, typename J::parse_error>) {
            m_error.emplace(e);
        } else {
            m_error.emplace(J::parse_error::create(101, 0, e.what(), nullptr));
        }
        return false;
    }

    const std::optional<typename J::parse_error>& error() const { return m_error; }

private:
    // The ordered object is a vector of members underneath (nlohmann::ordered_map).
    static constexpr bool isOrdered = requires { typename object_t::Container; };

    template <class V> J* place(V&& v)
    {
        if (m_stack.empty()) {
            m_root = J(std::forward<V>(v));
            return &m_root;
        }
        if (m_stack.back()->is_array()) {
            auto& array = m_stack.back()->template get_ref<typename J::array_t&>();
            array.emplace_back(std::forward<V>(v));
            return &array.back();
        }
        *m_element = J(std::forward<V>(v));
        return m_element;
    }

    template <class V> bool add(V&& v)
    {
        place(std::forward<V>(v));
        return true;
    }

    bool open(typename J::value_t type)
    {
        if (m_stack.size() >= maxDepth) {
            m_error.emplace(J::parse_error::create(
                101, 0, "nesting deeper than " + std::to_string(maxDepth) + " levels", nullptr));
            return false;
        }
        m_stack.push_back(place(type));
        return true;
    }

    static void resolveRepeatedKeys(object_t& object)
    {
        const std::size_t n = object.size();
        bool repeated = false;
        if (n <= 16) {
            for (std::size_t i = 1; i < n && !repeated; ++i) {
                for (std::size_t j = 0; j < i && !repeated; ++j) {
                    repeated = object.Container::operator[](i).first ==
                               object.Container::operator[](j).first;
                }
            }
        } else {
            std::unordered_set<std::string_view> seen;
            seen.reserve(n);
            for (std::size_t i = 0; i < n && !repeated; ++i) {
                repeated = !seen.insert(object.Container::operator[](i).first).second;
            }
        }
        if (!repeated) {
            return;
        }
        object_t merged;
        std::unordered_map<std::string_view, std::size_t> at;
        at.reserve(n);
        for (auto& [k, v] : object) {
            if (const auto it = at.find(k); it != at.end()) {
                merged.Container::operator[](it->second).second = std::move(v);
            } else {
                at.emplace(k, merged.size());
                merged.Container::emplace_back(k, std::move(v));
            }
        }
        object = std::move(merged);
    }

    J& m_root;
    const std::vector<Mended::Overflow>* m_overflows;
    std::size_t m_nulls = 0;
    std::size_t m_nextOverflow = 0;
    std::vector<J*> m_stack;
    J* m_element = nullptr;
    std::optional<typename J::parse_error> m_error;
};

} // namespace detail

// The whole text as one JSON value; throws J::parse_error in the library's own words, and for
// nesting deeper than maxDepth.
template <class J> J parse(const char* first, const char* last)
{
    const detail::Mended mended = detail::mend(first, last);
    if (!mended.text.empty()) {
        first = mended.text.data();
        last = first + mended.text.size();
    }
    J root;
    detail::DomBuilder<J> builder(root, &mended.overflows);
    const bool ok = J::sax_parse(first, last, &builder);
    if (!ok || builder.error()) {
        if (builder.error()) {
            throw *builder.error();
        }
        throw J::parse_error::create(101, 0, "unreadable JSON", nullptr);
    }
    return root;
}

// parse, with nullopt for anything it refuses.
template <class J> std::optional<J> tryParse(const char* first, const char* last)
{
    try {
        return parse<J>(first, last);
    } catch (const typename J::exception&) {
        return std::nullopt;
    }
}

// True when the value holds, at any depth, a number that was out of range in the text.
template <class J> bool holdsUnreadableNumber(const J& value)
{
    if (value.is_number_float()) {
        return !std::isfinite(value.template get<double>());
    }
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (holdsUnreadableNumber(item)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace BoundedJson
