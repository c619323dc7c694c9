// SPDX-License-Identifier: MIT
// Sending downloads to InfluxDB: 10 downloads of 65,536 records each, as the
// same line-protocol batches joulix-cli sends, through the sender (gzip, one
// request at a time, on Qt's event loop) into a real influxd 1.x on this
// machine, beside curl posting the very same gzip'd bytes to the same server
// in the same round. Each side writes into a database dropped and made again
// just before, so every round writes the same new points; a count read back
// after each side says whether every point arrived. Wall time min / median /
// max of the rounds, the two sides taking turns to go first.
//
// The server runs with logins off: with them on, curl would need the
// password on its command line or in a file, and both sides would only add
// the same header to each request.
//
//   influx_push_bench [ROUNDS]      (default 3)
#include "influx/influx_sender.h"
#include "influx_downloads.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace BenchSession;

namespace {
using namespace InfluxDownloads;

constexpr int kLabelWidth = 50;
const char *const kCurl = "/usr/bin/curl";

// The downloads' batches in the order joulix-cli sends them: download after
// download, each cut at its batch size.
QList<QList<QByteArray>> downloadBatches() {
    QList<QList<QByteArray>> all;
    for (const Download &d : downloads())
        all << InfluxLines::batches(d.records, d.tags, d.start, InfluxLines::kLinesPerBatch);
    return all;
}

// Every batch through one sender, download after download as joulix-cli
// does; from the first request to the last answer. "" when all were taken.
QString sendWithJoulix(const InfluxTarget &target, const QList<QList<QByteArray>> &perDownload, double &ms) {
    InfluxSender sender(target, {});
    std::optional<InfluxStatus> outcome;
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor([&]() -> QCoro::Task<> {
        for (const QList<QByteArray> &batches : perDownload) {
            outcome = co_await sender.send(batches);
            if (!*outcome)
                co_return;
        }
    }());
    ms = elapsedMs(timer);
    return *outcome ? QString() : InfluxErrors::describe(outcome->error());
}

// curl's arguments for every batch file. One curl process whose transfers
// are chained with --next: it keeps one connection to the server and sends
// one request at a time, each after the last one's answer, as the sender
// does over its one network access manager. A curl process per batch would
// also charge curl a process start and a new connection per request, which
// the sender does not pay. The headers are the sender's (no "Expect:
// 100-continue", which Qt does not send either); -w prints each answer's
// status and whether the request needed a new connection.
QStringList curlArguments(const QUrl &url, const QStringList &files) {
    QStringList arguments{QStringLiteral("-sS")};
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (i > 0)
            arguments << QStringLiteral("--next");
        arguments << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-w")
                  << QStringLiteral("%{http_code} %{num_connects}\\n") << QStringLiteral("-H")
                  << QStringLiteral("Content-Type: text/plain; charset=utf-8") << QStringLiteral("-H")
                  << QStringLiteral("Content-Encoding: gzip") << QStringLiteral("-H") << QStringLiteral("Expect:")
                  << QStringLiteral("--data-binary") << QLatin1Char('@') + files[i] << url.toString(QUrl::FullyEncoded);
    }
    return arguments;
}

