// Saving the converted log whole or not at all: a temporary file beside the
// target, written, synced and closed with every result checked, then renamed
// over the target, with the reason of a failure told in the words the operator
// needs to put it right.
#include "output_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/xattr.h>
#endif
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

[[noreturn]] void fail(const QString &path, const QString &reason)
{
    throw WriteError((path + QStringLiteral(": ") + reason).toStdString());
}

#ifdef Q_OS_UNIX
// The kernel's rule for links in shared folders such as /tmp: in a sticky
// folder that anyone may write, a link is followed only when it belongs to the
// saving user or to the folder's owner, so that nobody can plant a link there
// that turns another user's Save onto a file of that user's own.
void refuseForeignLink(const QString &path, const QString &link)
{
    struct stat linkStat
    {
    };
    struct stat folderStat
    {
    };
    if (lstat(QFile::encodeName(link).constData(), &linkStat) != 0 ||
        stat(QFile::encodeName(QFileInfo(link).path()).constData(), &folderStat) != 0)
        fail(path, qt_error_string(errno));
    const bool shared = (folderStat.st_mode & S_ISVTX) && (folderStat.st_mode & S_IWOTH);
    if (shared && linkStat.st_uid != geteuid() && linkStat.st_uid != folderStat.st_uid)
        fail(path,
             QStringLiteral("it is a symbolic link in a shared folder, owned by another user"));
}
#endif

// A refused creation of a file in folder: where the folder takes no new file,
// the folder is what the operator must change, so it is named.
QString refusedIn(const QString &folder, const QString &reason)
{
    const QFileInfo info(folder);
    if (info.isDir() && !info.isWritable())
        return QStringLiteral("the folder %1 cannot be written: %2")
            .arg(QDir::toNativeSeparators(folder), reason);
    return reason;
}

// The file a save at path lands in: symbolic links are written through, so the
// link stays and its target gets the new log.
QString landingFile(const QString &path)
{
    QString landing = path;
    // Linux gives up after 40 links; a longer chain is as good as a loop.
    for (int links = 0; QFileInfo(landing).isSymLink(); ++links) {
        if (links == 40)
            fail(path, QStringLiteral("it is a loop of symbolic links"));
#ifdef Q_OS_UNIX
        refuseForeignLink(path, landing);
#endif
        landing = QFileInfo(landing).symLinkTarget();
    }
    return landing;
}

