// Fuzzes the band-label rewriting against the four regular-expression
// substitutions that define it; the line's length never changes.
#include "cabrillo_writer.h"

#include <QRegularExpression>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

QString bySubstitutions(QString line)
{
    static const std::array<std::pair<QRegularExpression, QString>, 4> rewrites = {{
        {QRegularExpression(QStringLiteral("2\\.4G ")), QStringLiteral("2.3G ")},
        {QRegularExpression(QStringLiteral("3\\.3G ")), QStringLiteral("3.4G ")},
        {QRegularExpression(QStringLiteral("5\\.6G ")), QStringLiteral("5.7G ")},
        {QRegularExpression(QStringLiteral("([0-9]{2,3})\\.G ")), QStringLiteral(" \\1G ")},
    }};
    for (const auto &[pattern, replacement] : rewrites)
        line.replace(pattern, replacement);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString rewritten = rewriteBands(line);
    if (rewritten.size() != line.size() || rewritten != bySubstitutions(line))
        std::abort();
    return 0;
}
