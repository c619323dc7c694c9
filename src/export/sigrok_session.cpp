// SPDX-License-Identifier: MIT
#include "export/sigrok_session.h"

#include <zip.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
// A name as GLib's key file writes a string value (g_key_file_set_string).
QByteArray keyFileValue(const QString &name) {
    QString carried = name;
    carried.replace(QChar(u'\0'), QChar(QChar::ReplacementCharacter));
    const QByteArray utf8 = carried.toUtf8();
    QByteArray value;
    value.reserve(utf8.size() + 8);
    bool leading = true;
    // Going byte by byte is enough: the bytes of a multi-byte UTF-8 character are 0x80 or above
    // and match none of the escaped ones.
    for (const char c : utf8) {
        // Concerns the spaces before the first other character; later ones stay. Two spaces
        // followed by "a b" become \s\sa b.
        if (c == ' ' && leading) {
            value += "\\s";
            continue;
        }
        leading = false;
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\r':
            value += "\\r";
            break;
        case '\t':
            value += "\\t";
            break;
        default:
            value += c;
        }
    }
    return value;
}

QByteArray samplerateText(SamplingInterval interval) {
    switch (interval) {
    case SamplingInterval::Seconds1:
        return "1 Hz";
    case SamplingInterval::Seconds2:
        return "0.5 Hz";
    case SamplingInterval::Seconds4:
        return "0.25 Hz";
    }
    // Reached for a value outside the enum's named ones.
    return "1 Hz";
}

// The words are copied into a QString here, so this has to be called before zip_error_fini or
// zip_discard releases the error they come from.
SigrokError zipError(zip_error_t *error) {
    return {SigrokError::Kind::ZipFailed, QString::fromUtf8(zip_error_strerror(error))};
}

SigrokError zipError(zip_t *archive) {
    return {SigrokError::Kind::ZipFailed, QString::fromUtf8(zip_strerror(archive))};
}

// libzip counts the references to a source. zip_source_free gives up one of them, and the source
// goes when none is left.
struct SourceFree {
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

// Every byte of a closed buffer source.
SigrokResult<QByteArray> readAll(zip_source_t *source) {
    if (zip_source_open(source) < 0)
        return zipError(zip_source_error(source));
    QByteArray bytes;
    // The size is found by seeking to the end; the second seek goes back to the start for reading.
    // If the first seek fails, size stays -1 and one check catches both failures.
    const bool sized = zip_source_seek(source, 0, SEEK_END) == 0;
    const zip_int64_t size = sized ? zip_source_tell(source) : -1;
    if (size >= 0 && zip_source_seek(source, 0, SEEK_SET) == 0) {
        bytes.resize(static_cast<qsizetype>(size));
        if (zip_source_read(source, bytes.data(), static_cast<zip_uint64_t>(size)) == size) {
            zip_source_close(source);
            return bytes;
        }
    }
    // Taken before the source is closed, so that it still describes the step that failed.
    const SigrokError error = zipError(zip_source_error(source));
    zip_source_close(source);
    return error;
}
} // namespace

namespace SigrokSession {
QByteArray metadata(const QStringList &names, SamplingInterval interval) {
    QByteArray text = "[global]\nsigrok version=";
    text += kSigrokVersion;
    text += "\n\n[device 1]\nsamplerate=" + samplerateText(interval) + '\n';
    // The loader makes the analog channels when it meets "total analog", so
    // the count comes before the names.
    text += "total analog=" + QByteArray::number(names.size()) + '\n';
    // Numbered from 1 to agree with build: analog1 names the channel whose samples are in the
    // entry analog-1-1-1.
    for (qsizetype i = 0; i < names.size(); ++i)
        text += "analog" + QByteArray::number(i + 1) + '=' + keyFileValue(names.at(i)) + '\n';
    return text;
}

// Works in three stages: fix the grid and check its size, make all entries as byte arrays, then
// let libzip pack them into a memory buffer that readAll copies out. Each failure path releases
// what libzip still holds at that point.
SigrokResult<QByteArray> build(const QList<CsvSeriesData> &series, SamplingInterval interval, std::int64_t from) {
    const SigrokGrid grid = SigrokSamples::gridOf(series, interval, from);
    // An empty series list ends here as well, so the division by series.size() below does not meet
    // 0.
    if (grid.count == 0)
        return SigrokError{SigrokError::Kind::NothingToWrite, {}};
    // Divided rather than multiplied, because count can be as large as the int64 maximum. Three
    // series may have 44,739,242 samples each. The check comes before any sample array is
    // allocated.
    if (grid.count > kMostSamples / series.size())
        return SigrokError{SigrokError::Kind::TooLarge, {}};

    // The entries' bytes, alive until the archive is closed.
    std::vector<std::pair<QByteArray, QByteArray>> entries; // name, bytes
    entries.reserve(static_cast<std::size_t>(series.size()) + 2);
    entries.emplace_back("version", "2");
    QStringList names;
    for (const CsvSeriesData &s : series)
        names << s.lineName;
    entries.emplace_back("metadata", metadata(names, interval));
    for (qsizetype i = 0; i < series.size(); ++i)
        entries.emplace_back("analog-1-" + QByteArray::number(i + 1) + "-1",
                             SigrokSamples::float32LittleEndian(SigrokSamples::samplesOnGrid(series.at(i), grid)));

    zip_error_t error;
    zip_error_init(&error);
    // An empty memory buffer that libzip writes the archive into, in place of a file.
    const Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) {
        const SigrokError failure = zipError(&error);
        zip_error_fini(&error);
        return failure;
    }
    // The archive takes a reference and frees it on close; this one keeps the
    // finished bytes.
    zip_source_keep(buffer.get());
    zip_t *archive = zip_open_from_source(buffer.get(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer.get()); // the reference the archive did not take
        const SigrokError failure = zipError(&error);
        zip_error_fini(&error);
        return failure;
    }
    zip_error_fini(&error);

    for (const auto &[name, bytes] : entries) {
        // The final 0 leaves the bytes in the ownership of entries: libzip keeps the pointer,
        // reads from it in zip_close and does not free it.
        zip_source_t *source =
            zip_source_buffer(archive, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        if (!source) {
            const SigrokError failure = zipError(archive);
            zip_discard(archive);
            return failure;
        }
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            const SigrokError failure = zipError(archive);
            // A source passes to the archive when zip_file_add succeeds. Here it did not, so it is
            // freed by hand; after a later failure zip_discard takes care of it.
            zip_source_free(source);
            zip_discard(archive);
            return failure;
        }
        // Deflate at its fastest level: float samples hardly compress further
        // at the default level (0.5 % smaller), which takes four times as long.
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) < 0) {
            const SigrokError failure = zipError(archive);
            zip_discard(archive);
            return failure;
        }
    }
    // This is where the entries are read, compressed and written to the buffer. After a failure
    // the archive still exists and has to be discarded.
    if (zip_close(archive) < 0) {
        const SigrokError failure = zipError(archive);
        zip_discard(archive);
        return failure;
    }
    return readAll(buffer.get());
}

QString errorText(const SigrokError &error) {
    switch (error.kind) {
    case SigrokError::Kind::NothingToWrite:
        return QStringLiteral("no series holds a record");
    case SigrokError::Kind::TooLarge:
        return QStringLiteral("more than %1 samples").arg(kMostSamples);
    case SigrokError::Kind::ZipFailed:
        return QStringLiteral("the archive could not be made: ") + error.detail;
    case SigrokError::Kind::WriteFailed:
        break;
    }
    // For WriteFailed the system's words stand alone, without a text in front.
    return error.detail;
}
} // namespace SigrokSession
