// What both platforms' saves share: the path put in front of every reason, once,
// and the temporary file's name.
#include "output_file.h"

#include <QRandomGenerator>

WriteError::WriteError(const QString &path, const QString &reason)
    : std::runtime_error((path + QStringLiteral(": ") + reason).toStdString())
{}

void replaceFile(const QString &path, const std::function<void(const WriteBytes &)> &produce)
{
    try {
        replacement::replaceOnPlatform(path, produce);
    } catch (const replacement::Failure &failure) {
        throw WriteError(path, failure.reason);
    }
}

namespace replacement {

void fail(const QString &reason)
{
    throw Failure{reason};
}

QString temporaryName(qsizetype nameLength)
{
    // Lower case letters and digits only, for folders that ignore letter case.
    static constexpr char16_t alphabet[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
    const qsizetype length = qMin<qsizetype>(nameLength, 12);
    // Hidden where the name leaves room for the dot.
    QString name = length > 1 ? QStringLiteral(".") : QString();
    while (name.size() < length)
        name += QChar(alphabet[QRandomGenerator::global()->bounded(36)]);
    return name;
}

} // namespace replacement
