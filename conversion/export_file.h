// Reading an export file whole: every byte of a regular file as it stood when
// it was opened, or a failure that says why.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

// A read that could not go on: the file is unreadable, undecodable or malformed.
struct ReadError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The whole of the regular file at path, every byte of it: a read error, a file
// that ends before its size or goes on past it, or one whose size or times
// differ after the last read from what they were before the first, throws
// ReadError; so does anything but a regular file, without waiting on it.
QByteArray readExport(const QString &path);

// What the file system says of an open file that tells whether it changed:
// its size, and its modification and change times in the platform's finest units.
struct FileStamp
{
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;

    bool operator==(const FileStamp &) const = default;
};

// The read shared by both platforms' readExport: the size bytes of the file
// stamped before, through readSome (which gives the bytes it could, 0 at the
// end of the file, and throws on a read error), then the stamp again from
// stampNow, which must be the same.
QByteArray readUnchanged(const QString &path, const FileStamp &before,
                         const std::function<qsizetype(char *, qsizetype)> &readSome,
                         const std::function<FileStamp()> &stampNow);
