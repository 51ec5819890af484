// Reading an export file, whole or in pieces: every byte of a regular file as
// it stood when it was opened, or a failure that says why.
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

// An export opened and checked as a regular file, before its first read: its
// stamp then, readSome (which gives the bytes it could, 0 at the end of the
// file, and throws ReadError on a read error) and stampNow.
struct OpenedExport
{
    FileStamp before;
    std::function<qsizetype(char *, qsizetype)> readSome;
    std::function<FileStamp()> stampNow;
};

// Opens the export at path, refusing anything but a regular file as readExport
// does, and hands it to read, closing it after on every way out.
void withOpenedExport(const QString &path, const std::function<void(const OpenedExport &)> &read);

// Room for the opened file's bytes and one byte more, so that a file that grew
// shows it; std::bad_alloc, as for any file too large to hold, where no buffer
// can be that large.
QByteArray bufferFor(const OpenedExport &file);

// The read shared by both platforms: the before.size bytes of the opened file
// into `into`, which has room for one byte more (so that a file that grew
// shows it), at most piece bytes a call of readSome, telling readTo how far
// the bytes read go after each call; then the stamp again, which must be the
// same.
void readUnchanged(const QString &path, const OpenedExport &file, char *into, qsizetype piece,
                   const std::function<void(qsizetype)> &readTo);
