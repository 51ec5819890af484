// Saving a file as a whole or not at all: the converted log replaces what stood
// at its path only once every byte of it has reached the disk. The platform's
// own calls live in output_file_posix.cpp and output_file_win.cpp; what both
// share, in output_file.cpp.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <functional>
#include <stdexcept>

// The converted log could not be saved; the message names the path and the reason.
struct WriteError : std::runtime_error
{
    using std::runtime_error::runtime_error;
    // "<path>: <reason>", the one form a failed save is told in.
    WriteError(const QString &path, const QString &reason);
};

// Hands the next piece of the file's content on.
using WriteBytes = std::function<void(QByteArrayView)>;

// Writes into path what produce hands to its WriteBytes, in order, each '\n'
// becoming the platform's line end. A file already at path keeps its content
// until the new one is complete and synced to the disk, and keeps its
// permissions; anything but a regular file there is refused, and so is a link
// that another user planted in a shared folder. Throws WriteError
// ("<path>: <reason>"); so may produce, and either way nothing at path changes,
// except where the reason says that the new file is in place.
void replaceFile(const QString &path, const std::function<void(const WriteBytes &)> &produce);

// Between output_file.cpp and the platform's half; nothing else uses these.
namespace replacement {

// Why the platform's half could not replace the file, without the path, which
// replaceFile puts in front.
struct Failure
{
    QString reason;
};

[[noreturn]] void fail(const QString &reason);

// A name for the temporary file beside the target, no longer than the target's
// own (nameLength units), so that any name the folder takes can be replaced.
QString temporaryName(qsizetype nameLength);

// Fresh names tried before a folder full of them counts as a failure.
inline constexpr int nameAttempts = 100;

// The platform's replaceFile; throws Failure for its own failures.
void replaceOnPlatform(const QString &path, const std::function<void(const WriteBytes &)> &produce);

} // namespace replacement
