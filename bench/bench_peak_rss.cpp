// Peak resident memory of one whole conversion, in a process of its own.
// Usage: bench_peak_rss write LINES EXPORT   (writes a benchmark export)
//        bench_peak_rss convert EXPORT OUTPUT (converts it, prints peak and file size)
#include "bench_input.h"
#include "cabrillo_writer.h"
#include "export_reader.h"
#include "header_completion.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
        QFile file(QString::fromLocal8Bit(argv[3]));
        const QByteArray bytes = benchExport(std::atoi(argv[2]));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? 0 : 1;
    }
    if (argc != 4 || std::strcmp(argv[1], "convert") != 0) {
        std::fputs("usage: bench_peak_rss write LINES EXPORT | convert EXPORT OUTPUT\n", stderr);
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[2]);
    LogDocument doc;
    readExportFile(in, doc, [](const QString &) {});
    completeHeader(doc, benchForm(), [](const QString &) {});
    writeLog(QString::fromLocal8Bit(argv[3]), doc);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"peak_rss_bytes\": %lld, \"file_bytes\": %lld}\n",
                static_cast<long long>(usage.ru_maxrss) * 1024,
                static_cast<long long>(QFileInfo(in).size()));
    return 0;
}
