#pragma once

#include "cli/cli_options.h"

#include <QCoro/QCoroTask>
#include <QTextStream>

class UsbUtil;

// Runs one joulix-cli command against the meter link and returns its exit code.
// Messages for the user go to `err` as single lines; CSV goes to the output.
class CliRunner {
public:
    CliRunner(UsbUtil &usb, QTextStream &out, QTextStream &err);

    QCoro::Task<int> run(const Cli::Options &options);

    // Set from the SIGINT handler (through a timer on the event loop).
    void interrupt() { _interrupted = true; }
    bool interrupted() const { return _interrupted; }

private:
    QCoro::Task<int> list();
    QCoro::Task<int> download(const Cli::Options &options);
    QCoro::Task<int> command(const Cli::Options &options);
    // Scans and connects; an exit code on failure.
    QCoro::Task<std::optional<int>> connect(const QString &devicePath);
    QCoro::Task<> disconnect();
    int fail(int code, const QString &message);

    UsbUtil &_usb;
    QTextStream &_out;
    QTextStream &_err;
    bool _interrupted = false;
};
