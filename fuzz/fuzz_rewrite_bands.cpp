// Fuzzes the band-label rewriting: whatever the QSO line, its length never changes.
#include "cabrillo_writer.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    if (rewriteBands(line).size() != line.size())
        std::abort();
    return 0;
}
