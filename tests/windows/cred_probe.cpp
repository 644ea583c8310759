// Tells the Wine tests whether Credential Manager holds the program's entry for a name, and how long its
// text is: "found=1 length=44" or "found=0". The value itself is never printed.
//   cred_probe.exe NAME

#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: cred_probe NAME\n", stderr);
        return 2;
    }
    const std::wstring target = std::wstring(L"Zendari Auth/") + argv[1];
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        const DWORD error = GetLastError();
        if (error != ERROR_NOT_FOUND) {
            std::fprintf(stderr, "CredReadW failed: %lu\n", error);
            return 1;
        }
        std::puts("found=0");
        return 0;
    }
    std::printf("found=1 length=%lu\n", credential->CredentialBlobSize);
    CredFree(credential);
    return 0;
}
