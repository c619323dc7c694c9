// SPDX-License-Identifier: MIT
#pragma once

#include <functional>

class QApplication;
class QWidget;

namespace Startup {
// Marks the steps of a start-up as they end, for a look at where its time goes.
using StepMark = std::function<void(const char *step)>;

// The program after its QApplication: its arguments, the HID library, the
// theme, and the window sized, centred and shown; then the event loop, whose
// status it returns (1 when the program cannot start as asked). `beforeShow`
// sees the window just before it is shown.
int runMainWindow(QApplication &app, const StepMark &mark = {}, const std::function<void(QWidget &)> &beforeShow = {});
} // namespace Startup
