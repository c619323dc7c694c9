// SPDX-License-Identifier: MIT
#include "model/csv_reader.h"

#include "model/csv_text.h"
#include "model/data_types.h"
#include "model/energy_model.h"

#include <QByteArray>
#include <QStringDecoder>
#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace CsvReader {
namespace {

// The first column's title must match one of these two exactly. It decides how parseData reads the
// times: whole seconds under the first, ISO 8601 clock times under the second.
const QString kTimeTitle = QStringLiteral("Time (s)");
const QString kClockTimeTitle = QStringLiteral("Time");

struct Field {
    QByteArray text;
    qsizetype line = 0; // where the field begins (a quoted one may span lines)
};

Error errorAt(qsizetype line, qsizetype column, const QString &message) {
    return {line, column, message};
}

// The field as the user would recognise it in a message: quoted, cut short.
QString shown(const QByteArray &text) {
    constexpr qsizetype kMaxShown = 40;
    // Also used for fields that failed to parse, so the bytes need not be valid UTF-8; fromUtf8
    // puts replacement characters where it cannot decode.
    QString s = QString::fromUtf8(text.left(kMaxShown));
    if (text.size() > kMaxShown)
        s += QStringLiteral("…");
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// RFC 4180 fields, one line (record) at a time. Lines end in LF or CRLF.
class Tokenizer {
public:
    // Holds a view only, so the bytes must outlive the tokenizer. The fields it hands out are
    // copies and do not depend on them.
    explicit Tokenizer(QByteArrayView bytes) : _b(bytes) {}

    bool atEnd() const { return _pos >= _b.size(); }
    qsizetype line() const { return _line; }

    // Nothing but line ends from here to the end of the file.
    bool restIsBlank() const {
        // Stops at the first other byte, so parseData can afford to ask before every record.
        for (qsizetype i = _pos; i < _b.size(); ++i)
            if (_b[i] != '\n' && _b[i] != '\r')
                return false;
        return true;
    }

    // Reads the fields of the next record. More than maxFields fields end
    // the reading with tooMany set (the rest of the line is not looked at).
    std::optional<Error> readRecord(QList<Field> &fields, qsizetype maxFields, bool &tooMany) {
        fields.clear();
        tooMany = false;
        for (;;) {
            // The 1-based number of the field about to be read. A comma at the end of a line leads
            // to one more pass that adds an empty field, so "5," has two fields.
            const qsizetype column = fields.size() + 1;
            if (column > maxFields) {
                tooMany = true;
                return std::nullopt;
            }
            Field field;
            field.line = _line;
            if (_pos < _b.size() && _b[_pos] == '"') {
                if (auto error = readQuoted(field, column))
                    return error;
            } else {
                const qsizetype start = _pos;
                while (_pos < _b.size() && _b[_pos] != ',' && _b[_pos] != '\n') {
                    if (_b[_pos] == '"')
                        return errorAt(_line, column,
                                       QStringLiteral("a double quote inside a field that is not quoted"));
                    ++_pos;
                }
                qsizetype end = _pos;
                // A CR is dropped only right before an LF or at the end of the file; anywhere else
                // it stays part of the field's text.
                if (end > start && _b[end - 1] == '\r' && (end == _b.size() || _b[end] == '\n'))
                    --end; // CRLF
                field.text = _b.sliced(start, end - start).toByteArray();
            }
            fields.append(std::move(field));
            if (_pos >= _b.size())
                return std::nullopt;
            if (_b[_pos] == ',') {
                ++_pos;
                continue;
            }
            // Met only after a quoted field: the unquoted branch has already moved past its CR,
            // while readQuoted stops in front of it.
            if (_b[_pos] == '\r')
                ++_pos;
            if (_pos < _b.size() && _b[_pos] == '\n') {
                ++_pos;
                ++_line;
            }
            return std::nullopt;
        }
    }

private:
    std::optional<Error> readQuoted(Field &field, qsizetype column) {
        // Reads up to and including the closing quote, leaving the separator or line end to
        // readRecord. Commas and line ends inside are plain text here.
        ++_pos; // the opening quote
        for (;;) {
            if (_pos >= _b.size())
                return errorAt(field.line, column, QStringLiteral("a quoted field is not closed"));
            const char c = _b[_pos++];
            if (c == '"') {
                // Two quotes in a row stand for one and do not close the field: "a""b" in the file
                // is read as a"b.
                if (_pos < _b.size() && _b[_pos] == '"') {
                    field.text += '"';
                    ++_pos;
                    continue;
                }
                break;
            }
            // Line ends inside quotes count too, so later errors still name the right line of the
            // file.
            if (c == '\n')
                ++_line;
            field.text += c;
        }
        // After the closing quote: a separator, a line end or the end of the file.
        const qsizetype rest = _b.size() - _pos;
        if (rest == 0 || _b[_pos] == ',' || _b[_pos] == '\n' ||
            (_b[_pos] == '\r' && (rest == 1 || _b[_pos + 1] == '\n')))
            return std::nullopt;
        return errorAt(_line, column, QStringLiteral("text after the closing quote of a field"));
    }

    QByteArrayView _b;
    qsizetype _pos = 0;
    qsizetype _line = 1;
};

std::optional<QString> decodeUtf8(const QByteArray &bytes) {
    // Only the file's own byte-order mark is dropped; one that begins a title
    // is part of the name.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    // The decoding runs when the result is converted to QString, so hasError has to be asked after
    // this line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A whole non-negative number of seconds: digits only.
std::optional<std::int64_t> parseTime(const QByteArray &text) {
    if (text.isEmpty())
        return std::nullopt;
    // from_chars would accept a leading minus, so "-5" has to be refused here.
    for (char c : text)
        if (!isDigit(c))
            return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.constData(), text.constData() + text.size(), value);
    // With only digits left, what can still fail is overflow: 9223372036854775808, one above the
    // largest int64, is refused and not wrapped.
    if (ec != std::errc() || end != text.constData() + text.size())
        return std::nullopt;
    return value;
}

// A plain decimal: an optional "-", digits with at most one point, at least
// one digit. The value must be finite.
std::optional<double> parseValue(const QByteArray &text) {
    // The scan checks the form first because from_chars alone would also take "inf" and "nan". By
    // this check ".5" and "5." pass, while "-" and "." have no digit and fail.
    qsizetype i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i]))
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.constData(), text.constData() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end != text.constData() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "Run (2) (W)" is the series "Run (2)" of unit "W": the unit is in the last
// " (" … ")" of the title.
std::optional<Error> parseTitle(const QString &title, qsizetype line, qsizetype column, CsvSeriesData &series) {
    // For "Run (2) (W)" the last " (" is at 7 and the size is 11, so the unit is the 11 - 7 - 3 =
    // 1 character from position 9, "W", and the name is the first 7 characters, "Run (2)".
    const qsizetype open = title.lastIndexOf(QStringLiteral(" ("));
    if (!title.endsWith(QLatin1Char(')')) || open < 0)
        return errorAt(line, column,
                       QLatin1Char('"') + title + QStringLiteral("\" has no unit in parentheses, as in \"Run (W)\""));
    const QString unit = title.mid(open + 2, title.size() - open - 3);
    const std::optional<Quantity> quantity = DataTypes::fromUnit(unit);
    if (!quantity)
        return errorAt(line, column,
                       QLatin1Char('"') + title + QStringLiteral("\" has the unknown unit \"") + unit +
                           QStringLiteral("\" (J, W, V or A expected)"));
    series.dataType = *quantity;
    // Undoes the apostrophe that headerName puts before a name that starts like a formula: "'=x"
    // becomes "=x" again.
    series.lineName = CsvText::nameFromHeader(title.left(open));
    return std::nullopt;
}

