#pragma once
// Keeps the secrets a process holds (the vault key, setup keys, a backup's passphrase) out of what a crash
// leaves behind, as password managers do. Called first thing in main by the program and by its
// secure-storage helper. No Qt: the host includes it.
//
// Linux: no core file (core size 0), and the process is not dumpable, which also keeps other processes of
// the same user from reading its memory through ptrace or /proc/<pid>/mem. A helper it starts is dumpable
// again after exec, so the helper calls this itself. The keyring (over D-Bus, which knows its peers by
// their socket) and polkit (which reads the caller's uid and start time from /proc/<pid>/status and stat,
// readable by all) work as before.
//
// Windows: Windows Error Reporting is told to leave the heap out of the report it makes of a crash, and
// the secrets live on the heap. A dump configured by the machine's administrator (LocalDumps with a full
// dump type) is the administrator's choice and still written.

#if defined(_WIN32)
#include <windows.h>
// From werapi.h (kernel32), which mingw-w64's copy can't be included for: it uses names it never declares.
extern "C" HRESULT WINAPI WerSetFlags(DWORD flags);
#ifndef WER_FAULT_REPORTING_FLAG_NOHEAP
#define WER_FAULT_REPORTING_FLAG_NOHEAP 1
#endif
#else
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace zendari {

inline void keepSecretsOutOfCrashDumps() {
#if defined(_WIN32)
    WerSetFlags(WER_FAULT_REPORTING_FLAG_NOHEAP);
#else
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

} // namespace zendari
