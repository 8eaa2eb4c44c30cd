/*
 * Loads a shared library at the first symbol lookup and remembers the outcome, so a failed load is
 * not tried again. The path is settled earlier, at construction, from the folder of the module
 * that holds the anchor address.
 */
#include "lazy_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <dlfcn.h>
#endif

namespace nelvo {

LazyLibrary::LazyLibrary(QString fileName, const void* anchor)
    : m_path(QDir(folderOf(anchor)).filePath(fileName))
{
}

// Never unloaded (see the class comment): the QLibrary object goes, the library stays.
LazyLibrary::~LazyLibrary() = default;

QFunctionPointer LazyLibrary::resolve(const char* symbol)
{
    if (m_state == State::NotTried) {
        m_library = std::make_unique<QLibrary>(m_path);
        if (m_library->load()) {
            m_state = State::Loaded;
        } else {
            m_state = State::Failed;
            m_error = m_library->errorString();
        }
    }
    if (m_state != State::Loaded) {
        return nullptr;
    }
    QFunctionPointer function = m_library->resolve(symbol);
    if (!function) {
        // The state stays Loaded: one missing symbol does not stop others from being resolved.
        m_error = m_library->errorString();
    }
    return function;
}

QString LazyLibrary::folderOf(const void* address)
{
#if defined(Q_OS_UNIX)
    Dl_info info{};
    // A null anchor, or an address in no loaded module, falls through to the program's folder.
    if (address && dladdr(address, &info) != 0 && info.dli_fname && *info.dli_fname) {
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    }
#else
    Q_UNUSED(address);
#endif
    // Shipped side by side with the program.
    return QCoreApplication::applicationDirPath();
}

} // namespace nelvo
