// Benchmarks of the conversion at three log sizes, against the floor of
// reading the same file whole and writing the same bytes with the same file classes.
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

// The export of n QSO lines, written once per size.
QString exportPath(int n)
{
    static std::map<int, QString> paths;
    auto [it, made] = paths.try_emplace(n);
    if (made) {
        it->second = workDir().filePath(QStringLiteral("export-%1.log").arg(n));
        QFile file(it->second);
        if (!file.open(QIODevice::WriteOnly) || file.write(benchExport(n)) < 0)
            qFatal("cannot write the benchmark export");
    }
    return it->second;
}

const FormValues form = benchForm();

const Report ignore = [](const QString &) {};

LogDocument loaded(int n)
{
    LogDocument doc;
    procFile(exportPath(n), doc, ignore);
    return doc;
}

void perLine(benchmark::State &state)
{
    state.counters["per_line"] =
        benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_procFile(benchmark::State &state)
{
    const QString path = exportPath(int(state.range(0)));
    for (auto _ : state) {
        LogDocument doc;
        procFile(path, doc, ignore);
        benchmark::DoNotOptimize(doc);
    }
    perLine(state);
}

void BM_amendHdr(benchmark::State &state)
{
    const LogDocument doc = loaded(int(state.range(0)));
    for (auto _ : state) {
        LogDocument completed = doc;
        amendHdr(completed, form, ignore);
        benchmark::DoNotOptimize(completed);
    }
    perLine(state);
}

void BM_writeLog(benchmark::State &state)
{
    LogDocument doc = loaded(int(state.range(0)));
    amendHdr(doc, form, ignore);
    const QString out = workDir().filePath(QStringLiteral("converted.log"));
    for (auto _ : state)
        writeLog(out, doc);
    perLine(state);
}

void BM_wholeConversion(benchmark::State &state)
{
    const QString path = exportPath(int(state.range(0)));
    const QString out = workDir().filePath(QStringLiteral("converted.log"));
    for (auto _ : state) {
        LogDocument doc;
        procFile(path, doc, ignore);
        amendHdr(doc, form, ignore);
        writeLog(out, doc);
    }
    perLine(state);
}

void BM_floor(benchmark::State &state)
{
    const QString path = exportPath(int(state.range(0)));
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

void sizes(benchmark::internal::Benchmark *b)
{
    b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_procFile)->Apply(sizes);
BENCHMARK(BM_amendHdr)->Apply(sizes);
BENCHMARK(BM_writeLog)->Apply(sizes);
BENCHMARK(BM_wholeConversion)->Apply(sizes);
BENCHMARK(BM_floor)->Apply(sizes);

BENCHMARK_MAIN();
