#pragma once

#include "engine_export.h"

#include <QString>
#include <string>
#include <vector>

namespace nelvo {

// What the engine loads: the application library and its data, and what the entry receives.
struct NELVO_ENGINE_EXPORT EngineProject {
    QString assetsPath;
    QString icuDataPath;
    QString applicationLibraryPath;
    // Empty selects the application's default entry.
    std::string entryPointName;
    // UTF-8, in command-line order.
    std::vector<std::string> entryPointArguments;
    int option1 = 0;
    int option2 = 0;

    // The project of a base folder such as "data": its asset folder, "icudtl.dat" and "app.so".
    static EngineProject fromBaseFolder(const QString& baseFolder);

    // Relative paths name files shipped beside the program, so they are taken from the
    // executable's folder and never from the working directory the program was started in.
    static QString resolvePath(const QString& path);
};

inline constexpr const char* kAssetFolderName = "nelvo_assets";

} // namespace nelvo
