#pragma once

#include "backend/json_read.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

// The readers use Qt text and file classes, some of which want an application object. What they
// log is still formatted, but not written: a run would otherwise spend its time writing it.
inline void ensureFuzzApp()
{
    if (!QCoreApplication::instance()) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// The bytes as the preference file a store opens, alone in a folder of the run's own (a store
// that could not read a file keeps it aside there); empty when it cannot be written.
inline QString fuzzPreferenceFile(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    for (const auto& name : QDir(dir.path()).entryList(QDir::Files)) {
        QFile::remove(dir.filePath(name));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
        return {};
    }
    return path;
}

inline QString fuzzText(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The elements of a list, or none: a reader of rows meets a list where it expects one, and
// anything else besides.
inline QList<Json> listOf(const Json& value)
{
    QList<Json> items;
    if (value.is_array()) {
        for (const auto& item : value) {
            items.append(item);
        }
    }
    return items;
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
