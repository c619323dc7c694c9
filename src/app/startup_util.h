// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <thread>

// Puts the process into an efficiency mode: on Windows execution-speed power
// throttling plus idle priority (kernel32 looked up by name on first use). On
// Linux nothing: the nearest equivalents (nice 19, a larger timer slack) slow
// the meter's 10 ms download poll many times over.
class StartupUtil {
public:
    // True only when both system calls reported success (never on Linux).
    static bool setEfficiencyMode();

    // With the GNU C library, blocks of 256 KiB and more (the records of a
    // download or a CSV file and their working copies) are mapped for
    // themselves and given back to the system when freed. By default the
    // library raises that threshold as soon as one such block is freed and
    // keeps later ones in its heap, where the freed copies of every download
    // stay resident, about twice the memory of the records themselves.
    // Nothing elsewhere: other C libraries decide for themselves.
    static void returnLargeBlocksToTheSystem();

    // The power-throttling record handed to SetProcessInformation.
    struct PowerThrottlingState {
        std::uint32_t version;
        std::uint32_t controlMask;
        std::uint32_t stateMask;
    };
    static_assert(sizeof(PowerThrottlingState) == 12);
    static constexpr std::uint32_t ProcessPowerThrottling = 4; // information class
    static constexpr std::uint32_t IdlePriorityClass = 0x40;
    static PowerThrottlingState throttlingRecord() { return {1, 1, 1}; }
};

// Reads the system's font configuration on another thread while the
// application object connects to the display. The first text the window
// measures needs it, and on Linux that reading (fontconfig parses its XML
// files and font cache) is most of what a first frame with text costs beyond
// a bare window. The toolkit's own first call then finds it done; fontconfig
// sets its configuration up once, whichever thread gets there first. Where
// fontconfig is not already in the process (Windows, a toolkit built without
// it), nothing is started. Waits for the thread when destroyed.
class FontConfigPreload {
public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload &) = delete;
    FontConfigPreload &operator=(const FontConfigPreload &) = delete;

    // Whether the reading was started on a thread of its own.
    bool started() const { return _thread.joinable(); }

private:
    std::thread _thread;
};