// A name for the temporary file beside the target, no longer than the target's
// own (nameLength units), so that any name the folder takes can be replaced.
// Lower case letters and digits only, for folders that ignore letter case.
QString temporaryName(qsizetype nameLength)
{
    static constexpr char16_t alphabet[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
    const qsizetype length = qMin<qsizetype>(nameLength, 12);
    // Hidden where the name leaves room for the dot.
    QString name = length > 1 ? QStringLiteral(".") : QString();
    while (name.size() < length)
        name += QChar(alphabet[QRandomGenerator::global()->bounded(36)]);
    return name;
}

// Fresh names tried before a folder full of them counts as a failure.
constexpr int nameAttempts = 100;

#ifdef Q_OS_UNIX
// What the replaced file had and the new one is given before any byte of it is
// written: its mode bits, owner, group and access control list.
struct Ownership
{
    mode_t mode;
    uid_t owner;
    gid_t group;
    QByteArray acl; // empty: none
};

#ifdef Q_OS_LINUX
constexpr char aclAttribute[] = "system.posix_acl_access";

// The attribute's bytes, or an error number when it cannot be read; 0 and an
// empty list where the file has none or the file system keeps none.
int readAcl(const QByteArray &path, QByteArray &acl)
{
    for (;;) {
        const ssize_t size = getxattr(path.constData(), aclAttribute, nullptr, 0);
        if (size < 0)
            return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
        acl.resize(size);
        const ssize_t got = getxattr(path.constData(), aclAttribute, acl.data(), acl.size());
        if (got >= 0) {
            acl.resize(got);
            return 0;
        }
        // The list grew between the two calls: ask for its size again.
        if (errno != ERANGE)
            return errno;
    }
}

// The list with no access for the owning group: the new file's group is not
// the replaced file's, so it gets nothing of what that group had. The
// attribute is a 4-byte version header and entries of a 2-byte tag, 2-byte
// permissions and a 4-byte id, little-endian.
QByteArray withoutOwningGroup(QByteArray acl)
{
    constexpr char groupObjectTag = 0x04;
    for (qsizetype entry = 4; entry + 8 <= acl.size(); entry += 8) {
        if (acl[entry] == groupObjectTag && acl[entry + 1] == 0) {
            acl[entry + 2] = 0;
            acl[entry + 3] = 0;
        }
    }
    return acl;
}
#endif

Ownership ownershipOf(const QString &path, const QString &landing)
{
    const QByteArray native = QFile::encodeName(landing);
    struct stat st
    {
    };
    if (stat(native.constData(), &st) != 0)
        fail(path, qt_error_string(errno));
    Ownership was{st.st_mode & 07777, st.st_uid, st.st_gid, {}};
#ifdef Q_OS_LINUX
    if (const int error = readAcl(native, was.acl))
        fail(path,
             QStringLiteral("cannot read the permissions of the file: ") + qt_error_string(error));
#endif
    return was;
}

// A change that a file system without Unix permissions or owners (FAT) cannot
// keep: it reports one of these instead of keeping it.
bool notKeptHere(int error)
{
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

// Gives the temporary file what the replaced file had. Nothing is asked for
// that the file already has, so a file system that keeps no permissions is left
// alone; a change refused there is accepted only where the file's own mode
// grants nobody more than the replaced file did.
void giveOwnership(const QString &path, int fd, const Ownership &was)
{
    const auto current = [&] {
        struct stat st
        {
        };
        if (fstat(fd, &st) != 0)
            fail(path, qt_error_string(errno));
        return st;
    };
    const auto cannotKeep = [&](int error) {
        fail(path,
             QStringLiteral("cannot keep the permissions of the file: ") + qt_error_string(error));
    };
    mode_t mode = was.mode;
    struct stat st = current();
    if (st.st_uid != was.owner || st.st_gid != was.group) {
        // Owner first: changing it clears the set-user-ID and set-group-ID bits.
        // A process that may not give the file away keeps what it may, the
        // group perhaps; a group it could not keep gets no access at all.
        if (fchown(fd, was.owner, was.group) != 0)
            (void)!fchown(fd, uid_t(-1), was.group);
        st = current();
        if (st.st_gid != was.group)
            mode &= ~mode_t(S_IRWXG | S_ISGID);
    }
    if ((st.st_mode & 07777) != mode && fchmod(fd, mode) != 0) {
        const int error = errno;
        if (!notKeptHere(error) || (current().st_mode & 07777 & ~mode) != 0)
            cannotKeep(error);
    }
#ifdef Q_OS_LINUX
    // The list says who beyond owner, group and others may read or write; a
    // list the folder gave the new file is not the replaced file's.
    if (!was.acl.isEmpty()) {
        const QByteArray acl = st.st_gid == was.group ? was.acl : withoutOwningGroup(was.acl);
        if (fsetxattr(fd, aclAttribute, acl.constData(), size_t(acl.size()), 0) != 0)
            cannotKeep(errno);
    } else if (fremovexattr(fd, aclAttribute) != 0 && errno != ENODATA && errno != ENOTSUP) {
        cannotKeep(errno);
    }
#endif
}

// The temporary file from its creation until it is renamed over the target;
// removed if it never gets that far, whatever failed.
struct TemporaryFile
{
    QByteArray path;
    int fd = -1;
    bool renamed = false;

    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        if (fd >= 0)
            ::close(fd);
        if (!path.isEmpty() && !renamed)
            unlink(path.constData());
    }
};

// Why no file could be made in the folder.
QString createFailure(const QString &folder, int error)
{
    return error == EACCES ? refusedIn(folder, qt_error_string(error)) : qt_error_string(error);
}

void createBeside(const QString &path, const QFileInfo &landing, TemporaryFile &temp,
                  const std::optional<Ownership> &was)
{
    const QString folder = landing.path();
    const QByteArray prefix = QFile::encodeName(folder) + '/';
    // Only the owner may touch the file until it has the replaced file's
    // permissions; a new file gets what any new file in the folder gets.
    const mode_t mode = was ? (was->mode & 0600) : 0666;
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        const QByteArray name =
            QFile::encodeName(temporaryName(QFile::encodeName(landing.fileName()).size()));
        const int fd =
            ::open((prefix + name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            temp.path = prefix + name;
            temp.fd = fd;
            return;
        }
        if (errno != EEXIST)
            fail(path, createFailure(folder, errno));
    }
    fail(path, QStringLiteral("no free name for a temporary file in its folder"));
}

void writeAll(const QString &path, int fd, QByteArrayView bytes)
{
    // A write that stops short (the disk filled part-way) says nothing of why;
    // the next one, for the rest, fails with the reason. One that takes nothing
    // and says no error is tried once more before it counts as a failure.
    bool tookNothing = false;
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            fail(path, qt_error_string(errno));
        if (written == 0 && tookNothing)
            fail(path, QStringLiteral("the file system took no more bytes of the file"));
        tookNothing = written == 0;
        bytes = bytes.sliced(written);
    }
}

// The rename is on disk only once the folder is: a power loss could otherwise
// bring back the earlier file, or no file at all. The file is in place by now,
// so only a sync that truly failed counts: a folder that may not be opened for
// reading, or a file system that cannot sync a folder, keeps what it keeps.
void syncFolder(const QString &path, const QString &folder)
{
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    int result;
    while ((result = fsync(fd)) != 0 && errno == EINTR) {
    }
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL && error != ENOTSUP && error != EROFS)
        fail(path, QStringLiteral("the folder %1 could not be written to the disk: %2")
                       .arg(QDir::toNativeSeparators(folder), qt_error_string(error)));
}