// The same bytes through curl, from its start to its end, and the
// connections it opened. "" when every request was answered 204.
QString sendWithCurl(const QStringList &arguments, qsizetype requests, double &ms, int &connections) {
    QProcess curl;
    QElapsedTimer timer;
    timer.start();
    curl.start(QLatin1String(kCurl), arguments);
    const bool finished = curl.waitForFinished(600000);
    ms = elapsedMs(timer);
    if (!finished || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        return QStringLiteral("curl failed (exit %1): %2")
            .arg(curl.exitCode())
            .arg(QString::fromUtf8(curl.readAllStandardError()).trimmed());
    const QList<QByteArray> answers = curl.readAllStandardOutput().trimmed().split('\n');
    qsizetype taken = 0;
    connections = 0;
    for (const QByteArray &answer : answers) {
        const QList<QByteArray> words = answer.split(' ');
        taken += words.value(0) == "204";
        connections += words.value(1).toInt();
    }
    if (answers.size() != requests || taken != requests)
        return QStringLiteral("%1 of %2 requests answered 204").arg(taken).arg(requests);
    return {};
}

void printRate(const char *what, const Figures &figures) {
    std::vector<double> sorted = figures.ms;
    std::sort(sorted.begin(), sorted.end());
    const auto rate = [](double ms) { return double(kPoints) / (ms / 1000.0); };
    std::printf("  %-*s best %8.0f  median %8.0f  worst %8.0f points/s\n", kLabelWidth, what, rate(sorted.front()),
                rate(figures.median()), rate(sorted.back()));
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    if (!QFile::exists(QLatin1String(kCurl))) {
        std::fprintf(stderr, "influx_push_bench: %s is not installed\n", kCurl);
        return 1;
    }
    QTemporaryDir folder;
    InfluxServer server(folder.path());
    if (const QString problem = server.start(false); !problem.isEmpty()) {
        std::fprintf(stderr, "influx_push_bench: %s\n", qPrintable(problem));
        return 1;
    }
    InfluxTarget target;
    target.server = server.url();
    target.database = QLatin1String(kDatabase);

    const QList<QList<QByteArray>> perDownload = downloadBatches();
    QList<QByteArray> batches;
    for (const QList<QByteArray> &d : perDownload)
        batches << d;
    qint64 lineBytes = 0;
    for (const QByteArray &b : batches)
        lineBytes += b.size();

    // curl's bodies, gzip'd by the sender's own function before any timing;
    // the gzip alone is timed too, since the sender does it inside its time.
    QDir bodies(folder.filePath(QStringLiteral("bodies")));
    bodies.mkpath(QStringLiteral("."));
    QStringList files;
    qint64 gzipBytes = 0;
    for (qsizetype i = 0; i < batches.size(); ++i) {
        const QByteArray body = gzipCompress(batches[i]);
        QFile file(bodies.filePath(QStringLiteral("batch-%1.gz").arg(i, 4, 10, QLatin1Char('0'))));
        if (body.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
            std::fprintf(stderr, "influx_push_bench: cannot gzip or write batch %lld\n", static_cast<long long>(i));
            return 1;
        }
        files << file.fileName();
        gzipBytes += body.size();
    }
    const QStringList arguments = curlArguments(target.writeUrl(), files);

    QProcess version;
    version.start(QStringLiteral("influxd"), {QStringLiteral("version")});
    version.waitForFinished(10000);
    std::printf("influx_push_bench: %d downloads x %d records = %lld points in %lld batches of up to %d lines "
                "(%.1f MB of lines, %.1f MB gzip'd), %d rounds\n",
                kDownloads, kRecords, static_cast<long long>(kPoints), static_cast<long long>(batches.size()),
                InfluxLines::kLinesPerBatch, double(lineBytes) / 1e6, double(gzipBytes) / 1e6, rounds);
    std::printf("  server: %s on 127.0.0.1, logins off; curl: one process, the batches chained with --next\n",
                version.readAllStandardOutput().trimmed().constData());

    Figures joulix, curl, gzip;
    for (int round = 1; round <= rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool joulixSide = (turn == 0) == (round % 2 == 1);
            const char *side = joulixSide ? "joulix" : "curl";
            if (!freshDatabase(server)) {
                std::fprintf(stderr, "influx_push_bench: cannot drop and make the database again\n");
                return 1;
            }
            double ms = 0;
            int connections = 0;
            const QString problem = joulixSide ? sendWithJoulix(target, perDownload, ms)
                                               : sendWithCurl(arguments, batches.size(), ms, connections);
            const qint64 stored = pointsStored(server);
            if (!problem.isEmpty() || stored != kPoints) {
                std::printf("influx_push_bench: round %d, %s: DATA LOST: %lld of %lld points stored%s%s\n", round, side,
                            static_cast<long long>(stored), static_cast<long long>(kPoints),
                            problem.isEmpty() ? "" : "; ", qPrintable(problem));
                return 1;
            }
            (joulixSide ? joulix : curl).ms.push_back(ms);
            std::printf("  round %d: %-6s %8.0f ms, %lld points stored", round, side, ms,
                        static_cast<long long>(stored));
            if (!joulixSide)
                std::printf(", over %d connection%s", connections, connections == 1 ? "" : "s");
            std::printf("\n");
        }
        QElapsedTimer timer;
        timer.start();
        qint64 compressed = 0;
        for (const QByteArray &b : batches)
            compressed += gzipCompress(b).size();
        gzip.ms.push_back(elapsedMs(timer));
        if (compressed != gzipBytes)
            return 1;
    }

    std::printf("influx_push_bench: every round, wall time\n");
    joulix.print("joulix: InfluxSender::send (gzip included)", kLabelWidth);
    curl.print("baseline: curl, the same bytes gzip'd beforehand", kLabelWidth);
    gzip.print("gzip of every batch alone (gzipCompress)", kLabelWidth);
    printRate("joulix", joulix);
    printRate("curl", curl);
    std::printf("  median joulix / curl: %.2fx\n", joulix.median() / curl.median());
    return 0;
}
