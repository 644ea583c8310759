#include "utils.h"

#include "zendari/engine.h"

#include <cstdio>
#include <cwchar>
#include <io.h>
#include <iostream>

// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

void attachDebugConsole() {
    if (!AllocConsole())
        return;
    if (!freopen("CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (!freopen("CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    zengine::resyncOutputStreams();
}

std::vector<std::string> commandLineArguments() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return {};
    std::vector<std::string> utf8;
    for (int i = 1; i < count; ++i)
        utf8.push_back(toUtf8(arguments[i]));
    LocalFree(arguments);
    return utf8;
}

std::string toUtf8(const wchar_t* text) {
    if (!text)
        return {};
    const int length = int(wcsnlen(text, 0x7fff));
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::string utf8(std::size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr,
                            nullptr) == 0)
        return {};
    return utf8;
}
