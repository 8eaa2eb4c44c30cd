#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// The key-value preference store: strings, integers, booleans, doubles and string lists under
// text keys, kept in one JSON file that is read once and rewritten atomically on every change.
// A value read with another type than it was stored with reads as absent. A write that cannot
// reach the disk throws StorageError and leaves the in-memory value changed, so the process
// goes on with what the user did; the file keeps its previous complete content.
class PreferenceStore {
public:
    explicit PreferenceStore(QString filePath);

    // The process-wide store in the per-user data folder.
    static PreferenceStore& instance();
    // Tests point the process-wide store at a file of their own; nullptr restores the default.
    static void setInstanceForTest(PreferenceStore* store);

    const QString& filePath() const { return m_filePath; }
    // The name under which an unreadable file was kept, empty when the file read fine.
    const QString& setAsideFile() const { return m_setAside; }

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

    // Re-reads the file (used by tests that edit it behind the store's back).
    void reload();

private:
    void load();
    void set(const QString& key, nlohmann::json value);
    void write();
    const nlohmann::json* find(const QString& key) const;

    QString m_filePath;
    QString m_setAside;
    nlohmann::json m_values = nlohmann::json::object();
    // False from the start of a write until it reached the disk: only then may a set that
    // repeats a stored value skip the write, which would put the same text in the file again.
    bool m_fileMatches = true;
};
