// SPDX-License-Identifier: MIT
#include "model/statistics_report.h"

#include "model/data_types.h"
#include "model/series_statistics.h"

#include <QColor>
#include <QJsonArray>
#include <QLocale>
#include <QStringList>

#include <cmath>

using SeriesStatistics::Figures;
using SeriesStatistics::valueText;

namespace StatisticsReport {

namespace {

bool isType(const ChartSeries &series, Quantity type) {
    return series.dataType() == type;
}

// A plain number for the clipboard (empty when it is not one).
QString plain(double value) {
    // QString::number writes a decimal point whatever the user's locale is, and ten significant
    // digits keep more than the texts in the panel show.
    return std::isfinite(value) ? QString::number(value, 'g', 10) : QString();
}

QString seconds(double t) {
    return SeriesStatistics::durationText(t);
}

// Applies the reach of a reading, 1 s, at both edges: in a gap between records at 10 and 20, 11
// and 19 still show a value and 15 does not.
bool inGap(const ChartSeries &series, const SeriesGaps::Gaps &gaps, double t) {
    return SeriesGaps::inGap(series.records(), gaps, t, SeriesStatistics::kReadingReach);
}

// The value the series shows at a marker: its record nearest to that time;
// none inside a gap.
double valueAt(const ChartSeries &series, const SeriesGaps::Gaps &gaps, double t) {
    const qsizetype i = SeriesStatistics::nearestRecord(series.records(), t);
    // The index is tested first, since it is -1 for a series without records or a time that is NaN
    // and must not be used to read one.
    return i < 0 || inGap(series, gaps, t) ? std::nan("") : series.getDisplayValue(series.records()[i]);
}

QString readingText(const ChartSeries &series, const SeriesGaps::Gaps &gaps, double t) {
    // The gap is asked for before the value: valueAt gives NaN there, which valueText would show
    // as a dash instead of saying that there are no records.
    return inGap(series, gaps, t) ? SeriesStatistics::noRecordsText()
                                  : valueText(series.dataType(), valueAt(series, gaps, t));
}

// Where the records in range leave time without records: how much they
// cover and how much is left out.
QString coverageText(const Figures &f) {
    return QStringLiteral("over %1 of records; %2 without records left out")
        .arg(seconds(f.duration()), seconds(f.uncovered));
}

QString swatch(const ChartSeries &series) {
    // The line colour may carry an alpha part; HexRgb writes it without, as #rrggbb.
    return QStringLiteral("<span style=\"color:%1\">&#9632;</span> ")
        .arg(QColor::fromRgba(series.lineColor()).name(QColor::HexRgb));
}

// The loops over the result rely on this: they use each pointer without a test, and use its index
// for the list from gapsOf.
QList<ChartSeriesPtr> withRecords(const ChartSeriesList &seriesList) {
    QList<ChartSeriesPtr> shown;
    for (const ChartSeriesPtr &series : seriesList)
        if (series && !series->records().isEmpty())
            shown.append(series);
    return shown;
}

// The gaps of each series, in the order of the list.
QList<SeriesGaps::Gaps> gapsOf(const QList<ChartSeriesPtr> &seriesList) {
    QList<SeriesGaps::Gaps> gaps;
    gaps.reserve(seriesList.size());
    // Even a null pointer gets an entry, so that index s means the same series in both lists.
    // Working the gaps out once here spares a second search when the markers are read.
    for (const ChartSeriesPtr &series : seriesList)
        gaps.append(series ? SeriesGaps::find(series->records()) : SeriesGaps::Gaps{});
    return gaps;
}

// The type's own figure: the energy a power or energy series took (and the
// mean power of an energy series), the charge of a current, or nothing.
QString ownFigure(const ChartSeries &series, const Figures &f) {
    // quantityFigures sets a mean power just together with an energy, so the separator has text
    // before it, and it does not set a charge together with an energy, so assigning the charge
    // loses nothing. For a voltage, or without records, the text stays empty and the callers drop
    // the line.
    const SeriesStatistics::QuantityFigures own = SeriesStatistics::quantityFigures(series.dataType(), f);
    QString text;
    if (own.energyJ)
        text = QStringLiteral("Energy ") + valueText(Quantity::Energy, *own.energyJ) + QStringLiteral(" = ") +
               figureText(*own.energyWh(), "Wh");
    if (own.meanPowerW)
        text += QStringLiteral(" · Mean power ") + valueText(Quantity::Power, *own.meanPowerW);
    if (own.chargeMah)
        text = QStringLiteral("Charge ") + figureText(*own.chargeMah, "mAh");
    return text;
}

QString optionalPlain(const std::optional<double> &value) {
    return value ? plain(*value) : QString();
}

} // namespace

QString figureText(double value, const char *unit) {
    if (!std::isfinite(value))
        return QStringLiteral("—");
    // Four significant digits: 0.123456 gives "0.1235" before the unit. Very small values turn to
    // an exponent, such as "1.234e-05".
    return QString::number(value, 'g', 4) + QLatin1Char(' ') + QLatin1String(unit);
}

// Builds the panel in two parts from one list of series and their gaps: first the figures of each
// series in view, then, with a marker set, the readings at the markers and the figures between
// them. A view without finite ends could span any days, so the date is then shown with each time
// on the clock.
QString panelHtml(const ChartSeriesList &seriesList, double from, double to, const Markers &markers,
                  const std::optional<SeriesStatistics::BatteryCapacity> &battery, const QDateTime &clockOrigin) {
    // A time on the axis: seconds, or on the clock the time of day (with the
    // day where the times in view lie on different days).
    const bool severalDays =
        clockOrigin.isValid() &&
        (!std::isfinite(from) || !std::isfinite(to) ||
         clockOrigin.addSecs(qint64(std::ceil(from))).date() != clockOrigin.addSecs(qint64(std::floor(to))).date());
    // Used for the points in time, the ends of the view and the markers; lengths of time go
    // through seconds() on either axis. The C locale keeps the month names in English like the
    // rest of the text.
    const auto pointText = [&](double t) {
        if (!clockOrigin.isValid())
            return seconds(t);
        return QLocale::c().toString(clockOrigin.addSecs(qint64(std::llround(t))),
                                     severalDays ? QStringLiteral("d MMM HH:mm:ss") : QStringLiteral("HH:mm:ss"));
    };
    const QList<ChartSeriesPtr> shown = withRecords(seriesList);
    if (shown.isEmpty())
        return QStringLiteral("No data on the chart.");
    const QList<SeriesGaps::Gaps> gaps = gapsOf(shown);
    QString html;
    // Rounded inwards to the whole seconds in view: a view from 3.2 to 9.7 reads 4 to 9. Without
    // finite ends the heading is left out, and the figures still follow.
    if (std::isfinite(from) && std::isfinite(to))
        html += QStringLiteral("<p style=\"margin:0 0 6px 0\"><b>In view</b> %1 – %2</p>")
                    .arg(pointText(std::ceil(from)), pointText(std::floor(to)));
    for (qsizetype s = 0; s < shown.size(); ++s) {
        const ChartSeriesPtr &series = shown[s];
        const Figures f = SeriesStatistics::between(*series, gaps[s], from, to);
        const Quantity type = series->dataType();
        // The series name is free text, so it is escaped: a "<" in it would otherwise be read as
        // markup. The paragraph opened here is closed on both ways out of the loop body.
        html += QStringLiteral("<p style=\"margin:0 0 6px 0\">") + swatch(*series) + QStringLiteral("<b>") +
                series->lineName().toHtmlEscaped() + QStringLiteral("</b><br>");
        if (const auto &meter = series->meter())
            html += QStringLiteral("From ") + meterOriginText(*meter).toHtmlEscaped() + QStringLiteral("<br>");
        if (f.count == 0) {
            // Closes the paragraph itself, because `continue` skips the closing tag at the end of
            // the loop.
            html += QStringLiteral("No records in view</p>");
            continue;
        }
        // The duration is the covered time. With a gap in view, coverageText also says how much
        // was left out, so that the shorter time is not taken for the width of the view.
        html += QStringLiteral("%1 records · %2<br>")
                    .arg(f.count)
                    .arg(f.hasGap() ? coverageText(f) : seconds(f.duration()));
        const bool power = isType(*series, Quantity::Power);
        html += QStringLiteral("Min %1 · Mean %2 · %3 %4")
                    .arg(valueText(type, f.min), valueText(type, f.mean),
                         power ? QStringLiteral("Peak") : QStringLiteral("Max"), valueText(type, f.max));
        if (const QString own = ownFigure(*series, f); !own.isEmpty())
            html += QStringLiteral("<br>") + own;
        // batteryAnswer gives none for a voltage, for a consumption of zero, or for a current
        // against a capacity in Wh; the line is then left out. A used fraction of 0.05 reads "5
        // %".
        if (battery)
            if (const auto answer = SeriesStatistics::batteryAnswer(type, f, *battery))
                html += QStringLiteral("<br>Battery: lasts %1 at this mean · used %2 %")
                            .arg(seconds(answer->runtimeS), QString::number(answer->usedFraction * 100, 'g', 3));
        html += QStringLiteral("</p>");
    }
    // One marker is enough for this part; the time between and the figures between need both.
    if (markers[0] || markers[1]) {
        html += QStringLiteral("<p style=\"margin:8px 0 4px 0\"><b>Markers</b>");
        // The letters follow the place in `markers`, not the time, so B may lie before A.
        for (int i = 0; i < 2; ++i)
            if (markers[i])
                html += QStringLiteral(" · %1 %2")
                            .arg(i == 0 ? QLatin1Char('A') : QLatin1Char('B'))
                            .arg(pointText(*markers[i]));
        // Signed: A at 20 and B at 5 read "-15 s". The figures between them do not depend on the
        // order, since recordsBetween swaps its bounds.
        if (markers[0] && markers[1])
            html += QStringLiteral(" · Δt %1").arg(seconds(*markers[1] - *markers[0]));
        html += QStringLiteral("</p>");
        for (qsizetype s = 0; s < shown.size(); ++s) {
            const ChartSeriesPtr &series = shown[s];
            const Quantity type = series->dataType();
            html += QStringLiteral("<p style=\"margin:0 0 6px 0\">") + swatch(*series) +
                    series->lineName().toHtmlEscaped() + QStringLiteral(": ");
            QStringList at;
            for (int i = 0; i < 2; ++i)
                if (markers[i])
                    at.append(QStringLiteral("%1 %2")
                                  .arg(i == 0 ? QLatin1Char('A') : QLatin1Char('B'))
                                  .arg(readingText(*series, gaps[s], *markers[i])));
            html += at.join(QStringLiteral(" · "));
            if (markers[0] && markers[1]) {
                // Takes the records from marker to marker, while a reading takes the nearest
                // record, which may lie just outside. With a record each second and markers at
                // 10.4 and 19.6, the figures use 11 to 19 and the readings come from 10 and 20.
                const Figures f = SeriesStatistics::between(*series, gaps[s], *markers[0], *markers[1]);
                html += QStringLiteral("<br>Between: Mean %1 · Min %2 · Max %3")
                            .arg(valueText(type, f.mean), valueText(type, f.min), valueText(type, f.max));
                // An energy series gets its difference below instead, worked out from the two
                // readings shown, so that the numbers on the panel agree with each other.
                if (!isType(*series, Quantity::Energy))
                    if (const QString own = ownFigure(*series, f); !own.isEmpty())
                        html += QStringLiteral("<br>") + own;
                if (isType(*series, Quantity::Energy)) {
                    // B minus A, so it is negative when B lies before A. It includes what was
                    // counted across a gap between the markers, which the energy from ownFigure
                    // leaves out. A marker inside a gap makes it NaN and both texts a dash.
                    const double delta =
                        valueAt(*series, gaps[s], *markers[1]) - valueAt(*series, gaps[s], *markers[0]);
                    html += QStringLiteral("<br>ΔE ") + valueText(type, delta) + QStringLiteral(" = ") +
                            figureText(delta / SeriesStatistics::kJoulesPerWattHour, "Wh");
                }
            }
            html += QStringLiteral("</p>");
        }
    }
    return html;
}

QJsonObject figuresJson(const ChartSeriesList &seriesList, double from, double to) {
    // JSON has no NaN or infinity, so such a value is written as null, which is what a default
    // QJsonValue is.
    const auto number = [](double value) { return std::isfinite(value) ? QJsonValue(value) : QJsonValue(); };
    const auto optional = [&number](const std::optional<double> &value) {
        return value ? number(*value) : QJsonValue();
    };
    QJsonArray columns;
    // Goes through the list as given, not through withRecords: a series without records still gets
    // its column, with 0 records and null figures, so columns and series match one to one. The
    // pointers must not be null.
    for (const ChartSeriesPtr &series : seriesList) {
        const Figures f = SeriesStatistics::between(*series, from, to);
        const SeriesStatistics::QuantityFigures own = SeriesStatistics::quantityFigures(series->dataType(), f);
        QJsonObject column;
        column.insert(QStringLiteral("name"), series->lineName());
        column.insert(QStringLiteral("type"), DataTypes::key(series->dataType()));
        column.insert(QStringLiteral("unit"), DataTypes::unit(series->dataType()));
        column.insert(QStringLiteral("records"), f.count);
        // The duration starts as 0.0, which without records would read like a measured length, so
        // it becomes null.
        column.insert(QStringLiteral("duration_s"), f.count > 0 ? number(f.duration()) : QJsonValue());
        column.insert(QStringLiteral("uncovered_s"), f.uncovered);
        column.insert(QStringLiteral("min"), number(f.min));
        column.insert(QStringLiteral("mean"), number(f.mean));
        column.insert(QStringLiteral("max"), number(f.max));
        // The type alone decides which keys a column has. A figure that could not be worked out is
        // there as null, so a reader can tell it from one the type does not have.
        switch (series->dataType()) {
        case Quantity::Energy:
            column.insert(QStringLiteral("mean_power_w"), optional(own.meanPowerW));
            // An energy series has the energy keys of a power series as well as its mean power.
            [[fallthrough]];
        case Quantity::Power:
            column.insert(QStringLiteral("energy_j"), optional(own.energyJ));
            column.insert(QStringLiteral("energy_wh"), optional(own.energyWh()));
            break;
        case Quantity::Current:
            column.insert(QStringLiteral("charge_mah"), optional(own.chargeMah));
            break;
        case Quantity::Voltage:
            break;
        }
        columns.append(column);
    }
    return QJsonObject{{QStringLiteral("columns"), columns}};
}

// Both ends count as inside, and the search stops at the first series with a record. The pointers
// are used without a test, so the list must hold no null.
bool anyRecordBetween(const ChartSeriesList &seriesList, double from, double to) {
    for (const ChartSeriesPtr &series : seriesList)
        if (SeriesStatistics::recordsBetween(series->records(), from, to).count() > 0)
            return true;
    return false;
}

// Writes tab-separated rows in blocks with a blank line between them: the figures in view, then
// what gaps left out, then the markers. Numbers go through plain(), without units, as the column
// headings name those.
QString clipboardText(const ChartSeriesList &seriesList, double from, double to, const Markers &markers) {
    const QList<ChartSeriesPtr> shown = withRecords(seriesList);
    QStringList lines;
    const auto row = [&lines](const QStringList &fields) { lines.append(fields.join(QLatin1Char('\t'))); };
    // The ends are given as they are, in axis seconds, not rounded inwards as in the panel.
    if (std::isfinite(from) && std::isfinite(to))
        row({QStringLiteral("In view from (s)"), plain(from), QStringLiteral("to (s)"), plain(to)});
    // The twelve headings and the fields of each row below are matched by position alone, so a
    // column added to one needs its place in the other.
    row({QStringLiteral("Series"), QStringLiteral("Type"), QStringLiteral("Unit"), QStringLiteral("Records"),
         QStringLiteral("Duration (s)"), QStringLiteral("Min"), QStringLiteral("Mean"), QStringLiteral("Max"),
         QStringLiteral("Energy (J)"), QStringLiteral("Energy (Wh)"), QStringLiteral("Charge (mAh)"),
         QStringLiteral("Mean power (W)")});
    const QList<SeriesGaps::Gaps> gaps = gapsOf(shown);
    // Below the table, what each series with a gap in range left out.
    QStringList coverage;
    for (qsizetype s = 0; s < shown.size(); ++s) {
        const ChartSeriesPtr &series = shown[s];
        const Figures f = SeriesStatistics::between(*series, gaps[s], from, to);
        const SeriesStatistics::QuantityFigures own = SeriesStatistics::quantityFigures(series->dataType(), f);
        // Kept aside until the table is complete, since a line in between would break up its rows.
        if (f.hasGap())
            coverage.append(series->lineName() + QLatin1Char('\t') + coverageText(f));
        // A figure the type does not have leaves an empty field rather than none, which keeps the
        // later columns in place.
        row({series->lineName(), DataTypes::key(series->dataType()), DataTypes::unit(series->dataType()),
             QString::number(f.count), f.count > 0 ? plain(f.duration()) : QString(), plain(f.min), plain(f.mean),
             plain(f.max), optionalPlain(own.energyJ), optionalPlain(own.energyWh()), optionalPlain(own.chargeMah),
             optionalPlain(own.meanPowerW)});
    }
    if (!coverage.isEmpty()) {
        lines.append(QString());
        lines.append(coverage);
    }
    // Needs both markers, unlike the panel, because the columns are about the pair.
    if (markers[0] && markers[1]) {
        lines.append(QString());
        row({QStringLiteral("Marker A (s)"), plain(*markers[0]), QStringLiteral("Marker B (s)"), plain(*markers[1]),
             QStringLiteral("Δt (s)"), plain(*markers[1] - *markers[0])});
        // Eight columns, again matched by position; the mean comes before the minimum here, the
        // other way round from the table above.
        row({QStringLiteral("Series"), QStringLiteral("At A"), QStringLiteral("At B"), QStringLiteral("Mean"),
             QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("ΔE (J)"), QStringLiteral("ΔE (Wh)")});
        for (qsizetype s = 0; s < shown.size(); ++s) {
            const ChartSeriesPtr &series = shown[s];
            const Figures f = SeriesStatistics::between(*series, gaps[s], *markers[0], *markers[1]);
            // Read at the record nearest to each marker, and NaN inside a gap, which plain() turns
            // into an empty field.
            const double a = valueAt(*series, gaps[s], *markers[0]);
            const double b = valueAt(*series, gaps[s], *markers[1]);
            const bool energy = isType(*series, Quantity::Energy);
            // The difference is filled in for energy series only. Readings of 1800 J at A and 5400
            // J at B give 3600 J and 1 Wh.
            row({series->lineName(), plain(a), plain(b), plain(f.mean), plain(f.min), plain(f.max),
                 energy ? plain(b - a) : QString(),
                 energy ? plain((b - a) / SeriesStatistics::kJoulesPerWattHour) : QString()});
        }
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace StatisticsReport
