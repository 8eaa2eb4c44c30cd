#pragma once

#include "engine/windows/engine_windows.h"

// How often the stand-in engine reloaded the system fonts.
int standInFontReloads();
