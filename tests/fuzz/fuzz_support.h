#pragma once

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
