// Saving the converted log whole or not at all, with the reason of a failure
// told in the words the operator needs to put it right.
#include "output_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw WriteError((path + QStringLiteral(": ") + reason).toStdString());
}

// The file a save at path lands in: symbolic links are written through, as
// QSaveFile does, so the link stays and its target gets the new log.
QFileInfo landingFile(const QString &path)
{
    QFileInfo info(path);
    // Linux gives up after 40 links; a longer chain is as good as a loop.
    for (int links = 0; info.isSymLink(); ++links) {
        if (links == 40)
            fail(path, QStringLiteral("it is a loop of symbolic links"));
        info = QFileInfo(info.symLinkTarget());
    }
    return info;
}

#ifdef Q_OS_UNIX
// What the replaced file had and the new one is given: its mode bits, its owner
// and its group.
struct Ownership
{
    mode_t mode;
    uid_t owner;
    gid_t group;
};

std::optional<Ownership> ownershipOf(const QFileInfo &file)
{
    struct stat st
    {
    };
    if (stat(QFile::encodeName(file.absoluteFilePath()).constData(), &st) != 0)
        return std::nullopt;
    return Ownership{st.st_mode & 07777, st.st_uid, st.st_gid};
}

void giveOwnership(const QString &path, QSaveFile &file, const Ownership &was)
{
    // Owner first: changing it clears the set-user-ID and set-group-ID bits. A
    // process that may not give the file away keeps what it may, the group perhaps.
    if (fchown(file.handle(), was.owner, was.group) != 0)
        (void)!fchown(file.handle(), uid_t(-1), was.group);
    if (fchmod(file.handle(), was.mode) != 0)
        fail(path,
             QStringLiteral("cannot keep the permissions of the file: ") + qt_error_string(errno));
}
#endif

// Why the file could not be opened for writing. A folder that takes no new file
// is named, since that is what the operator must change, even where the file
// in it could itself be written.
QString openFailure(const QSaveFile &file, const QFileInfo &landing)
{
    const QString folder = QDir::toNativeSeparators(landing.absolutePath());
    if (QFileInfo(folder).isDir() && !QFileInfo(folder).isWritable())
        return QStringLiteral("the folder %1 cannot be written: %2")
            .arg(folder, file.errorString());
    return file.errorString();
}

} // namespace

void replaceFile(const QString &path, const std::function<void(const WriteBytes &)> &produce)
{
    const QFileInfo landing = landingFile(path);
    if (landing.exists() && landing.isDir())
        fail(path, QStringLiteral("it is a folder"));
    // A device or a named pipe would be replaced by a regular file.
    if (landing.exists() && !landing.isFile())
        fail(path, QStringLiteral("it is not a regular file"));
#ifdef Q_OS_UNIX
    const std::optional<Ownership> was = landing.exists() ? ownershipOf(landing) : std::nullopt;
#endif

    // Unbuffered, so that every byte reaches the disk inside write() and a failed
    // write is seen there: a buffered remainder would be written inside commit(),
    // which does not report that write failing.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered))
        fail(path, openFailure(file, landing));

    produce([&](QByteArrayView bytes) {
        // A write that stops short (the disk filled part-way) says nothing of why;
        // the next one, for the rest, fails with the reason.
        while (!bytes.isEmpty()) {
            const qint64 written = file.write(bytes.data(), bytes.size());
            if (written <= 0)
                fail(path, file.errorString());
            bytes = bytes.sliced(written);
        }
    });
#ifdef Q_OS_UNIX
    if (was)
        giveOwnership(path, file, *was);
#endif
    if (!file.commit())
        fail(path, file.errorString());
}
