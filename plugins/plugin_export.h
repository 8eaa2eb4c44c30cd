#pragma once

// Plug-in libraries export every symbol by default (ELF visibility, MinGW auto-export), so the
// registration functions need no per-library export macro.
namespace nelvo {
class PluginRegistrar;
}
