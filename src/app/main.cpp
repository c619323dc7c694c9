// SPDX-License-Identifier: MIT
#include "app/main_window.h"
#include "app/startup_util.h"
#include "base/app_info.h"
#include "core/save_file.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {
// Answers the help and version options straight from the command line, and otherwise hands the
// process to the window start-up. The options are checked before anything else, so those runs need
// no display. The font preload is declared ahead of the application object, so it is destroyed
// after it and joins its thread on the way out.
const char kHelp[] = "Usage: joulix [--demo]\n"
                     "\n"
                     "Reads Joulix USB energy meters: downloads their memory, shows it as a chart,\n"
                     "exports CSV and PNG files.\n"
                     "\n"
                     "      --demo      use the bundled simulated meter instead of hidapi\n"
                     "  -h, --help      print this help and exit\n"
                     "  -V, --version   print the version and exit\n"
                     "\n"
                     "The HID library can be chosen with the environment variable JOULIX_HIDAPI_LIBRARY.\n"
                     "joulix-cli does the same from the command line; see joulix-cli --help.\n";

// --help and --version print and exit before any window (or display) is opened.
// Returns the exit status, or -1 to go on.
int answerInformationalOption(int argc, char *argv[]) {
    // The first recognised option decides and other arguments are skipped, so "--demo -h" still
    // prints the help.
    for (int i = 1; i < argc; ++i) {
        QByteArray text;
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            text = kHelp;
        else if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-V"))
            text = "joulix " + AppInfo::version().toUtf8() + '\n';
        else
            continue;
        const SaveFile::Result written = SaveFile::writeToDescriptor(1, text);
        if (written)
            return 0;
        // Status 1 lets a calling script notice that the text did not reach its destination.
        std::fprintf(stderr, "joulix: cannot write standard output: %s\n", written.error.toLocal8Bit().constData());
        return 1;
    }
    return -1;
}
} // namespace

int main(int argc, char *argv[]) {
    // Both 0 and 1 end the program here; only -1 goes on to the window.
    if (const int status = answerInformationalOption(argc, argv); status >= 0)
        return status;
    // Started before the application object, which spends its time on the display.
    const FontConfigPreload fonts;
    QApplication app(argc, argv);
    return Startup::runMainWindow(app);
}
