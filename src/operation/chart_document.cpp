// SPDX-License-Identifier: MIT
#include "operation/chart_document.h"

#include "core/read_file.h"
#include "core/save_file.h"
#include "model/csv_reader.h"
#include "model/data_types.h"
#include "model/statistics_report.h"
#include "operation/operation_looks.h"

#include <QFileInfo>

#include <algorithm>

#include <utility>

namespace {
// Builds export files from the series on the chart, loads CSV files as new series, and keeps the
// two axis types in the state in step with the series held. An export is first built in memory as
// a draft; only then is the user asked for a path, and the steps after that wait are static and
// use just the platform and the draft. An import makes its checks on the file before it adds the
// first series. Downloads and imports exclude each other, so the check for a running download is
// repeated wherever the user may have taken time to answer.
QString exportDialogTitle(ExportFormat format) {
    return format == ExportFormat::Sigrok ? QStringLiteral("Export sigrok Session") : QStringLiteral("Export CSV Data");
}
QString exportedMessage(ExportFormat format) {
    return format == ExportFormat::Sigrok ? QStringLiteral("sigrok session exported successfully")
                                          : QStringLiteral("CSV exported successfully");
}
QStringList csvExtensions() {
    return {ExportFormats::extension(ExportFormat::Csv)};
}
QString openDialogTitle() {
    return QStringLiteral("Open CSV Data");
}

// The data types of these series, in order of first appearance.
QList<Quantity> typesOf(const QList<CsvSeriesData> &series) {
    QList<Quantity> types;
    for (const auto &s : series)
        if (!types.contains(s.dataType))
            types << s.dataType;
    return types;
}

// Pads to a fixed width: 7 gives "07" and 12 gives "12". The export file name relies on this to
// keep its date and time fields aligned.
QString twoDigits(int n) {
    return n < 10 ? QLatin1Char('0') + QString::number(n) : QString::number(n);
}
} // namespace

// Both callbacks are called later without a test for emptiness, and an empty std::function would
// throw std::bad_function_call. The state and the platform are held by reference and must outlive
// the document.
ChartDocument::ChartDocument(OperationState &state, OperationPlatform &platform, std::function<bool()> downloadUnderWay,
                             std::function<void()> stopDownload)
    : _state(state), _platform(platform), _downloadUnderWay(std::move(downloadUnderWay)),
      _stopDownload(std::move(stopDownload)) {}

void ChartDocument::forceChartUpdate() {
    _state.refreshChart();
}

// Neither assigns axes nor asks for a redraw itself. After the last series of a batch the caller
// runs fixAxisAssignment, so that the axes are chosen from all types at once.
void ChartDocument::addSeries(const EnergyRecords &records, Quantity dataType, std::uint32_t lineColor,
                              const QString &lineName, const SeriesOrigin &origin) {
    _state.addSeries(records, dataType, lineColor, lineName, origin);
}

void ChartDocument::clearAllDataAndSeries() {
    _state.clearAllData();
    // With no series left this returns at once and leaves the axis types at their last values,
    // without a redraw. That is why the redraw is requested separately on the next line.
    fixAxisAssignment();
    forceChartUpdate();
    // Runs last, so the callback finds the state already cleared.
    _stopDownload();
}

// Derives both axis types afresh from the types on the chart, so it can be called again after any
// change to the series. An empty chart, or types that do not fit on two axes, leave the present
// assignment untouched.
void ChartDocument::fixAxisAssignment() {
    if (_state.seriesList().isEmpty())
        return;
    const QList<Quantity> types = _state.allDataTypes();
    if (!ChartAxes::fits(types))
        return;
    const ChartAxes axes = ChartAxes::of(types);
    _state.primaryDataType.set(axes.left());
    _state.secondaryDataType.set(axes.right());
    if (!types.isEmpty())
        forceChartUpdate();
}

