// SPDX-License-Identifier: MIT
#pragma once

#include "export/export_format.h"
#include "model/energy_model.h"
#include "model/series_placement.h"
#include "model/time_span.h"
#include "operation/operation_platform.h"
#include "operation/operation_state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The series on the chart and what is done with them as a whole: their data
// types and axes, the "Type Limit Reached" question, CSV export and CSV
// import. It writes the operation state; the chart follows that state.
class ChartDocument {
public:
    // The colour of the series that becomes the n-th (0-based) on the chart.
    using SeriesColorAt = std::function<std::uint32_t(int n)>;

    // `downloadUnderWay` tells whether a download is running: a file cannot be
    // opened then, since the download adds its own series. `stopDownload`
    // stops one when the chart is cleared.
    ChartDocument(OperationState &state, OperationPlatform &platform, std::function<bool()> downloadUnderWay,
                  std::function<void()> stopDownload);

    void addSeries(const EnergyRecords &records, Quantity dataType, std::uint32_t lineColor, const QString &lineName,
                   const SeriesOrigin &origin = {});
    // Empties the chart (and stops a running download).
    void clearAllDataAndSeries();
    void fixAxisAssignment();

    // Asks whether to clear the chart for a series of a third data type:
    // "Clear and Add" clears it and then runs `addAfterClearing`.
    void askTypeLimit(const QString &message, std::function<void()> addAfterClearing);

    // --- export ----------------------------------------------------------------
    // What to export: every series in one file of `format`, whole or only
    // their records within `span` (times unchanged).
    struct ExportRequest {
        ExportFormat format = ExportFormat::Csv;
        std::optional<TimeSpan> span;
        // How the chart placed the series when the span was taken (a span on
        // the clock is a different stretch of each series); none: seconds.
        std::optional<SeriesPlacement> placement;
    };
    // Asks where to save and writes the file ("Export CSV" is the whole chart
    // as CSV).
    QCoro::Task<> exportSeries(ExportRequest request);
    QCoro::Task<> showShareDialog() { return exportSeries({}); }
    // Asks where to save the chart's picture (PNG bytes, as the chart region
    // captured them) and writes it the same way: replaced whole or left as
    // it was, and the user told which.
    QCoro::Task<> exportChartImage(QByteArray png);
    // Whether any series has a record within `span`: a range without one
    // has nothing to export.
    bool holdsRecords(const TimeSpan &span, const std::optional<SeriesPlacement> &placement = std::nullopt) const;
    // "export_YYYYMMDDHHMMSS.csv" (or ".sr") for the given local time.
    static QString suggestedExportFileName(const QDateTime &time, ExportFormat format = ExportFormat::Csv);

    // --- CSV import ----------------------------------------------------------
    // Asks for a CSV file this program (or joulix-cli) wrote and opens it.
    QCoro::Task<> openCsvFile(SeriesColorAt colorAt);
    // Adds one series per column of the file that holds values, or shows why
    // it cannot: nothing on the chart changes unless every such column is
    // added. While a download is under way the file is refused.
    void openCsvPath(const QString &path, const SeriesColorAt &colorAt);

private:
    // Tells the views that follow the state to redraw, even when nothing
    // they compare has changed.
    void forceChartUpdate();
    // A file ready to be saved, and how the dialog and the notifications
    // speak of it.
    struct ExportDraft {
        QString dialogTitle;
        QString suggestedName;
        QString extension;
        QByteArray bytes;
        QString successMessage;
        QString failurePrefix; // before the reason a save failed
    };
    std::optional<ExportDraft> prepareExport(const ExportRequest &request);
    // Asks where to save the draft and writes it through the safe writer.
    static QCoro::Task<> saveDraft(OperationPlatform &platform, ExportDraft draft);
    static void finishExport(OperationPlatform &platform, const QString &chosenPath, const ExportDraft &draft);
    static void reportExportFailure(OperationPlatform &platform, const ExportDraft &draft, const char *what);
    void notifyExportError(const QString &message);
    bool refuseFileDuringDownload();
    void showOpenError(const QString &fileName, const QString &reason);
    void addFileSeries(const QString &fileName, const QList<CsvSeriesData> &series, int skipped,
                       const SeriesColorAt &colorAt);

    OperationState &_state;
    OperationPlatform &_platform;
    std::function<bool()> _downloadUnderWay;
    std::function<void()> _stopDownload;
    // Coroutines still waiting when the document goes away check this before
    // touching it again.
    std::shared_ptr<int> _aliveToken = std::make_shared<int>(0);
};
