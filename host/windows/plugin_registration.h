#pragma once

#include "engine/windows/engine_windows.h"

// Registers the platform plug-ins with the engine, in the order the application expects.
void RegisterHostPlugins(nelvo::Engine* engine);
