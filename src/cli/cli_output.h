// SPDX-License-Identifier: MIT
#pragma once

#include "influx/influx_sender.h"
#include "meter/meter_result.h"

#include <QByteArray>
#include <QString>
#include <QTextStream>

#include <cstdio>

// Where joulix-cli speaks: messages for the user go to standard error as
// single lines, in English; listings, files and JSON go to the output
// descriptor, every write checked.
class CliOutput {
public:
    CliOutput(QTextStream &err, int outputFd) : _err(err), _outputFd(outputFd) {}

    void setQuiet(bool quiet) { _quiet = quiet; }
    void setVerbose(bool verbose) { _verbose = verbose; }
    bool quiet() const { return _quiet; }
    bool verbose() const { return _verbose; }

    // "joulix-cli: message" on standard error; returns `code`.
    int fail(int code, const QString &message);
    // "message: detail" with the exit status for the error's kind.
    int failOn(const QString &message, const MeterError &error);
    // "joulix-cli: warning: message", whatever --quiet says.
    void warn(const QString &message);
    // Progress and summaries; silent with --quiet.
    void note(const QString &line);
    // A diagnostic line of the meter link; only with --verbose.
    void diagnostic(const QString &line);
    // Writes to the output; exit status 5 and a message when it fails.
    int writeOutput(const QByteArray &bytes);

    QTextStream &err() { return _err; }

private:
    QTextStream &_err;
    int _outputFd;
    bool _quiet = false;
    bool _verbose = false;
};

namespace CliExit {
// The exit status for a failure of the meter link.
int forMeter(MeterError::Kind kind);
// The exit status for a failed sending.
int forServer(InfluxError::Kind kind);
} // namespace CliExit

// "message: detail", or the message alone when the error carries no detail.
QString withDetail(const QString &message, const MeterError &error);
// True when `stream` is a terminal (on Windows: a console).
bool isTerminal(FILE *stream);
