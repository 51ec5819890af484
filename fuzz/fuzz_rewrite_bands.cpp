// Fuzzes the band-label rewriting against the four regular-expression
// substitutions that define it; the line's length never changes.
#include "document_support.h"
#include "reference_conversion.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString rewritten = rewriteBands(line);
    if (rewritten.size() != line.size() || rewritten != referenceRewrite(line))
        std::abort();
    return 0;
}
