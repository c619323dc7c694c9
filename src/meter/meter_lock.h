// SPDX-License-Identifier: MIT
#pragma once

#include "meter/meter_result.h"

#include <QString>

#include <memory>

// Gives a meter to one process at a time: the window, joulix-cli and the
// collector each take a meter's lock before they open it and keep it while
// the meter is open, so that one never erases, re-times or reads a meter in
// the middle of another's download. Within one process the lock is shared
// (the process itself keeps its links apart). A process that dies, even
// killed, leaves no lock behind: the system lets go of it with the process.
class MeterLock {
public:
    class Hold;
    // Takes the lock of the meter at `path`; Busy when another process holds
    // it. Where no lock can be made at all (no folder for it), the meter is
    // not kept from being used: a hold that holds nothing.
    static MeterResult<std::shared_ptr<Hold>> take(const QString &path);
    // The folder of the locks: JOULIX_LOCK_DIR, else the user's runtime
    // folder, else one of the user's own in the temporary folder.
    static QString folder();
};
