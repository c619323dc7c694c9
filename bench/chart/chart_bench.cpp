// Prints the median time of one chart paint at 1408 x 1080 for two data sets,
// the same for Qt Charts where available, and the LTTB throughput.
#include "model/data_types.h"
#include "widgets/chart/chart_downsample.h"
#include "widgets/chart/complete_chart_painter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QThread>

#ifdef JOULIX_HAVE_QTCHARTS
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <time.h>
#include <vector>

namespace {

constexpr int kWidth = 1408;
constexpr int kHeight = 1080;

const std::uint32_t kPalette[] = {0xFFF44336, 0xFF2196F3, 0xFF4CAF50, 0xFFFF9800, 0xFF9C27B0,
                                  0xFF00BCD4, 0xFF795548, 0xFFE91E63, 0xFF3F51B5, 0xFF8BC34A};

// A plausible download: about 5 V, a current that wanders and jumps, energy
// accumulating from the power.
EnergyRecords makeRecords(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.01);
    std::uniform_real_distribution<double> jump(0.0, 1.0);
    EnergyRecords records;
    records.reserve(count);
    double current = 0.5 + 0.1 * (seed % 7);
    double energy = 0.0;
    for (int t = 0; t < count; ++t) {
        if (jump(rng) < 0.002)
            current = 0.2 + 2.0 * jump(rng);
        current = std::max(0.0, current + noise(rng));
        const double voltage = 5.0 + noise(rng);
        energy += voltage * current;
        records.append(EnergyModel::fromDeviceData(voltage, current, energy, t));
    }
    return records;
}

struct DataSet {
    const char *name;
    ChartSeriesList series;
    QString primary;
    QString secondary;
};

DataSet twoAxesLong() {
    DataSet set{"(a) 10 series x 10,002 records, energy + power", {}, "energy", "power"};
    for (int i = 0; i < 10; ++i) {
        const QString type = i % 2 == 0 ? QStringLiteral("energy") : QStringLiteral("power");
        set.series << std::make_shared<ChartSeries>(type, QStringLiteral("Series %1").arg(i + 1), kPalette[i],
                                                    makeRecords(10002, 17u + i));
    }
    return set;
}

DataSet oneAxisShort() {
    DataSet set{"(b) 2 series x 2,000 records, power", {}, "power", ""};
    for (int i = 0; i < 2; ++i)
        set.series << std::make_shared<ChartSeries>(QStringLiteral("power"), QStringLiteral("Series %1").arg(i + 1),
                                                    kPalette[i], makeRecords(2000, 101u + i));
    return set;
}

// Milliseconds of processor time of this thread: on a shared machine the
// wall clock also counts the time other processes held the core.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Timing {
    double wall; // median, ms
    double cpu;  // median, ms
};

