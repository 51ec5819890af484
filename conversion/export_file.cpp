// The part of reading an export that both platforms share: insisting on every
// byte, and on a file that did not change while it was read.
#include "export_file.h"

#include <algorithm>
#include <limits>
#include <new>

QByteArray bufferFor(const OpenedExport &file)
{
    // A size that leaves no room for the byte more (a sparse file, or what a
    // file system claims) is refused before it is added to.
    if (file.before.size >= std::numeric_limits<qsizetype>::max())
        throw std::bad_alloc();
    return QByteArray(file.before.size + 1, Qt::Uninitialized);
}

void readUnchanged(const QString &path, const OpenedExport &file, char *into, qsizetype piece,
                   const std::function<void(qsizetype)> &readTo)
{
    const auto fail = [&path](const QString &reason) {
        throw ReadError(QStringLiteral("Cannot read %1: %2").arg(path, reason).toStdString());
    };
    const qsizetype size = file.before.size;
    qsizetype got = 0;
    while (got < size + 1) {
        const qsizetype n = file.readSome(into + got, std::min(piece, size + 1 - got));
        if (n == 0)
            break;
        got += n;
        if (readTo)
            readTo(got);
    }
    if (got > size)
        fail(QStringLiteral("it grew while it was read"));
    if (got < size)
        fail(QStringLiteral("it ended after %1 of its %2 bytes")
                 .arg(QString::number(got), QString::number(size)));
    // Rewritten in place at the same size, the bytes read may be half of each
    // version: only the file system's stamp tells.
    if (file.stampNow() != file.before)
        fail(QStringLiteral("it changed while it was read"));
}

QByteArray readExport(const QString &path)
{
    QByteArray content;
    withOpenedExport(path, [&](const OpenedExport &file) {
        content = bufferFor(file);
        readUnchanged(path, file, content.data(), content.size(), {});
        content.truncate(file.before.size);
    });
    return content;
}
