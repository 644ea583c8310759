// ZendariAuth on Windows: owns the window and the message loop, and hosts the engine, which runs the
// application from data\app.so beside the program.

#include "engine_window.h"
#include "single_instance.h"
#include "utils.h"
#include "zendari/crash_dumps.h"

#include <objbase.h>
#include <windows.h>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    // Before anything holds a secret.
    zendari::keepSecretsOutOfCrashDumps();

    // A console when started from one, or when a debugger runs the program.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        attachDebugConsole();

    // Shell dialogs and system prompts used by the plug-ins want a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    // A second start by this user hands over to the copy already running, which comes forward, and ends
    // here: it never opens the accounts, the browser's port or anything else.
    SingleInstance instance;
    if (!instance.claim()) {
        activateRunningCopy();
        CoUninitialize();
        return 0;
    }

    zengine::EngineProject project;
    project.applicationLibraryPath = "data\\app.so";
    project.entrypointArguments = commandLineArguments();

    auto* window = new EngineWindow(project);
    if (!window->open(L"Zendari Auth", {10, 10}, {480, 720})) {
        delete window;
        return 1;
    }
    window->setQuitWhenClosed(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    delete window;
    return 0;
}
