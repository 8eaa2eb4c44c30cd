#pragma once

#include "platform/preference_store.h"

#include <QString>
#include <QStringList>
#include <limits>
#include <optional>
#include <type_traits>

// A preference declared once with its name, type and default, next to the code that owns it:
//
//   inline const PrefKey<bool> kShowClosed{QStringLiteral("feed_show_closed"), false};
//   if (kShowClosed.read(*services.prefs)) { ... }
//   kShowClosed.write(true, *services.prefs);
//
// A missing value, or one stored with another type, reads as the default. Writes go through
// PreferenceStore and reach the file as its setters' do. The store is always named: a default
// one would be the process-wide store, read where the world's was meant.
template <typename T> struct PrefKey {
    static_assert(std::is_same_v<T, QString> || std::is_same_v<T, qint64> ||
                      std::is_same_v<T, int> || std::is_same_v<T, bool> ||
                      std::is_same_v<T, double> || std::is_same_v<T, QStringList>,
                  "the preference store keeps strings, integers, booleans, doubles and string "
                  "lists");

    QString name;
    T defaultValue{};

    // Whether a value of this key's type is stored.
    bool isSet(const PreferenceStore& store) const { return stored(store).has_value(); }

    T read(const PreferenceStore& store) const
    {
        const auto value = stored(store);
        return value ? *value : defaultValue;
    }

    void write(const T& value, PreferenceStore& store) const
    {
        if constexpr (std::is_same_v<T, QString>) {
            store.setString(name, value);
        } else if constexpr (std::is_same_v<T, qint64> || std::is_same_v<T, int>) {
            store.setInt(name, qint64(value));
        } else if constexpr (std::is_same_v<T, bool>) {
            store.setBool(name, value);
        } else if constexpr (std::is_same_v<T, double>) {
            store.setDouble(name, value);
        } else {
            store.setStringList(name, value);
        }
    }

    void remove(PreferenceStore& store) const { store.remove(name); }

private:
    std::optional<T> stored(const PreferenceStore& store) const
    {
        if constexpr (std::is_same_v<T, QString>) {
            return store.getString(name);
        } else if constexpr (std::is_same_v<T, qint64>) {
            return store.getInt(name);
        } else if constexpr (std::is_same_v<T, int>) {
            // A stored number outside int's range is not this key's value.
            const auto v = store.getInt(name);
            if (!v || *v < std::numeric_limits<int>::min() ||
                *v > std::numeric_limits<int>::max()) {
                return std::nullopt;
            }
            return int(*v);
        } else if constexpr (std::is_same_v<T, bool>) {
            return store.getBool(name);
        } else if constexpr (std::is_same_v<T, double>) {
            return store.getDouble(name);
        } else {
            return store.getStringList(name);
        }
    }
};
