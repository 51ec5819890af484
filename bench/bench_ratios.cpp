// The two time figures of the conversion, measured side by side in one
// process: the whole conversion of a 1 000 000-line export against the floor
// (reading the file whole with QFile and writing the same bytes with
// QSaveFile), and its time per QSO line against that of a 10 000-line export.
// The first figure again for an export whose every QSO line holds a character
// beyond ASCII. Runs alternate, so that a slower spell of the disk weighs on
// both sides; each round gives one ratio of each, and table.py takes their median.
// Beside each wall time the user CPU time of the same run: a disk's sync can
// hide the conversion's own work, which is what the whole conversion's user
// time takes beyond the floor's.
// Usage: bench_ratios ROUNDS LARGE SMALL   (line counts; one JSON object per round)
#include "bench_input.h"
#include "cabrillo_writer.h"
#include "export_reader.h"
#include "header_completion.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <utility>
#include <vector>

namespace {

void writeExport(const QString &path, int lines, bool beyondAscii = false)
{
    QFile file(path);
    const QByteArray bytes = benchExport(lines, beyondAscii);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the benchmark export");
}

// The wall and the user CPU time of one run, in milliseconds.
struct Times
{
    double wall = 0;
    double user = 0;
};

double userMilliseconds()
{
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        qFatal("cannot read the process's CPU time");
    return double(usage.ru_utime.tv_sec) * 1e3 + double(usage.ru_utime.tv_usec) / 1e3;
}

template <typename Run> Times timed(Run run)
{
    const double user = userMilliseconds();
    QElapsedTimer timer;
    timer.start();
    run();
    return {double(timer.nsecsElapsed()) / 1e6, userMilliseconds() - user};
}

Times convert(const QString &in, const QString &out)
{
    return timed([&] {
        LogDocument doc;
        readExportFile(in, doc, [](const QString &) {});
        completeHeader(doc, benchForm(), [](const QString &) {});
        writeLog(out, doc);
    });
}

Times copy(const QString &in, const QString &out)
{
    return timed([&] {
        QFile file(in);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read the export");
        const QByteArray bytes = file.readAll();
        file.close();
        QSaveFile copied(out);
        if (!copied.open(QIODevice::WriteOnly | QIODevice::Text) ||
            copied.write(bytes) != bytes.size() || !copied.commit())
            qFatal("cannot write the copy");
    });
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fputs("usage: bench_ratios ROUNDS LARGE SMALL\n", stderr);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const int large = std::atoi(argv[2]);
    const int small = std::atoi(argv[3]);
    // The small export's time is the median of several runs, as short runs vary more.
    constexpr int smallRuns = 21;
    QTemporaryDir dir;
    const QString largeExport = dir.filePath(QStringLiteral("large.log"));
    const QString smallExport = dir.filePath(QStringLiteral("small.log"));
    const QString out = dir.filePath(QStringLiteral("out.log"));
    const QString beyondAsciiExport = dir.filePath(QStringLiteral("beyond-ascii.log"));
    writeExport(largeExport, large);
    writeExport(smallExport, small);
    writeExport(beyondAsciiExport, large, true);
    for (const QString &in : {largeExport, beyondAsciiExport}) {
        convert(in, out); // warms the page cache and the allocator
        copy(in, out);
    }
    // The floor's and the conversion's time of one export, which goes first
    // alternating, so that neither always follows the other's sync.
    const auto side = [&out](const QString &in, int round) {
        std::pair<Times, Times> floorAndWhole;
        if (round % 2 == 0) {
            floorAndWhole.first = copy(in, out);
            floorAndWhole.second = convert(in, out);
        } else {
            floorAndWhole.second = convert(in, out);
            floorAndWhole.first = copy(in, out);
        }
        return floorAndWhole;
    };
    const qint64 largeBytes = QFile(largeExport).size();
    const qint64 beyondAsciiBytes = QFile(beyondAsciiExport).size();
    for (int round = 0; round < rounds; ++round) {
        const auto [floor, whole] = side(largeExport, round);
        const auto [beyondAsciiFloor, beyondAsciiWhole] = side(beyondAsciiExport, round);
        std::vector<double> smallTimes;
        for (int i = 0; i < smallRuns; ++i)
            smallTimes.push_back(convert(smallExport, out).wall);
        const double wholeSmall = median(smallTimes);
        std::printf("{\"floor_ms\": %.2f, \"whole_ms\": %.2f, \"whole_small_ms\": %.3f, "
                    "\"whole_over_floor\": %.3f, \"per_line_large_over_small\": %.3f, "
                    "\"beyond_ascii_floor_ms\": %.2f, \"beyond_ascii_whole_ms\": %.2f, "
                    "\"beyond_ascii_whole_over_floor\": %.3f, "
                    "\"floor_user_ms\": %.2f, \"whole_user_ms\": %.2f, "
                    "\"beyond_ascii_floor_user_ms\": %.2f, \"beyond_ascii_whole_user_ms\": %.2f, "
                    "\"export_bytes\": %lld, \"beyond_ascii_export_bytes\": %lld}\n",
                    floor.wall, whole.wall, wholeSmall, whole.wall / floor.wall,
                    (whole.wall / large) / (wholeSmall / small), beyondAsciiFloor.wall,
                    beyondAsciiWhole.wall, beyondAsciiWhole.wall / beyondAsciiFloor.wall,
                    floor.user, whole.user, beyondAsciiFloor.user, beyondAsciiWhole.user,
                    static_cast<long long>(largeBytes), static_cast<long long>(beyondAsciiBytes));
        std::fflush(stdout);
    }
    return 0;
}
