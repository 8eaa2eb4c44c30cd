#pragma once

#include <QString>

// The per-user data folder, named after the company and product of the version block
// (on Linux under $XDG_DATA_HOME). Created on first use; readable by its owner only (0700).
QString nelvoDataDir();

// Makes a folder and every missing one above it, each readable by its owner only (0700), as
// every folder the program creates is; folders that exist already keep their mode. True when
// the path is a folder afterwards.
bool makeOwnerOnlyPath(const QString& path);

// Takes away what the group and others may do with a folder (0700), for one an earlier version
// or a library made open.
void keepFolderToOwner(const QString& path);
