#pragma once

#include <QString>

// The per-user data folder, named after the company and product of the version block
// (on Linux under $XDG_DATA_HOME). Created on first use; readable by its owner only (0700).
QString nelvoDataDir();
