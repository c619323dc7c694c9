// SPDX-License-Identifier: MIT
// The resident memory a record costs while the window holds it, in two
// ways of loading the same number of series:
//   - downloaded from the simulated meter through the operation page, one
//     download per series;
//   - opened from a CSV file that the program's own CSV writer wrote (one
//     column per series).
// Either way the chart is painted at two window sizes, zoomed in with its
// markers placed and shown whole again (so that its caches exist), and the
// statistics are open.
// The figures are growths from the empty window to the loaded one, divided
// by the records the series hold:
//   - of the resident memory, as it comes;
//   - of the resident memory once the heap has given its free pages back
//     to the system (glibc's malloc_trim): what the records need, without
//     the freed memory the allocator happens to keep;
//   - of the heap in use: what the allocator has handed out and not taken
//     back (capacity reserved and never touched counts here, not in the
//     resident memory).
// The empty window has loaded and shown a few records the same way and
// been cleared, so that what is set up on first use (the dialogs, the
// history database, the chart's card and its images) is not counted against
// the records; its free heap is given back before it is measured, so that
// every run starts from the same footing. The simulated meter runs inside
// the process and notes every request it is sent: that note is emptied
// before each measurement, as it is not the program's.
//
// Each run of each case is a fresh child process, so that no run inherits
// another's heap. Beside them, measured the same way in the same run: the
// same number of records as the meter's 12-byte records in a bare
// std::vector, and as a bare list of the program's record type.
//
//   memory_bench [RUNS] [--series N] [--download-records N] [--csv-rows N]
//                (defaults 3, 10, 10000, 100000)
//
// A downloaded series holds at most 10,002 records (the download's record
// filter keeps the times 0 to 10,001 s), so the download case holds a tenth
// of the CSV case's records by default.
#include "bench_download.h"
#include "proc_status.h"
#include "window_steps.h"

#include "app/startup_util.h"
#include "chart/chart_view_state.h"
#include "core/save_file.h"
#include "meter/sim_control.h"
#include "model/csv_text.h"
#include "protocol/record_encoder.h"
#include "screens/chart/chart_card.h"
#include "screens/shell/screen_platform.h"
#include "screens/widgets/chart_panel.h"
#include "screens/widgets/chart_statistics_panel.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {
using WindowSteps::waitFor;

