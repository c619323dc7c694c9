// SPDX-License-Identifier: MIT
// Chart figures, each as min / median / 95th percentile / max of several runs beside a baseline
// measured in the same run (processor time of the painting thread):
//  - paint of 10 x 10,000 records on two axes at 1408 x 1080: a repaint with
//    the per-series cache warm, against a painter that measures and thins
//    everything anew (what every paint did before the cache);
//  - the same for 10 x 1,000,000 records;
//  - paint of 10 x 10,000 records whose logs stop for ten minutes after
//    every 1,000 records (nine gaps each, the line broken and each stretch
//    thinned on its own) and two notes each (a flag and a band, drawn as the
//    chart surface draws them) against the same records without gaps or
//    notes, cold (gaps, ranges and thinning anew) and with the cache warm;
//  - a resize step of the chart panel (real widgets) holding 10 x 10,000;
//  - exploring 10 x 100,000 records on a 1408 x 1080 chart surface (real
//    widget, synthetic events): a wheel step, a drag move (half the data in
//    view, and a twentieth of it) and a pointer move with the crosshair, each
//    as the event plus the repaint it causes, against a repaint of the
//    unzoomed chart with its cache warm; and the statistics text of half the
//    data with two markers;
//  - our painter against Qt Charts on the same points, thinned and full,
//    both timed from data in to pixels out, antialiasing set on the painter
//    both draw with; the two alternating, and each in a block of its own; and
//    ours alternating with a walk over 64 MB of other data, for the part of
//    the cost of alternating that is the memory the other side moves.
#include "chart/chart_downsample.h"
#include "chart/chart_notes.h"
#include "chart/chart_painter.h"
#include "chart/chart_series_cache.h"
#include "chart/chart_view_state.h"
#include "chart/time_window.h"
#include "model/data_types.h"
#include "model/statistics_report.h"
#include "operation/operation_state.h"
#include "screens/chart/chart_card.h"
#include "screens/chart/chart_surface.h"
#include "screens/widgets/chart_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QWheelEvent>

#include <QVBoxLayout>

#ifdef JOULIX_HAVE_QTCHARTS
#include <QGraphicsScene>
#include <QtCharts/QChart>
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
    std::optional<Quantity> primary;
    std::optional<Quantity> secondary;
};

DataSet twoAxes(int records, const char *name) {
    DataSet set{name, {}, Quantity::Energy, Quantity::Power};
    for (int i = 0; i < 10; ++i) {
        const Quantity type = i % 2 == 0 ? Quantity::Energy : Quantity::Power;
        set.series << std::make_shared<ChartSeries>(type, QStringLiteral("Series %1").arg(i + 1), kPalette[i],
                                                    makeRecords(records, 17u + i));
    }
    return set;
}

// The same series cut to the points our painter draws them with (LTTB at the
// plot width of a 1408-wide surface), as records: input for a like-for-like
// comparison where neither side thins.
DataSet thinned(const DataSet &set) {
    DataSet out{set.name, {}, set.primary, set.secondary};
    for (const auto &s : set.series) {
        const EnergyRecords points =
            ChartDownsample::downsampleForDisplay(s->records(), s->displayValueOf(), kWidth - 180.0);
        out.series << std::make_shared<ChartSeries>(s->dataType(), s->lineName(), s->lineColor(), points);
    }
    return out;
}

// Milliseconds of processor time of this thread: on a shared machine the
// wall clock also counts the time other processes held the core.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Stats {
    double min = 0, median = 0, p95 = 0, max = 0; // ms of processor time
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto p95 = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(v.size()))) - 1;
    return {v.front(), v[v.size() / 2], v[p95], v.back()};
}

// Runs `measured` and `baseline` alternately, `runs` times each, after one
// untimed warm-up of each; processor time of this thread.
std::pair<Stats, Stats> paired(int runs, const std::function<void()> &measured, const std::function<void()> &baseline) {
    measured();
    baseline();
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        double t = threadCpuMs();
        measured();
        a.push_back(threadCpuMs() - t);
        t = threadCpuMs();
        baseline();
        b.push_back(threadCpuMs() - t);
    }
    return {stats(a), stats(b)};
}

