/*
 * Start-up helpers: a console for debugging, the command line as UTF-8 arguments, and the engine
 * project's paths under a base folder. EntryArguments skips the program name and converts the rest
 * through WideToUtf8. That returns an empty string for text that is not valid UTF-16, so such an
 * argument still keeps its place in the list.
 */
#include "utils.h"

#include <cstdio>
#include <io.h>
#include <iostream>
#include <shellapi.h>

void OpenDebugConsole()
{
    if (!AllocConsole()) {
        return;
    }
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout)) {
        _dup2(_fileno(stdout), 1);
    }
    if (freopen_s(&unused, "CONOUT$", "w", stderr)) {
        _dup2(_fileno(stdout), 2);
    }
    std::ios::sync_with_stdio();
    nelvo::resyncOutputStreams();
}

std::vector<std::string> EntryArguments()
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) {
        return {};
    }
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) {
        result.push_back(WideToUtf8(arguments[i]));
    }
    // The pointers and their strings share one block, so a single call frees both.
    LocalFree(arguments);
    return result;
}

std::string WideToUtf8(const wchar_t* text)
{
    if (!text) {
        return {};
    }
    // With -1 the count includes the terminating null: "abc" gives 4, empty text 1, a failure 0.
    // The second call passes the length without the null, so it fills exactly length - 1 bytes.
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) {
        return {};
    }
    std::string result(size_t(length - 1), '\0');
    const int converted =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, int(wcslen(text)), result.data(),
                            length - 1, nullptr, nullptr);
    if (converted == 0) {
        return {};
    }
    return result;
}

nelvo::EngineProject BuildEngineProject(const std::wstring& baseFolder)
{
    nelvo::EngineProject project;
    project.assetsPath = baseFolder + L"\\nelvo_assets";
    project.icuDataPath = baseFolder + L"\\icudtl.dat";
    project.applicationLibraryPath = baseFolder + L"\\app.so";
    return project;
}
