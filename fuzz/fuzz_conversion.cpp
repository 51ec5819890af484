// Fuzzes the whole conversion differentially: arbitrary bytes as an export are
// read, completed with form texts taken from the same bytes and written, both by
// the converter and by the plain QString reference beside it; any difference in
// the document, the messages, the failure or the written bytes is a fault.
#include "reference_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The form's nine texts: the export's first nine lines, so the fuzzer steers both.
FormValues formFrom(const QByteArray &bytes)
{
    QStringList lines = referenceSplit(QString::fromUtf8(bytes)).mid(0, 9);
    while (lines.size() < 9)
        lines << QString();
    return {.club = lines[0],
            .assisted = lines[1],
            .mode = lines[2],
            .power = lines[3],
            .band = lines[4],
            .gridLocator = lines[5],
            .operatorCategory = lines[6],
            .transmitterCategory = lines[7],
            .operators = lines[8]};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString difference = reference::difference(bytes, formFrom(bytes));
    if (!difference.isEmpty()) {
        std::fprintf(stderr, "differs from the reference: %s\n", qPrintable(difference));
        std::abort();
    }
    return 0;
}
