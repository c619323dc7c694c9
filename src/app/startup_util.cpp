#include "app/startup_util.h"

#include <memory>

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
template <typename Fn>
Fn lookUp(const char *name) {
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

bool StartupUtil::_setEfficiencyMode() {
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
#include <sys/prctl.h>
#include <sys/resource.h>

bool StartupUtil::_setEfficiencyMode() {
    // The nearest Linux equivalents: the lowest CPU priority, and a 50 ms timer
    // slack so the kernel may batch our wake-ups.
    const bool niced = setpriority(PRIO_PROCESS, 0, 19) == 0;
    const bool slack = prctl(PR_SET_TIMERSLACK, 50UL * 1000 * 1000, 0, 0, 0) == 0;
    return niced && slack;
}
#endif
