#pragma once

#include "platform/preference_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

// A preference store that reads what was put into it and then fails every write, as a full or
// read-only disk would: its folder is replaced by a plain file (which stops root, too).
class BrokenStore {
public:
    BrokenStore() : m_folder(m_dir.filePath(QStringLiteral("prefs")))
    {
        store = std::make_unique<PreferenceStore>(m_folder + QStringLiteral("/preferences.json"));
    }
    void breakWrites()
    {
        QDir(m_folder).removeRecursively();
        QFile blocker(m_folder);
        blocker.open(QIODevice::WriteOnly);
    }

private:
    // Declared before the store: the store writes what it still holds when it goes, and going
    // after its folder it made the folder again, left behind in the temporary folder.
    QTemporaryDir m_dir;
    QString m_folder;

public:
    std::unique_ptr<PreferenceStore> store;
};
