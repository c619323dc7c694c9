// SPDX-License-Identifier: MIT
#pragma once

#include "core/result.h"
#include "export/sigrok_samples.h"
#include "model/sampling_interval.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>
#include <variant>

// A sigrok session file (.sr, session format version 2, as libsigrok's srzip
// output writes it and its session loader reads it): a zip archive of
//   version            "2"
//   metadata           INI text: [global] sigrok version, [device 1] with
//                      samplerate, total analog and analogN=<channel name>
//   analog-1-N-1       channel N's samples, little-endian float32
// one analog channel per series, numbered from 1 in the order given, all on
// one grid (SigrokSamples::gridOf): a channel holds NaN where its series has
// no record.
//
// The samplerate is 1/interval Hz ("1 Hz", "0.5 Hz", "0.25 Hz"). libsigrok
// keeps a samplerate in whole hertz: it reads "0.5 Hz" as 0, an unknown rate,
// and shows the samples of a 2 s or 4 s session by number instead of time.
//
// Channel names are the series' names as given. The metadata is read as a
// GLib key file, so a name is written as GLib writes a string value: a
// backslash, line feed, carriage return and tab become \\, \n, \r and \t, and
// leading spaces \s (the reader would drop them). A NUL character cannot be
// carried in the key file's C strings and becomes U+FFFD. Everything else
// (commas, quotes, '=', '#', '[', non-ASCII) is written as it is: the reader
// takes the rest of the line after the first '=' as the value.

// What went wrong in making or writing a session file.
struct SigrokError {
    enum class Kind {
        NothingToWrite, // no series holds a record on the interval
        TooLarge,       // more samples than SigrokSession::kMostSamples
        ZipFailed,      // libzip could not make the archive
        WriteFailed,    // the file could not be written
    };
    Kind kind;
    // libzip's or the system's own words, when the failure came from them;
    // otherwise empty.
    QString detail;

    bool operator==(const SigrokError &) const = default;
};

// The outcome of making or writing a session file: its value, or an error.
template <typename T> using SigrokResult = Result<T, SigrokError>;

using SigrokStatus = SigrokResult<std::monostate>;

namespace SigrokSession {
// The libsigrok release whose session format the files follow, written as
// the metadata's "sigrok version".
inline constexpr const char *kSigrokVersion = "0.5.2";
// The most samples of all channels together that one file takes (512 MiB of
// float32, built in memory). A meter's log of 65,536 records per series stays
// far below it.
inline constexpr std::int64_t kMostSamples = std::int64_t{1} << 27;

// The metadata text for channels named `names` at `interval`.
QByteArray metadata(const QStringList &names, SamplingInterval interval);

// The whole .sr file in memory.
// `from`: the grid's first second (SigrokSamples::gridOf).
SigrokResult<QByteArray> build(const QList<CsvSeriesData> &series, SamplingInterval interval, std::int64_t from = 0);

// What went wrong, in words for the user ("no series holds a record").
QString errorText(const SigrokError &error);
} // namespace SigrokSession
