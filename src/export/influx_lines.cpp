// SPDX-License-Identifier: MIT
#include "export/influx_lines.h"

#include "model/data_types.h"

#include <algorithm>
#include <charconv>

namespace InfluxLines {

// Writes energy records and notes as text lines, grouped into batches of bounded size. batches
// builds the tag part once with seriesKey, adds one appendLine per record, then puts each note's
// line into the batch of the record that noteRecord finds for it. Times in records and notes count
// seconds from a start that the caller passes in. Tag values and string values follow different
// escaping rules, hence the separate escapeTag and stringField.
Tags tagsFor(const MeterIdentity &meter, const QString &series) {
    return {meter.serial.isEmpty() ? pathLastPart(meter.path) : meter.serial, meter.product, series};
}

QByteArray escapeTag(const QString &value) {
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size() + 8);
    for (const char c : utf8) {
        // Unsigned, because where char is signed the bytes of non-ASCII UTF-8 are negative and
        // would pass for control characters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\ ";
            continue;
        }
        if (c == ',' || c == '=' || c == ' ')
            out += '\\';
        out += c;
    }
    // A last backslash would escape the separator after the value, and the
    // protocol has no escape for a backslash: the server takes the value
    // with a space after it (measured on InfluxDB 1.6, which refuses the
    // line otherwise).
    if (out.endsWith('\\'))
        out += "\\ ";
    return out;
}

QByteArray fieldValue(double value) {
    // The shortest form of a finite double takes at most 24 characters
    // ("-2.2250738585072014e-308"), so 32 are enough. to_chars writes no closing NUL; the length
    // comes from result.ptr.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return QByteArray(text, static_cast<qsizetype>(result.ptr - text));
}

namespace {
QByteArray seriesKey(const Tags &tags, const char *measurement) {
    QByteArray key = measurement;
    // In the order of their keys, as the server keeps them.
    const std::pair<const char *, const QString *> all[] = {
        {"meter", &tags.meter}, {"product", &tags.product}, {"series", &tags.series}};
    for (const auto &[name, value] : all) {
        // A value of blanks counts as empty too, so a product name of spaces gives no product tag.
        if (value->trimmed().isEmpty())
            continue;
        key += ',';
        key += name;
        key += '=';
        key += escapeTag(*value);
    }
    return key;
}

void appendLine(QByteArray &out, const QByteArray &key, const EnergyModel &record, std::int64_t startS,
                const QList<Quantity> &fields) {
    out += key;
    const std::pair<Quantity, const char *> all[] = {{Quantity::Voltage, "voltage="},
                                                     {Quantity::Current, "current="},
                                                     {Quantity::Power, "power="},
                                                     {Quantity::Energy, "energy="}};
    // A space ends the tags before the first field, a comma parts the later ones: "
    // voltage=5.12,current=0.5".
    char separator = ' ';
    for (const auto &[quantity, name] : all) {
        if (!fields.isEmpty() && !fields.contains(quantity))
            continue;
        out += separator;
        out += name;
        out += fieldValue(DataTypes::info(quantity).valueOf(record));
        separator = ',';
    }
    out += ' ';
    out += QByteArray::number(startS + record.time());
    out += '\n';
}
} // namespace

QByteArray stringField(const QString &value) {
    QByteArray out = "\"";
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size() + 8);
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            out += ' ';
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

QByteArray noteLine(const DataNote &note, const Tags &tags, const QDateTime &start) {
    // The meter and the series only: a note is about them, whatever fields
    // or product the points carry.
    Tags noteTags;
    noteTags.meter = tags.meter;
    noteTags.series = tags.series;
    QByteArray line = seriesKey(noteTags, kNoteMeasurement);
    const std::int64_t startS = start.toSecsSinceEpoch();
    line += " text=";
    line += stringField(note.text);
    if (note.endS) {
        line += ",end=";
        // In milliseconds, while the line's own time is in seconds: a start of 1734441600 and an
        // endS of 300 give 1734441900000. The "i" after it marks an integer field.
        line += QByteArray::number(qint64((startS + *note.endS) * 1000));
        line += 'i';
    }
    line += ' ';
    line += QByteArray::number(qint64(startS + note.atS));
    line += '\n';
    return line;
}

qsizetype noteRecord(const EnergyRecords &records, std::int64_t atS) {
    // Takes the first match in list order, so it relies on records sorted by time. With records at
    // 0, 10 and 20 s, a note at 11 s gets index 2, and so does one at 50 s.
    const auto at = std::find_if(records.begin(), records.end(),
                                 [atS](const EnergyModel &record) { return record.time() >= atS; });
    return at == records.end() ? records.size() - 1 : qsizetype(at - records.begin());
}

QList<QByteArray> batches(const EnergyRecords &records, const Tags &tags, const QDateTime &start, int maxLines,
                          const DataNotes &notes) {
    const QByteArray key = seriesKey(tags, kMeasurement);
    const std::int64_t startS = start.toSecsSinceEpoch();
    // At least 1, since the notes' batch is found by dividing by this number.
    const int perBatch = std::max(1, maxLines);
    QList<QByteArray> all;
    QByteArray batch;
    int inBatch = 0;
    for (const EnergyModel &record : records) {
        appendLine(batch, key, record, startS, tags.fields);
        if (++inBatch == perBatch) {
            all.append(std::move(batch));
            // A moved-from array has no promised content, so it is made empty before the next line
            // is added.
            batch = QByteArray();
            inBatch = 0;
        }
    }
    if (inBatch > 0)
        all.append(std::move(batch));
    // Gives notes without records a batch to go into: index 0 below must exist.
    if (!notes.isEmpty() && all.isEmpty())
        all.append(QByteArray());
    for (const DataNote &note : notes) {
        const qsizetype record = noteRecord(records, note.atS);
        // Batches before the last hold exactly perBatch records, so a division finds the batch:
        // record 7200 at 5000 a batch is in batch 1. Notes come on top of the record limit.
        all[record < 0 ? 0 : record / perBatch] += noteLine(note, tags, start);
    }
    return all;
}

QByteArray lines(const EnergyRecords &records, const Tags &tags, const QDateTime &start) {
    QByteArray out;
    for (const QByteArray &batch : batches(records, tags, start, int(std::max<qsizetype>(records.size(), 1))))
        out += batch;
    return out;
}

} // namespace InfluxLines