void writeReplacement(const QString &path, const QFileInfo &landing,
                      const std::function<void(const WriteBytes &)> &produce)
{
    const std::optional<Ownership> was =
        landing.exists() ? std::optional(ownershipOf(path, landing.filePath())) : std::nullopt;
    // The folder would let the rename through, but a file the user may not write
    // (made read-only, or another user's) is not replaced behind its owner's back.
    if (was && faccessat(AT_FDCWD, QFile::encodeName(landing.filePath()).constData(), W_OK,
                         AT_EACCESS) != 0)
        fail(path, qt_error_string(errno));
    TemporaryFile temp;
    createBeside(path, landing, temp, was);
    if (was)
        giveOwnership(path, temp.fd, *was);
    produce([&](QByteArrayView bytes) { writeAll(path, temp.fd, bytes); });

    int result;
    while ((result = fsync(temp.fd)) != 0 && errno == EINTR) {
    }
    if (result != 0)
        fail(path, qt_error_string(errno));
    // The descriptor is gone whatever close says; a failure is how a network
    // file system or a quota tells of bytes it did not keep.
    const int fd = std::exchange(temp.fd, -1);
    if (::close(fd) != 0)
        fail(path, qt_error_string(errno));
    if (::rename(temp.path.constData(), QFile::encodeName(landing.filePath()).constData()) != 0)
        fail(path, qt_error_string(errno));
    temp.renamed = true;
    syncFolder(path, landing.path());
}
#endif

#ifdef Q_OS_WIN
// The system's own words for a Win32 error code.
QString systemMessage(DWORD error)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    const QString text = length > 0 ? QString::fromWCharArray(buffer, int(length)).trimmed()
                                    : QStringLiteral("Windows error %1").arg(error);
    LocalFree(buffer);
    return text;
}

[[noreturn]] void failWith(const QString &path, DWORD error)
{
    fail(path, systemMessage(error));
}

// A path the Win32 calls take whatever its length: past MAX_PATH only in the
// form that turns off the old limit.
std::wstring win32Path(const QString &path)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.size() >= MAX_PATH - 1) {
        if (native.startsWith(QStringLiteral("\\\\")))
            native = QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
        else
            native = QStringLiteral("\\\\?\\") + native;
    }
    return native.toStdWString();
}

// The temporary file from its creation until it is renamed over the target;
// removed if it never gets that far, whatever failed.
struct TemporaryFile
{
    std::wstring path;
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool renamed = false;

    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        if (!path.empty() && !renamed)
            DeleteFileW(path.c_str());
    }
};

void createBeside(const QString &path, const QFileInfo &landing, TemporaryFile &temp)
{
    const QString folder = landing.path();
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        const std::wstring name =
            win32Path(folder + u'/' + temporaryName(landing.fileName().size()));
        const HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            temp.path = name;
            temp.handle = handle;
            return;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            continue;
        if (error == ERROR_ACCESS_DENIED)
            fail(path, refusedIn(folder, systemMessage(error)));
        failWith(path, error);
    }
    fail(path, QStringLiteral("no free name for a temporary file in its folder"));
}

// Each '\n' of the produced text becomes CR LF, as Windows ends lines.
void writeAll(const QString &path, HANDLE handle, QByteArrayView produced)
{
    const QByteArray text = produced.toByteArray().replace('\n', "\r\n");
    QByteArrayView bytes = text;
    // One that takes nothing and says no error is tried once more before it
    // counts as a failure.
    bool tookNothing = false;
    while (!bytes.isEmpty()) {
        DWORD written = 0;
        const DWORD piece = DWORD(qMin<qsizetype>(bytes.size(), 1 << 30));
        if (!WriteFile(handle, bytes.data(), piece, &written, nullptr))
            failWith(path, GetLastError());
        if (written == 0 && tookNothing)
            fail(path, QStringLiteral("the file system took no more bytes of the file"));
        tookNothing = written == 0;
        bytes = bytes.sliced(written);
    }
}

void writeReplacement(const QString &path, const QFileInfo &landing,
                      const std::function<void(const WriteBytes &)> &produce)
{
    TemporaryFile temp;
    createBeside(path, landing, temp);
    produce([&](QByteArrayView bytes) { writeAll(path, temp.handle, bytes); });
    if (!FlushFileBuffers(temp.handle))
        failWith(path, GetLastError());
    // The handle is gone whatever CloseHandle says.
    if (!CloseHandle(std::exchange(temp.handle, INVALID_HANDLE_VALUE)))
        failWith(path, GetLastError());
    // Write-through: the call returns once the new name is on the disk.
    if (!MoveFileExW(temp.path.c_str(), win32Path(landing.filePath()).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failWith(path, GetLastError());
    temp.renamed = true;
}
#endif

} // namespace

void replaceFile(const QString &path, const std::function<void(const WriteBytes &)> &produce)
{
    const QFileInfo landing(landingFile(path));
    if (landing.exists() && landing.isDir())
        fail(path, QStringLiteral("it is a folder"));
    // A device or a named pipe would be replaced by a regular file.
    if (landing.exists() && !landing.isFile())
        fail(path, QStringLiteral("it is not a regular file"));
    writeReplacement(path, landing, produce);
}