// Runs `measured` `runs` times in a row, then `baseline` as often, each
// after one untimed warm-up: each side finds the caches as it left them.
std::pair<Stats, Stats> inBlocks(int runs, const std::function<void()> &measured,
                                 const std::function<void()> &baseline) {
    const auto block = [runs](const std::function<void()> &work) {
        work();
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const double t = threadCpuMs();
            work();
            times.push_back(threadCpuMs() - t);
        }
        return stats(times);
    };
    const Stats a = block(measured);
    return {a, block(baseline)};
}

void print(const char *what, const std::pair<Stats, Stats> &r, const char *baselineName) {
    std::printf("  %-34s %8.2f / %8.2f / %8.2f / %8.2f ms\n", what, r.first.min, r.first.median, r.first.p95,
                r.first.max);
    std::printf("  %-34s %8.2f / %8.2f / %8.2f / %8.2f ms   median ratio %.3f (%.1fx)\n", baselineName, r.second.min,
                r.second.median, r.second.p95, r.second.max, r.first.median / r.second.median,
                r.second.median / r.first.median);
}

// With JOULIX_CHART_BENCH_IMAGES set to a folder, the last image of each
// measurement is saved there, to check that both sides drew the same thing.
void saveForInspection(const QImage &image, const QString &name) {
    const QString dir = qEnvironmentVariable("JOULIX_CHART_BENCH_IMAGES");
    if (!dir.isEmpty())
        image.save(QStringLiteral("%1/%2.png").arg(dir, name));
}

void paintOurs(const DataSet &set, QImage &image, std::shared_ptr<ChartSeriesCache> cache) {
    ChartPainter chart(set.series, set.primary, set.secondary, set.primary ? DataTypes::unit(*set.primary) : QString(),
                       set.secondary ? DataTypes::unit(*set.secondary) : QString(), std::move(cache));
    // The painter covers every pixel with its own background, as on screen.
    QPainter painter(&image);
    chart.paint(painter, QSizeF(image.width(), image.height()));
}

