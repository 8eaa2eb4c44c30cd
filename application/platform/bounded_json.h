#pragma once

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
namespace BoundedJson {

inline constexpr std::size_t maxDepth = 256;

namespace detail {

template <class J> class DomBuilder {
public:
    using number_integer_t = typename J::number_integer_t;
    using number_unsigned_t = typename J::number_unsigned_t;
    using number_float_t = typename J::number_float_t;
    using string_t = typename J::string_t;
    using binary_t = typename J::binary_t;
    using object_t = typename J::object_t;

    explicit DomBuilder(J& root) : m_root(root) {}

    bool null() { return add(nullptr); }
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
    std::vector<J*> m_stack;
    J* m_element = nullptr;
    std::optional<typename J::parse_error> m_error;
};

} // namespace detail

// The whole text as one JSON value; throws J::parse_error in the library's own words, and for
// nesting deeper than maxDepth.
template <class J> J parse(const char* first, const char* last)
{
    J root;
    detail::DomBuilder<J> builder(root);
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

} // namespace BoundedJson
