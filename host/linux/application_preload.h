#pragma once

#include <QString>
#include <thread>

// Loads the application module, and the libraries it needs, on a thread of its own while the
// toolkit connects to the display. The engine opens the same file once the window is made and
// then finds it mapped and relocated, instead of doing that work on the window's thread.
//
// The module's static initialisers run on that thread before the application object exists, so
// they may build plain data only (strings, tables), never objects of the toolkit.
class ApplicationPreload {
public:
    // `relativePath` names the module beside the program, as the engine's project does.
    explicit ApplicationPreload(const QString& relativePath);
    ~ApplicationPreload();
    ApplicationPreload(const ApplicationPreload&) = delete;
    ApplicationPreload& operator=(const ApplicationPreload&) = delete;

    // Returns once the load has ended, whatever its outcome: a module that cannot be loaded is
    // reported by the engine, which tries again.
    void wait();

private:
    std::thread m_thread;
    void* m_handle = nullptr;
};