// The bytes the allocator has handed out and not yet been given back: what
// the program holds, without the freed memory the heap keeps resident
// (-1 where the C library does not tell).
long long heapInUse() {
#ifdef __GLIBC__
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

// Hands the heap's free pages back to the system (where the C library can).
void returnFreeHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// What a child reports, in kB or bytes: the empty window (its free heap
// given back), the loaded one as it comes and with its free heap given
// back, the heap in use in both, and the records held.
struct Figures {
    long emptyKb = 0;
    long loadedKb = 0;
    long loadedTrimmedKb = 0;
    long long emptyHeap = 0;
    long long loadedHeap = 0;
    qint64 records = 0;

    void measureEmpty() {
        returnFreeHeap();
        emptyKb = ProcStatus::residentKb();
        emptyHeap = heapInUse();
    }
    void measureLoaded(qint64 recordsHeld) {
        loadedKb = ProcStatus::residentKb();
        loadedHeap = heapInUse();
        returnFreeHeap();
        loadedTrimmedKb = ProcStatus::residentKb();
        records = recordsHeld;
    }
    double perRecord(double growth) const { return growth / double(records); }
};

constexpr const char *kReportTag = "memory_bench:";

int report(const Figures &f) {
    std::printf("%s %ld %ld %ld %lld %lld %lld\n", kReportTag, f.emptyKb, f.loadedKb, f.loadedTrimmedKb, f.emptyHeap,
                f.loadedHeap, static_cast<long long>(f.records));
    return 0;
}

int fail(const char *what) {
    std::fprintf(stderr, "memory_bench: %s failed\n", what);
    return 1;
}

// A charging phone: about 5 V, a current that wanders, the energy counting up.
struct Sample {
    double voltage, current, energy;
};
Sample sampleAt(qint64 t, int seed) {
    const double current = 0.5 + 0.3 * std::sin(double(t + seed * 37) / 90.0) + 0.0007 * double((t * 7919) % 13);
    const double voltage = 5.0 + 0.01 * double((t + seed) % 7);
    return {voltage, current, 5.0 * 0.5 * double(t)};
}

// --- the baselines -----------------------------------------------------------

int childWireRecords(qint64 count) {
    Figures f;
    f.measureEmpty();
    std::vector<std::array<unsigned char, RecordEncoder::RecordBytes>> records(static_cast<std::size_t>(count));
    for (qint64 t = 0; t < count; ++t) {
        const Sample s = sampleAt(t, 0);
        RecordEncoder::encode(s.voltage, s.current, float(s.energy), std::uint16_t(t), records[std::size_t(t)].data());
    }
    f.measureLoaded(count);
    std::fprintf(stderr, "(last byte %d)\n", int(records.back()[11]));
    return report(f);
}

int childRecordList(qint64 count) {
    Figures f;
    f.measureEmpty();
    EnergyRecords records;
    records.reserve(count);
    for (qint64 t = 0; t < count; ++t) {
        const Sample s = sampleAt(t, 0);
        records.append(EnergyModel::fromDeviceData(s.voltage, s.current, s.energy, t));
    }
    f.measureLoaded(records.size());
    std::fprintf(stderr, "(last time %lld)\n", static_cast<long long>(records.back().time()));
    return report(f);
}

// --- the window ----------------------------------------------------------------

// The window connected to the simulated meter, with its own history.
struct Window {
    static constexpr QSize kWindowSize{1200, 800}; // as ScreenTest::showAppWindow makes it

    QTemporaryDir dir;
    QStringList notifications;
    AppWindow *window = nullptr;
    AppShell *app = nullptr; // the window's shell

    ~Window() {
        ScreenPlatform::setOpenFileHook({});
        delete window;
    }

    OperationPage *page() const { return WindowSteps::operationPage(app); }
    OperationState &state() const { return WindowSteps::operationLogic(app)->state; }
    ChartPanel *chartPanel() const { return qobject_cast<ChartPanel *>(page()->chartRegion()); }

    const char *open(int meterRecords) {
        if (!dir.isValid())
            return "the temporary folder";
        qputenv("JOULIX_HISTORY_PATH", QFile::encodeName(dir.filePath(QStringLiteral("history.sqlite"))));
        SimControl::instance().reset();
        SimControl::instance().loadLog(SimControl::kMeterPath, meterRecords, 1);
        window = ScreenTest::showAppWindow(qApp, notifications);
        app = &window->shell();
        if (const char *failed = WindowSteps::connectToTheMeter(app); *failed)
            return failed;
        ChartStatisticsPanel *statistics = page()->statisticsPanel();
        statistics->setExpanded(true);
        statistics->refresh();
        return "";
    }

    // Lets deferred work (deletions, the statistics' delayed refresh) happen.
    static void settle() {
        QTest::qWait(ChartStatisticsPanel::kRefreshDelayMs * 3);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // How many times the chart on show was painted (0 without one).
    int renders() const {
        ChartCard *chart = chartPanel() ? chartPanel()->chart() : nullptr;
        return chart ? chart->surface()->renderCount() : 0;
    }

    // Paints the window now; whether the chart was painted since it had
    // been `before` times.
    bool paintedSince(int before) {
        settle();
        app->repaint();
        QCoreApplication::processEvents();
        return renders() > before;
    }

    // The chart as it was loaded, at a smaller window size and back (so
    // that its points are thinned anew, and the window's images are the
    // size they were), zoomed to the middle of its time range with both
    // markers placed, then whole again; the statistics follow. `before`:
    // the chart's paints before loading.
    const char *showEverything(int before) {
        if (!paintedSince(before))
            return "painting the chart";
        for (const QSize size : {kWindowSize * 5 / 6, kWindowSize}) {
            before = renders();
            app->resize(size);
            if (!paintedSince(before))
                return "painting the chart at another width";
        }
        const AxisRange full = chartPanel()->chart()->surface()->chartPainter()->fullTimeRange();
        const double span = full.max - full.min;
        ChartViewState *view = chartPanel()->viewState();
        before = renders();
        view->setWindow({full.min + span / 10, full.max - span / 10, span / 8}, full);
        view->setMarker(0, full.min + span * 0.3);
        view->setMarker(1, full.min + span * 0.6);
        if (!paintedSince(before))
            return "painting the zoomed chart";
        page()->statisticsPanel()->refresh();
        before = renders();
        chartPanel()->resetView();
        if (!paintedSince(before))
            return "painting the whole chart again";
        page()->statisticsPanel()->refresh();
        settle();
        return "";
    }

    qint64 recordsHeld() const {
        qint64 n = 0;
        for (const ChartSeriesPtr &s : state().seriesList())
            n += s->records().size();
        return n;
    }

    // Clears the chart; true once it is empty.
    bool clear() {
        WindowSteps::operationLogic(app)->clearAllDataAndSeries();
        settle();
        return state().seriesCount() == 0;
    }
};

Quantity typeOfSeries(int i) {
    return i % 2 ? Quantity::Voltage : Quantity::Power;
}

// One report of 64 bytes per 10 ms poll step, and some to spare.
int downloadLimitMs(int records) {
    return 15000 + (records * RecordEncoder::RecordBytes / 64 + 1) * 10 * 3;
}

// Loads the small set of records (for the first pass, cleared again) or the
// full one; the name of the step that failed, or "".
using Load = std::function<const char *(Window &window, bool full)>;

// The window's growth from empty to holding what `load` loads. The empty
// window has loaded, shown and cleared the small set once, so that what is
// set up on first use is not counted against the records.
int measureWindow(const Load &load) {
    Window window;
    if (const char *failed = window.open(60); *failed)
        return fail(failed);
    Figures f;
    for (const bool full : {false, true}) {
        const int renders = window.renders();
        if (const char *failed = load(window, full); *failed)
            return fail(failed);
        if (const char *failed = window.showEverything(renders); *failed)
            return fail(failed);
        if (full)
            break;
        if (!window.clear())
            return fail("clearing the chart");
        SimControl::instance().clearWrites(SimControl::kMeterPath);
        f.measureEmpty();
    }
    SimControl::instance().clearWrites(SimControl::kMeterPath);
    f.measureLoaded(window.recordsHeld());
    return report(f);
}

int childDownload(int series, int records) {
    return measureWindow([series, records](Window &window, bool full) -> const char * {
        const int count = full ? records : 60;
        SimControl::instance().loadLog(SimControl::kMeterPath, count, 1);
        for (int i = 0; i < series; ++i)
            if (const char *failed =
                    WindowSteps::downloadSeries(window.app, typeOfSeries(i), i + 1, downloadLimitMs(count));
                *failed)
                return failed;
        return "";
    });
}

int childCsv(const QString &smallPath, const QString &path, int series) {
    return measureWindow([&](Window &window, bool full) -> const char * {
        const QString file = full ? path : smallPath;
        ScreenPlatform::setOpenFileHook(
            [file](const QString &, const QStringList &) { return std::optional<QString>(file); });
        window.page()->chooseFileAction(FileAction::OpenCsv);
        if (!waitFor([&] { return window.state().seriesCount() == series; }, 60000))
            return "opening the file";
        return "";
    });
}

// --- the parent ----------------------------------------------------------------

// The CSV file of `series` columns over `rows` seconds, as the program exports it.
bool writeCsv(const QString &path, int series, qint64 rows) {
    QList<CsvSeriesData> all;
    for (int i = 0; i < series; ++i) {
        CsvSeriesData s{typeOfSeries(i), QStringLiteral("Run %1").arg(i + 1), {}};
        s.data.reserve(rows);
        for (qint64 t = 0; t < rows; ++t) {
            const Sample v = sampleAt(t, i);
            s.data.append(EnergyModel::fromDeviceData(v.voltage, v.current, v.energy, t));
        }
        all.append(std::move(s));
    }
    return bool(SaveFile::writeFileSafely(path, CsvText::buildMultipleSeriesCsv(all).toUtf8()));
}

std::optional<Figures> runChild(const QStringList &arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "memory_bench: the child %s failed:\n%s\n", qPrintable(arguments.join(QLatin1Char(' '))),
                     child.readAllStandardError().constData());
        return std::nullopt;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith(kReportTag))
            continue;
        const QList<QByteArray> fields = line.mid(qsizetype(qstrlen(kReportTag))).trimmed().split(' ');
        if (fields.size() == 6 && fields[5].toLongLong() > 0)
            return Figures{fields[0].toLong(),     fields[1].toLong(),     fields[2].toLong(),
                           fields[3].toLongLong(), fields[4].toLongLong(), fields[5].toLongLong()};
    }
    std::fprintf(stderr, "memory_bench: the child %s reported nothing\n", qPrintable(arguments.join(QLatin1Char(' '))));
    return std::nullopt;
}

