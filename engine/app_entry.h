#pragma once

#include <string>
#include <vector>

class QWidget;

namespace nelvo {
class Engine;

// The application library exports its entry with C linkage under this name (or the project's
// entry-point name). It runs on the UI thread once the event loop turns, after the host has
// registered the plug-ins, and puts its first screen into `view`.
using AppEntryFunction = void (*)(Engine& engine, QWidget* view,
                                  const std::vector<std::string>& arguments);
inline constexpr const char* kDefaultAppEntryName = "nelvo_app_main";

} // namespace nelvo

#define NELVO_APP_ENTRY(name)                                                                      \
    extern "C" Q_DECL_EXPORT void name(nelvo::Engine& engine, QWidget* view,                       \
                                       const std::vector<std::string>& arguments)
