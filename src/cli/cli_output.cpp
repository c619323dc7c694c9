// SPDX-License-Identifier: MIT
#include "cli/cli_output.h"

#include "cli/cli_options.h"
#include "core/save_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

// Turns the outcome of a command into text on standard error and an exit status. Failures end in
// fail(), which hands back its code so that a caller can report and return in one statement;
// failOn() first derives status and text from a meter error. The quiet and verbose flags gate only
// note() and diagnostic(), so failures and warnings are printed regardless. Output bytes bypass
// the text stream and go straight to the descriptor.
int CliOutput::fail(int code, const QString &message) {
    _err << "joulix-cli: " << message << Qt::endl;
    return code;
}

// A NotFound error with detail "x" prints "joulix-cli: message: x" and returns 3.
int CliOutput::failOn(const QString &message, const MeterError &error) {
    return fail(CliExit::forMeter(error.kind), withDetail(message, error));
}

void CliOutput::warn(const QString &message) {
    _err << "joulix-cli: warning: " << message << Qt::endl;
}

void CliOutput::note(const QString &line) {
    if (!_quiet)
        _err << line << Qt::endl;
}

// Independent of the quiet flag: with both set, these lines still appear while note() stays
// silent.
void CliOutput::diagnostic(const QString &line) {
    if (_verbose)
        _err << line << Qt::endl;
}

int CliOutput::writeOutput(const QByteArray &bytes) {
    const SaveFile::Result written = SaveFile::writeToDescriptor(_outputFd, bytes);
    if (!written)
        return fail(Cli::CannotWrite, QStringLiteral("cannot write standard output: ") + written.error);
    return Cli::Ok;
}

namespace CliExit {
int forMeter(MeterError::Kind kind) {
    switch (kind) {
    case MeterError::Kind::LibraryMissing:
        return Cli::HidUnavailable;
    case MeterError::Kind::NotFound:
        return Cli::NoMeter;
    case MeterError::Kind::Cancelled:
        return Cli::Interrupted;
    // Listed without a default label, so a compiler that checks enum switches can point out a
    // newly added kind.
    case MeterError::Kind::OpenFailed:
    case MeterError::Kind::AccessDenied:
    case MeterError::Kind::Busy:
    case MeterError::Kind::WriteFailed:
    case MeterError::Kind::ShortWrite:
    case MeterError::Kind::TimedOut:
    case MeterError::Kind::Stalled:
    case MeterError::Kind::Lost:
    case MeterError::Kind::TooLong:
        break;
    }
    // Reached by the kinds that break above, and by a value outside the enumerators.
    return Cli::MeterLost;
}

int forServer(InfluxError::Kind kind) {
    switch (kind) {
    case InfluxError::Kind::Unreachable:
        return Cli::ServerUnreachable;
    case InfluxError::Kind::TimedOut:
        return Cli::ServerTimedOut;
    case InfluxError::Kind::BadCertificate:
        return Cli::ServerCertificate;
    case InfluxError::Kind::LoginRefused:
        return Cli::LoginRefused;
    case InfluxError::Kind::DatabaseMissing:
        return Cli::DatabaseMissing;
    case InfluxError::Kind::Rejected:
        return Cli::ServerRejected;
    case InfluxError::Kind::ServerFailed:
        return Cli::ServerFailed;
    // A bad target counts as a command-line mistake, status 2, not as a server failure.
    case InfluxError::Kind::BadTarget:
        return Cli::Usage;
    case InfluxError::Kind::Unsupported:
        return Cli::CannotSend;
    }
    return Cli::ServerFailed;
}
} // namespace CliExit

QString withDetail(const QString &message, const MeterError &error) {
    return error.detail.isEmpty() ? message : message + QStringLiteral(": ") + error.detail;
}

bool isTerminal(FILE *stream) {
#ifdef _WIN32
    // _isatty() is true for the NUL device too; only a console has a mode.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode() fails for files and pipes, so redirected streams give false; the mode
    // itself is not used.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}
