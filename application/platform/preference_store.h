#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class QObject;

// The key-value preference store: strings, integers, booleans, doubles and string lists under
// text keys, kept in one JSON file that is read once and rewritten atomically (a crash mid-write
// leaves the previous complete file).
//
// A change is visible to readers at once; the file is rewritten once per turn of the event
// loop, however many changes that turn made (start-up stores a dozen values within a few
// milliseconds, and each write syncs the file to disk). Pending changes are also written when
// the application quits and when the store is destroyed. Without an application object every
// change is written at once.
//
// A value read with another type than it was stored with reads as absent. A deferred write that
// cannot reach the disk is logged and tried again with the next change; `flush()` writes now
// and throws StorageError instead, for callers that must not go on when the disk refused.
// Either way the in-memory value stays changed, so the process goes on with what the user did,
// and the file keeps its previous complete content.
class PreferenceStore {
public:
    explicit PreferenceStore(QString filePath);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // The process-wide store in the per-user data folder.
    static PreferenceStore& instance();
    // Tests point the process-wide store at a file of their own; nullptr restores the default.
    static void setInstanceForTest(PreferenceStore* store);

    const QString& filePath() const { return m_filePath; }
    // The largest file that is read, as large as the largest reply the program reads (8 MB). A
    // larger one is kept aside as an unreadable one is, and the store starts empty.
    static const qint64 largestFile;

    // The name under which an unreadable file was kept, empty when the file read fine.
    const QString& setAsideFile() const { return m_setAside; }
    // True when the file was a symbolic link, which is not followed: the store started empty.
    bool refusedLink() const { return m_refusedLink; }

    bool contains(const QString& key) const;
    QStringList keys() const;

    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, qint64 value);
    void setBool(const QString& key, bool value);
    void setDouble(const QString& key, double value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);

    // Writes the changes not yet on disk now; nothing when there are none. Throws StorageError
    // when the file cannot be written; the changes then stay pending.
    void flush();
    bool hasUnwrittenChanges() const { return m_unwritten; }

    // Re-reads the file (used by tests that edit it behind the store's back); changes not yet
    // written are dropped.
    void reload();

private:
    void load();
    void set(const QString& key, nlohmann::json value);
    void changed();
    void scheduleWrite();
    // The deferred write: a failure is logged, and the changes stay pending.
    void writePending() noexcept;
    void write();
    const nlohmann::json* find(const QString& key) const;

    QString m_filePath;
    bool m_refusedLink = false;
    QString m_setAside;
    nlohmann::json m_values = nlohmann::json::object();
    // True from a change until a write of it reached the disk; a set that repeats a stored
    // value while the file holds it writes nothing.
    bool m_unwritten = false;
    bool m_writeQueued = false;
    bool m_quitHooked = false;
    // Receives the deferred write in the store's thread; gone with the store, so a write queued
    // for a store that no longer exists never runs.
    std::unique_ptr<QObject> m_writer;
};
