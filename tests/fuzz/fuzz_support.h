#pragma once

#include "backend/json_read.h"

#include <QCoreApplication>
#include <QString>
#include <cstddef>
#include <cstdint>

// The readers use Qt text and file classes, some of which want an application object.
inline void ensureFuzzApp()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

inline QString fuzzText(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Hands `read` the document a server could send, then each element or member of it: lists of
// records arrive as arrays or under a member of the reply, and a reader meets both.
template <typename Read> void readEveryRecord(const QString& text, Read&& read)
{
    const auto parsed = JsonRead::parse(text);
    if (!parsed) {
        return;
    }
    read(*parsed);
    if (parsed->is_array()) {
        for (const auto& element : *parsed) {
            read(element);
        }
    } else if (parsed->is_object()) {
        for (const auto& [key, member] : parsed->items()) {
            (void)key;
            read(member);
        }
    }
}
