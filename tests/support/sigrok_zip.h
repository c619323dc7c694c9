// SPDX-License-Identifier: MIT
#pragma once

// Reading a sigrok session file back with libzip, independently of the code
// that writes it: its entries and the float32 samples of a channel.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace SigrokZip {
// The entries of a zip file by name, read with libzip.
struct ZipContents {
    bool opened = false;
    QStringList names;
    QList<QByteArray> bytes;
};

inline ZipContents readZip(const QString &path) {
    ZipContents contents;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive)
        return contents;
    contents.opened = true;
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) < 0 || !file) {
            contents.opened = false;
            if (file)
                zip_fclose(file);
            break;
        }
        QByteArray data(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
        const zip_int64_t read = zip_fread(file, data.data(), stat.size);
        zip_fclose(file);
        if (read != static_cast<zip_int64_t>(stat.size)) {
            contents.opened = false;
            break;
        }
        contents.names << QString::fromUtf8(stat.name);
        contents.bytes << data;
    }
    zip_discard(archive);
    return contents;
}

inline std::vector<double> float32Samples(const QByteArray &bytes) {
    std::vector<double> samples;
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t bits = 0;
        for (int b = 3; b >= 0; --b)
            bits = (bits << 8) | static_cast<unsigned char>(bytes[i + b]);
        samples.push_back(std::bit_cast<float>(bits));
    }
    return samples;
}

// Channel n's samples (n from 1) in `zip`, or nothing when it has no such entry.
inline std::vector<double> channelSamples(const ZipContents &zip, int n) {
    const qsizetype at = zip.names.indexOf(QStringLiteral("analog-1-%1-1").arg(n));
    return at < 0 ? std::vector<double>{} : float32Samples(zip.bytes.at(at));
}
} // namespace SigrokZip
