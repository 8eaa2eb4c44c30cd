#include "application_preload.h"
#include "engine/process_output.h"
#include "host_window.h"

#include <QApplication>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Before anything can print: every line of the program's output, and of the libraries it
    // loads, passes the mask the application hands in once it holds secrets.
    nelvo::ProcessOutput output;

    // Taken before the application object removes the toolkit's own options: the application
    // gets every argument after the program name, in order.
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(QString::fromLocal8Bit(argv[i]).toStdString());
    }

    nelvo::EngineProject project = nelvo::EngineProject::fromBaseFolder(QStringLiteral("data"));
    project.entryPointArguments = std::move(arguments);
    // The application module loads beside the connection to the display, which takes longer.
    ApplicationPreload preload(project.applicationLibraryPath);

    QApplication app(argc, argv);
    preload.wait();

    HostWindow window(project);
    if (!window.open(QStringLiteral("Nelvo Alerts"), 80, 60, 1440, 900)) {
        return 1;
    }
    // 0 once the window was closed.
    return app.exec();
}