// Does not clear the chart itself: the callback has to do that before it adds, as the one in
// openCsvPath does. The actions capture this document, which must still exist when the user
// answers.
void ChartDocument::askTypeLimit(const QString &message, std::function<void()> addAfterClearing) {
    // Each action closes its own dialog directly: a navigation step would only
    // close a notification showing at that moment and leave the dialog up.
    OperationPlatform::DialogAction clearAndAdd{QStringLiteral("Clear and Add"),
                                                OperationPlatform::DialogAction::Kind::Normal,
                                                [this, add = std::move(addAfterClearing)] {
                                                    // Closes the question before the callback runs. In
                                                    // the other order, a dialog opened by the callback
                                                    // would be on top and would be closed instead.
                                                    _platform.closeTopDialog();
                                                    add();
                                                }};
    OperationPlatform::DialogAction cancel{QStringLiteral("Cancel"), OperationPlatform::DialogAction::Kind::Default,
                                           [this] { _platform.closeTopDialog(); }};
    _platform.showDialog(QStringLiteral("Type Limit Reached"), message, {clearAndAdd, cancel});
}

// --- CSV export --------------------------------------------------------------

QString ChartDocument::suggestedExportFileName(const QDateTime &time, ExportFormat format) {
    // Fields run from the year down to the second, so names sort by time. For example, 5 March
    // 2024 at 09:07:03 gives "export_20240305090703." followed by the extension.
    const QDate date = time.date();
    const QTime clock = time.time();
    return QStringLiteral("export_") + QString::number(date.year()) + twoDigits(date.month()) + twoDigits(date.day()) +
           twoDigits(clock.hour()) + twoDigits(clock.minute()) + twoDigits(clock.second()) + QLatin1Char('.') +
           ExportFormats::extension(format);
}

// With a placement, the span is judged where the chart drew each series. Without one, its bounds
// are compared directly with the records' own seconds.
bool ChartDocument::holdsRecords(const TimeSpan &span, const std::optional<SeriesPlacement> &placement) const {
    if (placement)
        return placement->holdsRecords(span);
    return StatisticsReport::anyRecordBetween(_state.seriesList(), span.from, span.to);
}

void ChartDocument::notifyExportError(const QString &message) {
    _platform.showNotification(QStringLiteral("Error"), message, OperationLooks::error());
}

// Each path that returns nothing has already told the user why, so the caller just stops.
std::optional<ChartDocument::ExportDraft> ChartDocument::prepareExport(const ExportRequest &request) {
    try {
        // A span is taken in each series' own seconds; the file keeps them.
        QList<CsvSeriesData> series;
        std::optional<std::int64_t> firstSecond;
        for (const auto &s : _state.seriesList()) {
            // Three cases follow: no span (own stays empty, all records are taken), a span in
            // seconds (used as it is), and a span with a placement (translated for each series).
            std::optional<TimeSpan> own = request.span;
            if (request.span && request.placement)
                own = request.placement->spanOf(*s, *request.span);
            if (request.span && !own) {
                // Not on the chart's axis (on the clock, a series whose start
                // is not known): nothing of it is in the range.
                series.append({s->dataType(), s->lineName(), {}});
                continue;
            }
            // Keeps the earliest start among the series: spans starting at 120 and 45 give 45. It
            // stays empty for a whole export, which then starts at 0.
            if (own)
                firstSecond = std::min(firstSecond.value_or(own->firstSecond()), own->firstSecond());
            series.append({s->dataType(), s->lineName(), own ? TimeSpans::recordsWithin(s->records(), *own) : s->records()});
        }
        // Every series adds an entry above, even one without records, so an empty list means that
        // the chart has no series. A range without records is caught by the next check.
        if (series.isEmpty()) {
            notifyExportError(QStringLiteral("No data to export"));
            return std::nullopt;
        }
        if (request.span && !holdsRecords(*request.span, request.placement)) {
            notifyExportError(QStringLiteral("No records in that range"));
            return std::nullopt;
        }
        // The start is held at 0 or above, because a translated span may begin before a series
        // does: -30 becomes 0.
        const SigrokResult<QByteArray> bytes =
            ExportFormats::fileBytes(request.format, series, std::max<std::int64_t>(0, firstSecond.value_or(0)));
        if (!bytes) {
            notifyExportError(QStringLiteral("Export failed: ") + SigrokSession::errorText(bytes.error()));
            return std::nullopt;
        }
        ExportDraft draft;
        draft.dialogTitle = exportDialogTitle(request.format);
        draft.suggestedName = suggestedExportFileName(QDateTime::currentDateTime(), request.format);
        draft.extension = ExportFormats::extension(request.format);
        draft.bytes = bytes.value();
        draft.successMessage = exportedMessage(request.format);
        draft.failurePrefix = QStringLiteral("Export failed: ");
        return draft;
    } catch (const std::exception &e) { // memory for the file's bytes
        notifyExportError(QStringLiteral("Export failed: ") + QString::fromLocal8Bit(e.what()));
    }
    return std::nullopt;
}

