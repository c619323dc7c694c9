// SPDX-License-Identifier: MIT
#include "app/startup_util.h"

#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#ifdef __linux__
#include <dlfcn.h>
#endif

#include <system_error>

void StartupUtil::returnLargeBlocksToTheSystem() {
#ifdef __GLIBC__
    // A fixed threshold also keeps the library from adjusting it later.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

FontConfigPreload::FontConfigPreload() {
#ifdef __linux__
    // The toolkit's GUI library brings fontconfig in with it; it is never
    // loaded here for its own sake.
    void *library = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return;
    using InitFn = int (*)();
    const auto init = reinterpret_cast<InitFn>(dlsym(library, "FcInit"));
    if (!init) {
        dlclose(library);
        return;
    }
    try {
        _thread = std::thread([library, init] {
            init();
            dlclose(library);
        });
    } catch (const std::system_error &) {
        // No thread to spare: the toolkit reads the configuration itself.
        dlclose(library);
    }
#endif
}

FontConfigPreload::~FontConfigPreload() {
    if (_thread.joinable())
        _thread.join();
}

#ifdef _WIN32
#include <windows.h>

namespace {
using GetCurrentProcessFn = HANDLE(WINAPI *)();
using SetProcessInformationFn = BOOL(WINAPI *)(HANDLE, int, LPVOID, DWORD);
using SetPriorityClassFn = BOOL(WINAPI *)(HANDLE, DWORD);

// Looked up once and kept for the life of the process.
HMODULE _kernel32 = nullptr;
GetCurrentProcessFn _getCurrentProcess = nullptr;
SetProcessInformationFn _setProcessInfo = nullptr;
SetPriorityClassFn _setPriorityClass = nullptr;

// Through a plain function pointer: FARPROC's own type does not match.
template <typename Fn> Fn lookUp(const char *name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(_kernel32, name)));
}

void lookUpKernelFunctions() {
    if (_kernel32)
        return;
    _kernel32 = LoadLibraryA("kernel32.dll");
    if (!_kernel32)
        return;
    _getCurrentProcess = lookUp<GetCurrentProcessFn>("GetCurrentProcess");
    _setProcessInfo = lookUp<SetProcessInformationFn>("SetProcessInformation");
    _setPriorityClass = lookUp<SetPriorityClassFn>("SetPriorityClass");
}
} // namespace

bool StartupUtil::setEfficiencyMode() {
    lookUpKernelFunctions();
    // Windows versions without SetProcessInformation simply run untuned.
    if (!_getCurrentProcess || !_setProcessInfo || !_setPriorityClass)
        return false;
    HANDLE process = _getCurrentProcess();
    auto record = std::make_unique<PowerThrottlingState>(throttlingRecord());
    const BOOL throttled = _setProcessInfo(process, static_cast<int>(ProcessPowerThrottling), record.get(),
                                           static_cast<DWORD>(sizeof(PowerThrottlingState)));
    record.reset();
    const BOOL idle = _setPriorityClass(process, IdlePriorityClass);
    return throttled != 0 && idle != 0;
}

#else

bool StartupUtil::setEfficiencyMode() {
    // Linux has no efficiency mode that leaves a 10 ms poll alone. The lowest
    // CPU priority (nice 19) lets any other process starve a download, and a
    // larger timer slack lets the kernel delay every poll step: measured on a
    // loaded machine, a 4.7 s download took about 90 s with both. So the
    // process runs untuned here.
    return false;
}
#endif
