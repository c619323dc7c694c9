// SPDX-License-Identifier: MIT
// joulix-collect.exe: starts the collector at log-on without a console
// window. The installer's "Collect from meters when I log on" puts it in the
// user's Startup folder; a console program started from there would flash a
// console window, so this is a GUI program that shows none and starts
//
//   joulix-cli.exe collect --config "%LOCALAPPDATA%\joulix\collect.conf"
//
// from its own folder, with no console, its standard output and error
// appended to %LOCALAPPDATA%\joulix\collect.log, and waits for it. One
// collector a log-on session: a second launcher leaves at once.
#include <windows.h>

#include <string>

namespace {

// The folder this program lies in, with its trailing backslash.
std::wstring ownFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring environmentVariable(const wchar_t *name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// Appends one line to the log, for what happens before the collector speaks.
void logLine(HANDLE log, const std::wstring &line) {
    const std::wstring withEnd = L"joulix-collect: " + line + L"\r\n";
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, withEnd.c_str(), int(withEnd.size()), nullptr, 0, nullptr,
                                          nullptr);
    std::string utf8(std::size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, withEnd.c_str(), int(withEnd.size()), utf8.data(), bytes, nullptr, nullptr);
    DWORD written = 0;
    WriteFile(log, utf8.data(), DWORD(utf8.size()), &written, nullptr);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::wstring localAppData = environmentVariable(L"LOCALAPPDATA");
    if (localAppData.empty())
        return 1;
    const std::wstring folder = localAppData + L"\\joulix";
    CreateDirectoryW(folder.c_str(), nullptr); // there already is fine

    // Inherited by the collector as its standard output and error; opened
    // for appending, so each start adds to what the last one wrote, and
    // shared, so the log can be read (or rotated away) while it runs.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE log = CreateFileW((folder + L"\\collect.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ |
                                   FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherited, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return 1;

    // Two collectors would fight over the same meters.
    const HANDLE once = CreateMutexW(nullptr, FALSE, L"Local\\joulix-collect");
    if (once && GetLastError() == ERROR_ALREADY_EXISTS) {
        logLine(log, L"a collector already runs in this session; this one leaves");
        CloseHandle(log);
        return 0;
    }

    const std::wstring program = ownFolder() + L"joulix-cli.exe";
    std::wstring commandLine =
        L"\"" + program + L"\" collect --config \"" + folder + L"\\collect.conf\"";
    const HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing == INVALID_HANDLE_VALUE ? nullptr : nothing;
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        folder.c_str(), &startup, &process)) {
        logLine(log, L"cannot start " + program + L" (Windows error " + std::to_wstring(GetLastError()) + L")");
        CloseHandle(log);
        return 1;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    if (nothing != INVALID_HANDLE_VALUE)
        CloseHandle(nothing);
    CloseHandle(log);
    if (once)
        CloseHandle(once);
    return int(status);
}