// Shows exactly one notification, for success or failure. The path written is the one
// withExtension returns, which may differ from the one chosen.
void ChartDocument::finishExport(OperationPlatform &platform, const QString &chosenPath, const ExportDraft &draft) {
    const QString path = ExportFormats::withExtension(chosenPath, draft.extension);
    const SaveFile::Result written = SaveFile::writeFileSafely(path, draft.bytes);
    if (!written) {
        platform.showNotification(QStringLiteral("Error"), draft.failurePrefix + written.error,
                                  OperationLooks::error());
        return;
    }
    platform.showNotification(QStringLiteral("Success"), draft.successMessage, OperationLooks::success());
}

// Must be called while the exception is still being handled, since `what` points into it; the text
// is copied into a QString here.
void ChartDocument::reportExportFailure(OperationPlatform &platform, const ExportDraft &draft, const char *what) {
    platform.showNotification(QStringLiteral("Error"),
                              draft.failurePrefix + QString::fromLocal8Bit(what),
                              OperationLooks::error());
}

// Takes the draft by value, so it lives in the coroutine's own frame while the dialog is open. The
// platform is only referenced and must outlast the wait.
QCoro::Task<> ChartDocument::saveDraft(OperationPlatform &platform, ExportDraft draft) {
    const QStringList extensions{draft.extension};
    try {
        const std::optional<QString> chosen =
            co_await platform.saveFileDialog(draft.dialogTitle, draft.suggestedName, extensions, draft.bytes);
        if (chosen) // otherwise cancelled: nothing is written or shown
            finishExport(platform, *chosen, draft);
    } catch (const std::exception &e) { // a platform whose dialog cannot be shown
        reportExportFailure(platform, draft, e.what());
    }
}

QCoro::Task<> ChartDocument::exportSeries(ExportRequest request) {
    // The file's content is fixed before the dialog opens, so changes to the chart while the user
    // chooses a path do not reach the file.
    std::optional<ExportDraft> draft = prepareExport(request);
    if (!draft)
        co_return;
    // The platform outlives this document; nothing after the wait for the
    // user touches the document.
    OperationPlatform &platform = _platform;
    co_await saveDraft(platform, std::move(*draft));
}

