#include "application_preload.h"

#include <climits>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {
// The program's folder, read before the application object that would otherwise tell it exists;
// empty when the system does not say.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string exe(path, static_cast<size_t>(length));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}
} // namespace

ApplicationPreload::ApplicationPreload(const QString& relativePath)
{
    const std::string folder = programFolder();
    if (folder.empty() || relativePath.isEmpty()) {
        return;
    }
    const std::string path = relativePath.startsWith(QLatin1Char('/'))
                                 ? relativePath.toStdString()
                                 : folder + '/' + relativePath.toStdString();
    // The flags the toolkit's library loader uses, so that its own load shares this handle.
    m_thread =
        std::thread([this, path] { m_handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL); });
}

ApplicationPreload::~ApplicationPreload()
{
    wait();
    // The engine holds its own reference and never lets the module go.
    if (m_handle) {
        dlclose(m_handle);
    }
}

void ApplicationPreload::wait()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
