// The two time figures of the conversion, measured side by side in one
// process: the whole conversion of a 1 000 000-line export against the floor
// (reading the file whole with QFile and writing the same bytes with
// QSaveFile), and its time per QSO line against that of a 10 000-line export.
// The first figure again for an export whose every QSO line holds a character
// beyond ASCII. Runs alternate, so that a slower spell of the disk weighs on
// both sides; each round gives one ratio of each, and table.py takes their median.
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

double convert(const QString &in, const QString &out)
{
    QElapsedTimer timer;
    timer.start();
    LogDocument doc;
    procFile(in, doc, [](const QString &) {});
    amendHdr(doc, benchForm(), [](const QString &) {});
    writeLog(out, doc);
    return double(timer.nsecsElapsed()) / 1e6;
}

double copy(const QString &in, const QString &out)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(in);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the export");
    const QByteArray bytes = file.readAll();
    file.close();
    QSaveFile copied(out);
    if (!copied.open(QIODevice::WriteOnly | QIODevice::Text) ||
        copied.write(bytes) != bytes.size() || !copied.commit())
        qFatal("cannot write the copy");
    return double(timer.nsecsElapsed()) / 1e6;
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
    const auto timed = [&out](const QString &in, int round) {
        std::pair<double, double> floorAndWhole;
        if (round % 2 == 0) {
            floorAndWhole.first = copy(in, out);
            floorAndWhole.second = convert(in, out);
        } else {
            floorAndWhole.second = convert(in, out);
            floorAndWhole.first = copy(in, out);
        }
        return floorAndWhole;
    };
    for (int round = 0; round < rounds; ++round) {
        const auto [floor, whole] = timed(largeExport, round);
        const auto [beyondAsciiFloor, beyondAsciiWhole] = timed(beyondAsciiExport, round);
        std::vector<double> smallTimes;
        for (int i = 0; i < smallRuns; ++i)
            smallTimes.push_back(convert(smallExport, out));
        const double wholeSmall = median(smallTimes);
        std::printf("{\"floor_ms\": %.2f, \"whole_ms\": %.2f, \"whole_small_ms\": %.3f, "
                    "\"whole_over_floor\": %.3f, \"per_line_large_over_small\": %.3f, "
                    "\"beyond_ascii_floor_ms\": %.2f, \"beyond_ascii_whole_ms\": %.2f, "
                    "\"beyond_ascii_whole_over_floor\": %.3f}\n",
                    floor, whole, wholeSmall, whole / floor, (whole / large) / (wholeSmall / small),
                    beyondAsciiFloor, beyondAsciiWhole, beyondAsciiWhole / beyondAsciiFloor);
        std::fflush(stdout);
    }
    return 0;
}
