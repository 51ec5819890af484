// The part of reading an export that both platforms share: insisting on every
// byte, and on a file that did not change while it was read.
#include "export_file.h"

QByteArray readUnchanged(const QString &path, const FileStamp &before,
                         const std::function<qsizetype(char *, qsizetype)> &readSome,
                         const std::function<FileStamp()> &stampNow)
{
    const auto fail = [&path](const QString &reason) {
        throw ReadError(QStringLiteral("Cannot read %1: %2").arg(path, reason).toStdString());
    };
    // One byte more than the size, so that a file that grew shows it.
    QByteArray content(before.size + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < content.size()) {
        const qsizetype n = readSome(content.data() + got, content.size() - got);
        if (n == 0)
            break;
        got += n;
    }
    if (got > before.size)
        fail(QStringLiteral("it grew while it was read"));
    if (got < before.size)
        fail(QStringLiteral("it ended after %1 of its %2 bytes")
                 .arg(QString::number(got), QString::number(before.size)));
    // Rewritten in place at the same size, the bytes read may be half of each
    // version: only the file system's stamp tells.
    if (stampNow() != before)
        fail(QStringLiteral("it changed while it was read"));
    content.truncate(before.size);
    return content;
}
