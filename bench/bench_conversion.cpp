// Benchmarks of the conversion at three log sizes, against the floor of
// reading the same file whole and writing the same bytes with the same file
// classes; the same for a log whose every QSO line holds a character beyond
// ASCII; and the Load of one long line of sharp s.
#include "bench_input.h"
#include "cabrillo_writer.h"
#include "export_reader.h"
#include "header_completion.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>

namespace {

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString written(const QString &name, const QByteArray &bytes)
{
    const QString path = workDir().filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the benchmark export");
    return path;
}

// The export of n QSO lines, written once per size and kind.
QString exportPath(int n, bool beyondAscii = false)
{
    static std::map<std::pair<int, bool>, QString> paths;
    auto [it, made] = paths.try_emplace({n, beyondAscii});
    if (made)
        it->second = written(QStringLiteral("export-%1-%2.log").arg(n).arg(int(beyondAscii)),
                             benchExport(n, beyondAscii));
    return it->second;
}

const FormValues form = benchForm();

const Report ignore = [](const QString &) {};

LogDocument loaded(int n)
{
    LogDocument doc;
    readExportFile(exportPath(n), doc, ignore);
    return doc;
}

void perLine(benchmark::State &state)
{
    state.counters["per_line"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_readExportFile(benchmark::State &state)
{
    const QString path = exportPath(int(state.range(0)));
    for (auto _ : state) {
        LogDocument doc;
        readExportFile(path, doc, ignore);
        benchmark::DoNotOptimize(doc);
    }
    perLine(state);
}

void BM_completeHeader(benchmark::State &state)
{
    const LogDocument doc = loaded(int(state.range(0)));
    for (auto _ : state) {
        LogDocument completed = doc;
        completeHeader(completed, form, ignore);
        benchmark::DoNotOptimize(completed);
    }
    perLine(state);
}

void BM_writeLog(benchmark::State &state)
{
    LogDocument doc = loaded(int(state.range(0)));
    completeHeader(doc, form, ignore);
    const QString out = workDir().filePath(QStringLiteral("converted.log"));
    for (auto _ : state)
        writeLog(out, doc);
    perLine(state);
}

void runWholeConversion(benchmark::State &state, bool beyondAscii)
{
    const QString path = exportPath(int(state.range(0)), beyondAscii);
    const QString out = workDir().filePath(QStringLiteral("converted.log"));
    for (auto _ : state) {
        LogDocument doc;
        readExportFile(path, doc, ignore);
        completeHeader(doc, form, ignore);
        writeLog(out, doc);
    }
    perLine(state);
}

void runFloor(benchmark::State &state, bool beyondAscii)
{
    const QString path = exportPath(int(state.range(0)), beyondAscii);
    const QString out = workDir().filePath(QStringLiteral("copied.log"));
    for (auto _ : state) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            state.SkipWithError("cannot read the export");
        const QByteArray bytes = in.readAll();
        in.close();
        QSaveFile file(out);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
            file.write(bytes) != bytes.size() || !file.commit())
            state.SkipWithError("cannot write the copy");
    }
    perLine(state);
}

void BM_wholeConversion(benchmark::State &state)
{
    runWholeConversion(state, false);
}

void BM_floor(benchmark::State &state)
{
    runFloor(state, false);
}

void BM_wholeConversionBeyondAscii(benchmark::State &state)
{
    runWholeConversion(state, true);
}

void BM_floorBeyondAscii(benchmark::State &state)
{
    runFloor(state, true);
}

// The Load of an export whose one header line is range(0) bytes of sharp s.
void BM_readExportFileSharpSLine(benchmark::State &state)
{
    const QString path =
        written(QStringLiteral("sharp-s-%1.log").arg(state.range(0)), sharpSExport(state.range(0)));
    for (auto _ : state) {
        LogDocument doc;
        readExportFile(path, doc, ignore);
        benchmark::DoNotOptimize(doc);
    }
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_readExportFile)->Apply(sizes);
BENCHMARK(BM_completeHeader)->Apply(sizes);
BENCHMARK(BM_writeLog)->Apply(sizes);
BENCHMARK(BM_wholeConversion)->Apply(sizes);
BENCHMARK(BM_floor)->Apply(sizes);
BENCHMARK(BM_wholeConversionBeyondAscii)->Apply(sizes);
BENCHMARK(BM_floorBeyondAscii)->Apply(sizes);
BENCHMARK(BM_readExportFileSharpSLine)
    ->Arg(200000)
    ->Arg(800000)
    ->Arg(1600000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