QCoro::Task<> ChartDocument::exportChartImage(QByteArray png) {
    if (png.isEmpty()) {
        notifyExportError(QStringLiteral("Failed to capture chart image"));
        co_return;
    }
    ExportDraft draft;
    draft.dialogTitle = QStringLiteral("Save Chart Image");
    draft.suggestedName =
        QStringLiteral("chart_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".png");
    draft.extension = QStringLiteral("png");
    draft.bytes = std::move(png);
    draft.successMessage = QStringLiteral("Chart saved successfully");
    draft.failurePrefix = QStringLiteral("Failed to save chart: ");
    OperationPlatform &platform = _platform;
    co_await saveDraft(platform, std::move(draft));
}

// --- CSV import ----------------------------------------------------------------

bool ChartDocument::refuseFileDuringDownload() {
    // True means refused, with the user already told; callers return without a message of their
    // own.
    if (!_downloadUnderWay())
        return false;
    _platform.showNotification(QStringLiteral("Tips"), QStringLiteral("Receiving data cannot open a file!"));
    return true;
}

QCoro::Task<> ChartDocument::openCsvFile(SeriesColorAt colorAt) {
    if (refuseFileDuringDownload())
        co_return;
    // Taken before the wait, because reading the member afterwards would touch a document that may
    // be gone. Once the document is destroyed, lock() returns null.
    std::weak_ptr<int> alive = _aliveToken;
    OperationPlatform &platform = _platform;
    const std::optional<QString> chosen = co_await platform.openFileDialog(openDialogTitle(), csvExtensions());
    if (!chosen || !alive.lock())
        co_return; // cancelled: nothing changes
    openCsvPath(*chosen, colorAt);
}

void ChartDocument::openCsvPath(const QString &path, const SeriesColorAt &colorAt) {
    // Declared outside the try block so that the handler at the end can name the file too.
    const QString fileName = QFileInfo(path).fileName();
    try {
        // Checked again here, since a download may have begun while the file dialog was open, and
        // callers can also come straight to this method with a path.
        if (refuseFileDuringDownload())
            return;
        const WholeFile::Result file = WholeFile::readFile(path, CsvReader::kMaxFileBytes);
        if (!file) {
            showOpenError(fileName, file.error);
            return;
        }
        const CsvReader::Result read = CsvReader::parse(file.bytes);
        if (!read) {
            showOpenError(fileName, read.error->toString());
            return;
        }
        // A column without a single value has nothing to draw, and its type
        // would still take one of the chart's two axes.
        QList<CsvSeriesData> series;
        int skipped = 0;
        for (const auto &s : read.series) {
            if (s.data.isEmpty())
                ++skipped;
            else
                series.append(s);
        }
        if (series.isEmpty()) {
            showOpenError(fileName, QStringLiteral("no column holds a value"));
            return;
        }
        const QList<Quantity> fileTypes = typesOf(series);
        // Such a file could not be shown even on an empty chart, so it is refused outright. The
        // next check covers types that clash only with those already there, where clearing helps.
        if (!ChartAxes::fits(fileTypes)) {
            showOpenError(fileName, QStringLiteral("it holds %1 data types (%2); a chart shows at most two")
                                        .arg(fileTypes.size())
                                        .arg(DataTypes::keysOf(fileTypes).join(QStringLiteral(", "))));
            return;
        }
        if (!_state.axes().mayJoinAll(fileTypes)) {
            const QString message = QStringLiteral("You already have the data types (") +
                                    DataTypes::keysOf(_state.allDataTypes()).join(QStringLiteral(" and ")) +
                                    QStringLiteral("). Adding ") + fileName + QStringLiteral(" with the data types (") +
                                    DataTypes::keysOf(fileTypes).join(QStringLiteral(" and ")) +
                                    QStringLiteral(") is not supported.\n\nPlease clear the chart first or open a "
                                                   "file with the existing data types.");
            // Captures copies, because the answer may come after this call has returned. The
            // download check comes first, as clearing would stop a download begun while the
            // question was open.
            askTypeLimit(message, [this, fileName, series, skipped, colorAt] {
                if (refuseFileDuringDownload())
                    return;
                clearAllDataAndSeries();
                addFileSeries(fileName, series, skipped, colorAt);
            });
            return;
        }
        addFileSeries(fileName, series, skipped, colorAt);
    } catch (const std::exception &e) { // memory for the file's records
        showOpenError(fileName, QString::fromLocal8Bit(e.what()));
    }
}

void ChartDocument::showOpenError(const QString &fileName, const QString &reason) {
    OperationPlatform::DialogAction ok{QStringLiteral("OK"), OperationPlatform::DialogAction::Kind::Default,
                                       [this] { _platform.closeTopDialog(); }};
    _platform.showDialog(QStringLiteral("Error"),
                         QStringLiteral("Cannot open ") + fileName + QStringLiteral(": ") + reason, {ok});
}

void ChartDocument::addFileSeries(const QString &fileName, const QList<CsvSeriesData> &series, int skipped,
                                  const SeriesColorAt &colorAt) {
    // The count is read before the series is added, so it is the new series' 0-based position: on
    // a chart with two series, the file's first one gets colorAt(2).
    for (const auto &s : series)
        _state.addSeries(s.data, s.dataType, colorAt(_state.seriesCount()), s.lineName);
    fixAxisAssignment();
    // fixAxisAssignment can return early without a redraw, so one is requested here in any case.
    forceChartUpdate();
    // arg() applies only to the last literal, so a "%1" within the file name stays as it is. A
    // full message reads "Opened log.csv: 3 series (2 columns without values left out)".
    QString message = QStringLiteral("Opened ") + fileName + QStringLiteral(": %1 series").arg(series.size());
    if (skipped > 0)
        message += skipped == 1 ? QStringLiteral(" (1 column without values left out)")
                                : QStringLiteral(" (%1 columns without values left out)").arg(skipped);
    _platform.showNotification(QStringLiteral("Success"), message, OperationLooks::success());
}