struct Case {
    const char *title;
    QStringList arguments;
    std::vector<Figures> runs;
};

void printCase(const Case &c) {
    std::vector<double> empty, loaded, resident, trimmed, heap;
    for (const Figures &f : c.runs) {
        empty.push_back(double(f.emptyKb) / 1024.0);
        loaded.push_back(double(f.loadedKb) / 1024.0);
        resident.push_back(f.perRecord(double(f.loadedKb - f.emptyKb) * 1024.0));
        trimmed.push_back(f.perRecord(double(f.loadedTrimmedKb - f.emptyKb) * 1024.0));
        heap.push_back(f.perRecord(double(f.loadedHeap - f.emptyHeap)));
    }
    std::printf("  %s, %lld records: resident %.1f MB empty, %.1f MB loaded (medians)\n", c.title,
                static_cast<long long>(c.runs.front().records), BenchDownload::stats(empty).median,
                BenchDownload::stats(loaded).median);
    const auto line = [](const char *what, const std::vector<double> &figures) {
        const BenchDownload::Stats s = BenchDownload::stats(figures);
        std::printf("    %-34s %7.1f / %7.1f / %7.1f bytes per record\n", what, s.min, s.median, s.max);
    };
    line("resident memory", resident);
    line("resident, free heap given back", trimmed);
    line("heap in use", heap);
}