std::optional<Error> parseHeader(Tokenizer &tokens, QList<CsvSeriesData> &series, bool &clockTimes) {
    QList<Field> fields;
    bool tooMany = false;
    // One more than the series limit, for the time column. The first field beyond that is number
    // kMaxSeriesColumns + 2, the column the error below names.
    if (auto error = tokens.readRecord(fields, kMaxSeriesColumns + 1, tooMany))
        return error;
    if (tooMany)
        return errorAt(1, kMaxSeriesColumns + 2, QStringLiteral("more than %1 series columns").arg(kMaxSeriesColumns));
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const std::optional<QString> title = decodeUtf8(fields[i].text);
        if (!title)
            return errorAt(fields[i].line, i + 1, QStringLiteral("the column title is not valid UTF-8"));
        if (i == 0) {
            clockTimes = *title == kClockTimeTitle;
            if (*title != kTimeTitle && !clockTimes)
                return errorAt(1, 1,
                               QStringLiteral("the first column must be \"Time (s)\", not ") + shown(fields[0].text));
            continue;
        }
        CsvSeriesData s;
        if (auto error = parseTitle(*title, fields[i].line, i + 1, s))
            return error;
        series.append(std::move(s));
    }
    // Later code relies on at least one series: parse divides by their number.
    if (series.isEmpty())
        return errorAt(1, 2, QStringLiteral("no series columns after \"Time (s)\""));
    return std::nullopt;
}

