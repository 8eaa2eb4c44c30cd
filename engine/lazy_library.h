#pragma once

#include "engine_export.h"

#include <QLibrary>
#include <QString>
#include <memory>

namespace nelvo {

// A plug-in's implementation library, loaded the first time it is needed. The plug-in library
// itself stays light (it registers its interface at start); the library behind it, with the
// framework it links (media, positioning), is loaded only when the application first asks for
// what it provides, so that the program's first frame never waits for it. Once loaded it stays
// loaded: the objects it made may live until the program ends.
class NELVO_ENGINE_EXPORT LazyLibrary {
public:
    // `fileName` is the library's file name; it is looked for in the folder of the library
    // that holds `anchor` (an address inside the plug-in library), where it is shipped.
    LazyLibrary(QString fileName, const void* anchor);
    ~LazyLibrary();
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The exported function `symbol`, loading the library on first use; null when the library
    // or the function is missing, and errorString() says why. A failed load is not retried.
    QFunctionPointer resolve(const char* symbol);
    bool isLoaded() const { return m_state == State::Loaded; }
    QString errorString() const { return m_error; }
    QString filePath() const { return m_path; }

    // The folder of the loaded module (program or library) that holds `address`.
    static QString folderOf(const void* address);

private:
    enum class State { NotTried, Loaded, Failed };

    QString m_path;
    std::unique_ptr<QLibrary> m_library;
    State m_state = State::NotTried;
    QString m_error;
};

} // namespace nelvo