int parent(const QStringList &args) {
    int runs = 3, series = 10, downloadRecords = 10000, csvRows = 100000;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const auto next = [&](int &value, int least) {
            if (i + 1 < args.size())
                value = std::max(least, args[++i].toInt());
        };
        if (args[i] == QLatin1String("--series"))
            next(series, 1);
        else if (args[i] == QLatin1String("--download-records"))
            next(downloadRecords, 10);
        else if (args[i] == QLatin1String("--csv-rows"))
            next(csvRows, 10);
        else
            runs = std::max(1, args[i].toInt());
    }
    series = std::min(series, 10); // the palette's colours, the file's two types
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("series.csv"));
    const QString smallCsv = dir.filePath(QStringLiteral("small.csv"));
    if (!dir.isValid() || !writeCsv(csv, series, csvRows) || !writeCsv(smallCsv, series, 60))
        return fail("writing the CSV files");
    const qint64 csvValues = qint64(series) * csvRows;
    std::printf("memory_bench: resident memory per record held, %d runs, each case in a fresh process\n", runs);
    std::printf("  the program's record takes %zu bytes, the meter's record %d\n", sizeof(EnergyModel),
                RecordEncoder::RecordBytes);

    std::vector<Case> cases = {
        {"baseline: 12-byte meter records, std::vector", {"--child", "wire", QString::number(csvValues)}, {}},
        {"baseline: bare list of the records", {"--child", "records", QString::number(csvValues)}, {}},
        {"CSV file opened", {"--child", "csv", smallCsv, csv, QString::number(series)}, {}},
        {"downloaded from the meter",
         {"--child", "download", QString::number(series), QString::number(downloadRecords)},
         {}},
    };
    for (int run = 0; run < runs; ++run) {
        for (Case &c : cases) {
            const std::optional<Figures> f = runChild(c.arguments);
            if (!f)
                return 1;
            c.runs.push_back(*f);
        }
        std::printf("  run %d of %d done\n", run + 1, runs);
        std::fflush(stdout);
    }
    std::printf("  growth from the empty window to the loaded one per record held, min / median / max:\n");
    for (const Case &c : cases)
        printCase(c);
    return 0;
}
} // namespace

int main(int argc, char **argv) {
    // The allocator set up as the program sets it.
    StartupUtil::returnLargeBlocksToTheSystem();
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0) {
        const QByteArray mode = argv[2];
        if (mode == "wire" && argc == 4)
            return childWireRecords(QByteArray(argv[3]).toLongLong());
        if (mode == "records" && argc == 4)
            return childRecordList(QByteArray(argv[3]).toLongLong());
        if (qEnvironmentVariableIsEmpty("JOULIX_HIDAPI_LIBRARY"))
            qputenv("JOULIX_HIDAPI_LIBRARY", JOULIX_SIM_LIBRARY);
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication application(argc, argv);
        if (mode == "download" && argc == 5)
            return childDownload(QByteArray(argv[3]).toInt(), QByteArray(argv[4]).toInt());
        if (mode == "csv" && argc == 6)
            return childCsv(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                            QByteArray(argv[5]).toInt());
        return fail("reading the child's arguments");
    }
    QCoreApplication application(argc, argv);
    return parent(application.arguments());
}