std::optional<Error> parseData(Tokenizer &tokens, QList<CsvSeriesData> &series, std::optional<QDateTime> &start,
                               bool clockTimes) {
    const qsizetype width = series.size() + 1;
    QList<Field> fields;
    // Below every valid time, so a first record at 0 is accepted.
    std::int64_t lastTime = -1;
    qsizetype lastTimeLine = 0;
    qsizetype values = 0;
    while (!tokens.atEnd()) {
        // Blank lines are accepted only at the end. One between data lines is read as a single
        // empty field and refused below as too few columns.
        if (tokens.restIsBlank())
            break;
        // Taken before reading, because a quoted field with line ends in it moves the tokenizer's
        // line on.
        const qsizetype line = tokens.line();
        bool tooMany = false;
        if (auto error = tokens.readRecord(fields, width, tooMany))
            return error;
        if (tooMany)
            return errorAt(line, width + 1, QStringLiteral("more fields than the %1 columns of the header").arg(width));
        if (fields.size() < width)
            return errorAt(line, fields.size() + 1,
                           QStringLiteral("only %1 of the header's %2 columns").arg(fields.size()).arg(width));

        std::optional<std::int64_t> time;
        if (clockTimes) {
            // Seconds from the first line's clock time.
            const QDateTime at = QDateTime::fromString(QString::fromLatin1(fields[0].text), Qt::ISODateWithMs);
            if (!at.isValid())
                return errorAt(line, 1, shown(fields[0].text) + QStringLiteral(" is not an ISO 8601 time"));
            // The first data line sets the start and so gets time 0. A later line with an earlier
            // clock time comes out zero or negative and is refused by the order check.
            if (!start)
                start = at;
            // msecsTo compares instants, so lines with different UTC offsets still count true
            // seconds. Rounding to whole seconds can make two lines equal: 12:00:00.000 and
            // 12:00:00.400 both give 0, and the second is refused.
            time = std::llround(double(start->msecsTo(at)) / 1000.0);
        } else {
            time = parseTime(fields[0].text);
        }
        if (!time)
            return errorAt(line, 1, shown(fields[0].text) + QStringLiteral(" is not a whole number of seconds"));
        // Times must strictly ascend, which gives every series ascending records with at most one
        // per second, as ChartSeries expects. Gaps are fine.
        if (*time <= lastTime)
            return errorAt(line, 1,
                           QStringLiteral("time %1 does not come after time %2 of line %3")
                               .arg(*time)
                               .arg(lastTime)
                               .arg(lastTimeLine));
        lastTime = *time;
        lastTimeLine = line;

        for (qsizetype i = 1; i < width; ++i) {
            const QByteArray &text = fields[i].text;
            // An empty field is a gap, not a zero: the series gets no record for this time, and
            // the field does not count towards kMaxValues.
            if (text.isEmpty())
                continue;
            const std::optional<double> value = parseValue(text);
            if (!value)
                return errorAt(fields[i].line, i + 1, shown(text) + QStringLiteral(" is not a number"));
            // Counted across all columns, so the limit bounds the records of the whole file and
            // not those of one series.
            if (++values > kMaxValues)
                return errorAt(fields[i].line, i + 1, QStringLiteral("more than %1 values").arg(kMaxValues));
            CsvSeriesData &s = series[i - 1];
            s.data.append(EnergyModel::fromQuantity(s.dataType, *value, *time));
        }
    }
    return std::nullopt;
}

} // namespace

QString Error::toString() const {
    if (line <= 0)
        return message;
    QString where = QStringLiteral("line %1").arg(line);
    if (column > 0)
        where += QStringLiteral(", column %1").arg(column);
    return where + QStringLiteral(": ") + message;
}

// Checks the size, drops the byte-order mark, then lets one Tokenizer run through parseHeader and
// on into parseData, which must follow because it needs the series' number and types and the kind
// of time column. The first error ends the reading.
Result parse(QByteArrayView bytes) {
    Result result;
    if (bytes.size() > kMaxFileBytes) {
        result.error =
            errorAt(0, 0, QStringLiteral("the file is larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024)));
        return result;
    }
    // Has to go before the header is read, or the first title would not match. A file holding
    // nothing but the mark counts as empty below.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    if (bytes.isEmpty()) {
        result.error = errorAt(1, 1, QStringLiteral("the file is empty"));
        return result;
    }
    Tokenizer tokens(bytes);
    bool clockTimes = false;
    std::optional<Error> error = parseHeader(tokens, result.series, clockTimes);
    if (!error) {
        // A column holds at most a value a line: room for that at once, not
        // a record list grown and moved again and again.
        const qsizetype lines = std::count(bytes.begin(), bytes.end(), '\n') + 1;
        // The second bound keeps a wide file from reserving lines times columns: with 1000 series,
        // each gets room for at most 2,500,000 / 1000 + 1 = 2501 records. It is only a
        // reservation, so a fuller column can still grow past it.
        for (CsvSeriesData &s : result.series)
            s.data.reserve(std::min(lines, kMaxValues / result.series.size() + 1));
        error = parseData(tokens, result.series, result.start, clockTimes);
    }
    if (error) {
        // All or nothing: series read before the error are dropped along with the start, so a
        // failed result never carries part of a file.
        result.series.clear();
        result.start.reset();
        result.error = std::move(error);
    }
    // The records stay for as long as their series: without the room the
    // appending left at their end.
    for (CsvSeriesData &s : result.series)
        s.data.squeeze();
    return result;
}

} // namespace CsvReader