Timing median(int runs, const std::function<void()> &fn) {
    for (int i = 0; i < 3; ++i)
        fn();
    std::vector<double> wall;
    std::vector<double> cpu;
    QElapsedTimer timer;
    for (int i = 0; i < runs; ++i) {
        const double cpuStart = threadCpuMs();
        timer.start();
        fn();
        wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// With JOULIX_CHART_BENCH_IMAGES set to a folder, the last image of each
// measurement is saved there, to check that both sides drew the same thing.
void saveForInspection(const QImage &image, const char *who, const DataSet &set) {
    const QString dir = qEnvironmentVariable("JOULIX_CHART_BENCH_IMAGES");
    if (!dir.isEmpty())
        image.save(QStringLiteral("%1/%2_%3.png").arg(dir, QLatin1String(who), QString::number(set.series.size())));
}

Timing paintOurs(const DataSet &set, int runs) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const Timing timing = median(runs, [&] {
        CompleteChartPainter chart(set.series, set.primary, set.secondary,
                                   set.primary.isEmpty() ? QString() : DataTypes::unitFor(set.primary),
                                   set.secondary.isEmpty() ? QString() : DataTypes::unitFor(set.secondary));
        QPainter painter(&image);
        chart.paint(painter, QSizeF(kWidth, kHeight));
    });
    saveForInspection(image, "ours", set);
    return timing;
}

#ifdef JOULIX_HAVE_QTCHARTS
struct QtChartsTimes {
    Timing repaint;
    Timing rebuildAndPaint;
};

QtChartsTimes paintQtCharts(const DataSet &set, int runs) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);

    auto build = [&](QChart *chart) {
        auto *axisX = new QValueAxis;
        axisX->setTitleText(QStringLiteral("Time (Seconds)"));
        chart->addAxis(axisX, Qt::AlignBottom);
        auto *axisLeft = new QValueAxis;
        chart->addAxis(axisLeft, Qt::AlignLeft);
        QValueAxis *axisRight = nullptr;
        if (!set.secondary.isEmpty()) {
            axisRight = new QValueAxis;
            chart->addAxis(axisRight, Qt::AlignRight);
        }
        double maxTime = 0;
        double maxLeft = 0;
        double maxRight = 0;
        for (const auto &s : set.series) {
            auto *line = new QLineSeries;
            QList<QPointF> points;
            points.reserve(s->records().size());
            for (const auto &r : s->records()) {
                const double v = s->getDisplayValue(r);
                points.append(QPointF(static_cast<double>(r.time()), v));
                maxTime = std::max(maxTime, static_cast<double>(r.time()));
                (s->dataType() == set.secondary ? maxRight : maxLeft) =
                    std::max(s->dataType() == set.secondary ? maxRight : maxLeft, v);
            }
            line->replace(points);
            line->setPen(QPen(QColor::fromRgba(s->lineColor()), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            chart->addSeries(line);
            line->attachAxis(axisX);
            line->attachAxis(s->dataType() == set.secondary && axisRight ? axisRight : axisLeft);
        }
        axisX->setRange(0, maxTime * 1.0045);
        axisLeft->setRange(0, maxLeft * 1.2);
        if (axisRight)
            axisRight->setRange(0, maxRight * 3.0);
        chart->legend()->hide();
    };

    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    build(chart);
    QChartView view(chart);
    view.setRenderHint(QPainter::Antialiasing);
    view.resize(kWidth, kHeight);
    view.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();

    QtChartsTimes result{};
    result.repaint = median(runs, [&] {
        QPainter painter(&image);
        view.render(&painter);
    });
    saveForInspection(image, "qtcharts", set);
    result.rebuildAndPaint = median(std::max(3, runs / 4), [&] {
        chart->removeAllSeries();
        const auto axes = chart->axes();
        for (auto *axis : axes) {
            chart->removeAxis(axis);
            delete axis;
        }
        build(chart);
        QApplication::processEvents();
        QPainter painter(&image);
        view.render(&painter);
    });
    return result;
}
#endif

void lttbThroughput() {
    const auto valueOf = ChartSeries("power", "p", 0, {}).displayValueOf();
    const EnergyRecords series = makeRecords(10002, 7);
    const EnergyRecords large = [] {
        EnergyRecords r;
        const EnergyRecords base = makeRecords(10002, 9);
        for (int k = 0; k < 10; ++k)
            for (const auto &rec : base)
                r.append(
                    EnergyModel::fromDeviceData(rec.voltage(), rec.current(), rec.energy(), rec.time() + k * 10002));
        return r;
    }();
    std::printf("LTTB throughput (processor time):\n");
    struct Case {
        const EnergyRecords *records;
        qsizetype target;
    };
    for (const Case &c : {Case{&series, 640}, Case{&series, 1000}, Case{&series, 2000}, Case{&large, 2000}}) {
        const EnergyRecords &records = *c.records;
        const auto n = static_cast<double>(records.size());
        volatile qsizetype sink = 0;
        const Timing copy =
            median(100, [&] { sink = sink + ChartDownsample::_lttbSample(records, c.target, valueOf).size(); });
        const Timing indices = median(100, [&] {
            ChartDownsample::lttbIndices(
                records.size(), c.target, [&](qsizetype i) { return static_cast<double>(records[i].time()); },
                [&](qsizetype i) { return valueOf(records[i]); }, [&](qsizetype i) { sink = sink + i; });
        });
        std::printf(
            "  %7lld -> %4lld: _lttbSample %.3f ms (%.0f million records/s), indices only %.3f ms (%.0f million "
            "records/s)\n",
            static_cast<long long>(records.size()), static_cast<long long>(c.target), copy.cpu, n / copy.cpu / 1000.0,
            indices.cpu, n / indices.cpu / 1000.0);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Arguments: [runs] [--ours-only]
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 41;
    const bool oursOnly = argc > 2 && QByteArray(argv[2]) == "--ours-only";

    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 1)
        load[0] = -1;
    std::printf("Chart paint into a %d x %d image, median of %d runs (load average %.2f on %d cores)\n", kWidth,
                kHeight, runs, load[0], QThread::idealThreadCount());
    std::printf("times: wall clock / processor time of the painting thread\n");
    for (const DataSet &set : {twoAxesLong(), oneAxisShort()}) {
        const Timing ours = paintOurs(set, runs);
        std::printf("%s\n  CompleteChartPainter:       %7.2f ms / %7.2f ms\n", set.name, ours.wall, ours.cpu);
        if (oursOnly)
            continue;
#ifdef JOULIX_HAVE_QTCHARTS
        const QtChartsTimes theirs = paintQtCharts(set, runs);
        std::printf(
            "  Qt Charts repaint:          %7.2f ms / %7.2f ms   ours/theirs %.3f / %.3f (%.1fx / %.1fx faster)\n",
            theirs.repaint.wall, theirs.repaint.cpu, ours.wall / theirs.repaint.wall, ours.cpu / theirs.repaint.cpu,
            theirs.repaint.wall / ours.wall, theirs.repaint.cpu / ours.cpu);
        std::printf("  Qt Charts set data + paint: %7.2f ms / %7.2f ms   ours/theirs %.3f / %.3f\n",
                    theirs.rebuildAndPaint.wall, theirs.rebuildAndPaint.cpu, ours.wall / theirs.rebuildAndPaint.wall,
                    ours.cpu / theirs.rebuildAndPaint.cpu);
#else
        std::printf("  Qt Charts not found: comparison skipped\n");
#endif
    }
    lttbThroughput();
    return 0;
}