// A repaint with the per-series cache warm against a painter that starts cold.
void paintFigures(const DataSet &set, int runs) {
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    auto cache = std::make_shared<ChartSeriesCache>();
    paintOurs(set, image, cache);
    std::printf("%s, two axes, %d x %d\n", set.name, kWidth, kHeight);
    print("repaint, per-series cache warm",
          paired(
              runs, [&] { paintOurs(set, image, cache); }, [&] { paintOurs(set, image, nullptr); }),
          "baseline: ranges + thinning anew");
    // A resize changes the plot width and with it the thinning target: the
    // extents stay, the points are thinned anew.
    QImage narrower(kWidth - 8, kHeight, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    print("paint at a new width, cache warm",
          paired(
              runs, [&] { paintOurs(set, ++step % 2 ? narrower : image, cache); },
              [&] { paintOurs(set, image, nullptr); }),
          "baseline: ranges + thinning anew");
    saveForInspection(image, QStringLiteral("ours_%1").arg(set.series.first()->records().size()));
}

// The same data set with a gap of ten minutes after every 1,000 records.
DataSet withGaps(const DataSet &set) {
    DataSet out{set.name, {}, set.primary, set.secondary};
    for (const auto &s : set.series) {
        EnergyRecords records;
        records.reserve(s->records().size());
        for (const EnergyModel &r : s->records())
            records.append(
                EnergyModel::fromDeviceData(r.voltage(), r.current(), r.energy(), r.time() + 600 * (r.time() / 1000)));
        out.series << std::make_shared<ChartSeries>(s->dataType(), s->lineName(), s->lineColor(), records);
    }
    return out;
}

// Two notes on every series, a flag and a band over one of its gaps, as
// the chart surface draws them over the painted chart.
SeriesNotes notesOn(const DataSet &set) {
    SeriesNotes notes;
    for (const auto &s : set.series) {
        const std::int64_t at = 500 + 97 * notes.size();
        notes.append({s, {0, 0, at, std::nullopt, QStringLiteral("flag"), {}}, at, std::nullopt});
        notes.append({s, {0, 0, 1000, 1600, QStringLiteral("band"), {}}, 1000, 1600});
    }
    return notes;
}

void paintWithNotes(const DataSet &set, const SeriesNotes &notes, QImage &image,
                    std::shared_ptr<ChartSeriesCache> cache) {
    ChartPainter chart(set.series, set.primary, set.secondary, set.primary ? DataTypes::unit(*set.primary) : QString(),
                       set.secondary ? DataTypes::unit(*set.secondary) : QString(), std::move(cache));
    QPainter painter(&image);
    chart.paint(painter, QSizeF(image.width(), image.height()));
    ChartNotes::draw(painter, chart.plotArea(),
                     ChartNotes::place(notes, ChartNotes::identity, chart.plotArea(), chart.xRange()), notes);
}

// Paints with gaps and notes beside the same records without them, alternating.
void gapFigures(const DataSet &set, int runs) {
    const DataSet gapped = withGaps(set);
    const SeriesNotes notes = notesOn(gapped);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::printf("%s, nine gaps and two notes in each series against none, %d x %d\n", set.name, kWidth, kHeight);
    print("paint with gaps and notes, cold",
          paired(
              runs, [&] { paintWithNotes(gapped, notes, image, nullptr); }, [&] { paintOurs(set, image, nullptr); }),
          "the same without either, cold");
    paintWithNotes(gapped, notes, image, nullptr);
    saveForInspection(image, QStringLiteral("ours_gaps"));
    auto gappedCache = std::make_shared<ChartSeriesCache>();
    auto plainCache = std::make_shared<ChartSeriesCache>();
    print("repaint with gaps and notes, warm",
          paired(
              runs, [&] { paintWithNotes(gapped, notes, image, gappedCache); },
              [&] { paintOurs(set, image, plainCache); }),
          "the same without either, cache warm");
}

// A step of a window resize with the chart panel in it: layout, the panel's
// rebuild and the chart painted at its new size.
void resizeFigures(const DataSet &set, int runs) {
    QWidget window;
    OperationState state;
    window.resize(kWidth, kHeight);
    auto *layout = new QVBoxLayout(&window);
    auto *panel = new ChartPanel(state, &window);
    layout->addWidget(panel);
    for (const auto &s : set.series)
        state.addSeries(s->records(), s->dataType(), s->lineColor(), s->lineName());
    state.rebuildViews();
    window.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ChartSurface *surface = panel->chart()->surface();
    int step = 0;
    const int rendersBefore = surface->renderCount();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const auto resizeStep = [&] {
        ++step;
        window.resize(kWidth - 8 * (step % 20), kHeight - 4 * (step % 20));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    const auto coldPaint = [&] {
        QImage at(surface->size(), QImage::Format_ARGB32_Premultiplied);
        paintOurs(set, at, nullptr);
    };
    std::printf("resize step of the chart panel holding %s\n", set.name);
    print("resize step (layout + paint)", paired(runs, resizeStep, coldPaint), "baseline: one cold paint");
    std::printf("  (the chart was painted %d times in %d resize steps; legend built %d times)\n",
                surface->renderCount() - rendersBefore, step, panel->chart()->legendBuilds());
}

// One frame of exploring: the event, then the repaint it asked for.
void frame(QWidget &surface, QEvent &&event) {
    QApplication::sendEvent(&surface, &event);
    surface.repaint();
}

QMouseEvent mouse(QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons) {
    return QMouseEvent(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                       Qt::NoModifier);
}

void interactionFigures(const DataSet &set, int runs) {
    ChartViewState view;
    ChartSurface surface;
    surface.setViewState(&view);
    surface.setPreferredHeight(kHeight);
    surface.resize(kWidth, kHeight);
    surface.setChartPainter(
        std::make_unique<ChartPainter>(set.series, set.primary, set.secondary, DataTypes::unit(*set.primary),
                                       DataTypes::unit(*set.secondary), std::make_shared<ChartSeriesCache>()));
    surface.show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    surface.repaint();
    const PlotArea plot = surface.chartPainter()->plotArea();
    const AxisRange full = surface.chartPainter()->fullTimeRange();
    const auto x = [&](double share) { return plot.left + share * plot.width(); };
    const double midY = (plot.top + plot.bottom) / 2;
    // The baseline repaints the unzoomed chart with a warm cache.
    auto cache = std::make_shared<ChartSeriesCache>();
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    paintOurs(set, image, cache);
    const auto baseline = [&] { paintOurs(set, image, cache); };

    std::printf("exploring %s on a %d x %d chart surface (event + repaint)\n", set.name, kWidth, kHeight);
    int step = 0;
    const auto wheelStep = [&] {
        // 12 notches in, then 12 out, around a pointer that wanders.
        const int phase = step++ % 24;
        const double notches = phase < 12 ? 1.0 : -1.0;
        const QPointF at(x(0.2 + 0.05 * (phase % 12)), midY);
        frame(surface, QWheelEvent(at, at, QPoint(), QPoint(0, static_cast<int>(120 * notches)), Qt::NoButton,
                                   Qt::NoModifier, Qt::NoScrollPhase, false));
    };
    print("wheel step (zoom in / out)", paired(runs * 3, wheelStep, baseline), "baseline: unzoomed repaint, warm");

    const auto dragFigures = [&](double share, const char *what) {
        view.setWindow(TimeWindow::spanning(full.max * (0.5 - share / 2), full.max * (0.5 + share / 2), full), full);
        surface.repaint();
        const QPointF start(x(0.5), midY);
        frame(surface, mouse(QEvent::MouseButtonPress, start, Qt::LeftButton));
        int move = 0;
        const auto dragMove = [&] {
            // Back and forth by 6 pixels a move.
            const int phase = move++ % 40;
            const double dx = 6.0 * (phase < 20 ? phase : 40 - phase);
            frame(surface, mouse(QEvent::MouseMove, start + QPointF(dx, 0), Qt::LeftButton));
        };
        const int shiftsBefore = surface.shiftCount();
        const int rendersBefore = surface.renderCount();
        print(what, paired(runs * 12, dragMove, baseline), "baseline: unzoomed repaint, warm");
        std::printf("  (%d frames shifted the kept lines, %d painted the chart whole)\n",
                    surface.shiftCount() - shiftsBefore, surface.renderCount() - rendersBefore);
        frame(surface, mouse(QEvent::MouseButtonRelease, start, Qt::NoButton));
    };
    dragFigures(0.5, "drag move, half in view");
    dragFigures(0.05, "drag move, a twentieth in view");

    view.resetView();
    surface.repaint();
    int hover = 0;
    const auto pointerMove = [&] {
        const double share = 0.1 + 0.8 * ((hover++ * 37) % 100) / 100.0;
        frame(surface, mouse(QEvent::MouseMove, QPointF(x(share), midY), Qt::NoButton));
    };
    const auto blit = [&] { surface.repaint(); };
    print("pointer move (crosshair + readout)", paired(runs * 3, pointerMove, blit),
          "baseline: repaint of the kept image");
    // What the statistics section works out once the view has settled.
    const StatisticsReport::Markers markers{full.max * 0.3, full.max * 0.6};
    QString text;
    print("statistics of half the data + markers",
          paired(
              runs, [&] { text = StatisticsReport::panelHtml(set.series, full.max * 0.25, full.max * 0.75, markers); },
              baseline),
          "baseline: unzoomed repaint, warm");
    std::printf("  (the chart itself was painted %d times)\n", surface.renderCount());
}

#ifdef JOULIX_HAVE_QTCHARTS
// Data in to pixels out with Qt Charts: a chart of the same series and
// ranges, rendered by a scene into an image through a painter with the
// given antialiasing.
void paintQtCharts(const DataSet &set, QImage &image, bool antialiasing) {
    QGraphicsScene scene;
    auto *chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->hide();
    auto *axisX = new QValueAxis;
    axisX->setTitleText(QStringLiteral("Time (Seconds)"));
    chart->addAxis(axisX, Qt::AlignBottom);
    auto *axisLeft = new QValueAxis;
    chart->addAxis(axisLeft, Qt::AlignLeft);
    auto *axisRight = new QValueAxis;
    chart->addAxis(axisRight, Qt::AlignRight);
    double maxTime = 0, maxLeft = 0, maxRight = 0;
    for (const auto &s : set.series) {
        auto *line = new QLineSeries;
        QList<QPointF> points;
        points.reserve(s->records().size());
        const auto valueOf = s->displayValueOf();
        const bool right = s->dataType() == set.secondary;
        for (const auto &r : s->records()) {
            const double v = valueOf(r);
            points.append(QPointF(static_cast<double>(r.time()), v));
            maxTime = std::max(maxTime, static_cast<double>(r.time()));
            (right ? maxRight : maxLeft) = std::max(right ? maxRight : maxLeft, v);
        }
        line->replace(points);
        line->setPen(QPen(QColor::fromRgba(s->lineColor()), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        chart->addSeries(line);
        line->attachAxis(axisX);
        line->attachAxis(right ? axisRight : axisLeft);
    }
    axisX->setRange(0, maxTime * 1.0045);
    axisLeft->setRange(0, maxLeft * 1.2);
    axisRight->setRange(0, maxRight * 3.0);
    scene.addItem(chart);
    chart->setGeometry(0, 0, kWidth, kHeight);
    scene.setSceneRect(0, 0, kWidth, kHeight);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    scene.render(&painter, QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight));
}

void qtChartsFigures(const DataSet &full, int runs) {
    const DataSet thin = thinned(full);
    QImage ours(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QImage theirs(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    std::printf("our painter against Qt Charts, %s, data in to pixels out (our lines are always antialiased)\n",
                full.name);
    for (const DataSet *set : {&thin, &full}) {
        const bool isThin = set == &thin;
        for (bool aa : {true, false}) {
            const auto oursOnce = [&] { paintOurs(*set, ours, nullptr); };
            const auto theirsOnce = [&] { paintQtCharts(*set, theirs, aa); };
            std::printf(" %s points, Qt Charts antialiasing %s:\n", isThin ? "thinned (same LTTB points)" : "all",
                        aa ? "on" : "off");
            // Alternating, each side starts where the other left the
            // caches; in blocks, each finds its own data and image still there.
            print("ChartPainter, alternating", paired(runs, oursOnce, theirsOnce), "Qt Charts, alternating");
            print("ChartPainter, in blocks", inBlocks(runs, oursOnce, theirsOnce), "Qt Charts, in blocks");
            saveForInspection(theirs,
                              QStringLiteral("qtcharts_%1_%2").arg(isThin ? "thin" : "full", aa ? "aa" : "noaa"));
        }
        saveForInspection(ours, QStringLiteral("ours_%1").arg(isThin ? "thin" : "full"));
    }
    // How much of what a Qt Charts pass costs our next paint is the memory it
    // moves alone: our paint after a walk over 64 MB of other data (no
    // drawing, no other code), alternating.
    std::vector<unsigned char> other(std::size_t(64) << 20, 1);
    const auto otherData = [&other] {
        for (std::size_t i = 0; i < other.size(); i += 64)
            ++other[i];
    };
    std::printf(" thinned points, after other memory traffic:\n");
    print("ChartPainter, alternating",
          paired(
              runs, [&] { paintOurs(thin, ours, nullptr); }, otherData),
          "a walk over 64 MB of other data");
}
#endif

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Arguments: [runs] [--ours-only | --explore-only | --qtcharts-only | --ours-thinned-only | --gaps-only]
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 9;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const bool oursOnly = only == "--ours-only";
    const bool exploreOnly = only == "--explore-only";
    const bool qtChartsOnly = only == "--qtcharts-only";
    const bool gapsOnly = only == "--gaps-only";
    // Our side of the comparison with Qt Charts alone (thinned points), for a profiler.
    if (only == "--ours-thinned-only") {
        const DataSet thin = thinned(twoAxes(10000, "10 series x 10,000 records"));
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        std::vector<double> times;
        for (int i = 0; i < runs; ++i) {
            const double t = threadCpuMs();
            paintOurs(thin, image, nullptr);
            times.push_back(threadCpuMs() - t);
        }
        const Stats s = stats(times);
        std::printf("ChartPainter, 10 series x 10,000 records thinned: %.2f / %.2f / %.2f / %.2f ms\n", s.min, s.median,
                    s.p95, s.max);
        saveForInspection(image, QStringLiteral("ours_thin"));
        return 0;
    }

    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 1)
        load[0] = -1;
    std::printf("Chart figures: min / median / p95 / max of %d runs, processor time (load average %.2f on %d cores)\n",
                runs, load[0], QThread::idealThreadCount());
    const DataSet tenThousand = twoAxes(10000, "10 series x 10,000 records");
    if (gapsOnly) {
        gapFigures(tenThousand, runs);
        return 0;
    }
    if (!exploreOnly && !qtChartsOnly) {
        gapFigures(tenThousand, runs);
        paintFigures(tenThousand, runs);
        {
            const DataSet million = twoAxes(1000000, "10 series x 1,000,000 records");
            paintFigures(million, std::max(5, runs / 3));
        }
        resizeFigures(tenThousand, runs);
    }
    if (!qtChartsOnly) {
        const DataSet hundredThousand = twoAxes(100000, "10 series x 100,000 records");
        interactionFigures(hundredThousand, runs);
    }
    if (!oursOnly && !exploreOnly) {
#ifdef JOULIX_HAVE_QTCHARTS
        qtChartsFigures(tenThousand, runs);
#else
        std::printf("Qt Charts could not be built here: comparison skipped\n");
#endif
    }
    return 0;
}
