#pragma once

#include "engine/windows/engine_windows.h"

#include <string>
#include <vector>

// Gives the process a console of its own, with the standard streams on it.
void OpenDebugConsole();

// The command-line arguments after the program name, as UTF-8.
std::vector<std::string> EntryArguments();

// "" for no text and for text that is not valid UTF-16.
std::string WideToUtf8(const wchar_t* text);

// The engine project of a base folder such as L"data".
nelvo::EngineProject BuildEngineProject(const std::wstring& baseFolder);
