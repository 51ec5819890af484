// The POSIX half of the save, with the Linux calls it needs (O_PATH, access
// control lists, file attributes, syncfs): the path walked part by part as the
// kernel walks it, the temporary file made in the folder reached that way,
// written, synced and closed with every result checked, then renamed over the
// target, and the folder synced.
#include "output_file.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <linux/fs.h>
#include <optional>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

using replacement::fail;

namespace {

QString errorText(int error)
{
    return qt_error_string(error);
}

// An open file descriptor, closed when it goes.
struct Descriptor
{
    int fd = -1;

    explicit Descriptor(int fd = -1) : fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct stat statOf(int fd)
{
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
        fail(errorText(errno));
    return st;
}

// A folder reached on the walk, and its path as the operator would name it.
struct Folder
{
    Descriptor fd;
    QString path;
};

Folder openFolder(const char *path, const QString &name)
{
    Descriptor fd(::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd < 0)
        fail(errorText(errno));
    return {std::move(fd), name};
}

Folder parentOf(const Folder &folder)
{
    Descriptor fd(openat(folder.fd.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.fd < 0)
        fail(errorText(errno));
    const qsizetype slash = folder.path.lastIndexOf(u'/');
    return {std::move(fd), slash <= 0 ? QStringLiteral("/") : folder.path.left(slash)};
}

QString childPath(const Folder &folder, const QByteArray &name)
{
    return (folder.path.endsWith(u'/') ? folder.path : folder.path + u'/') +
           QFile::decodeName(name);
}

// The kernel's rule for links in shared folders such as /tmp: in a sticky
// folder that anyone may write, a link is followed only when it belongs to the
// saving user or to the folder's owner, so that nobody can plant a link there
// that turns another user's Save onto a file of that user's own. It holds for
// every link of the path, folder links too.
void refuseForeignLink(const Folder &folder, const struct stat &link)
{
    const struct stat st = statOf(folder.fd.fd);
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    if (shared && link.st_uid != geteuid() && link.st_uid != st.st_uid)
        fail(QStringLiteral("it is a symbolic link in a shared folder, owned by another user"));
}

QByteArray linkText(int link, const struct stat &st)
{
    QByteArray text(qMax<qsizetype>(st.st_size, 255) + 1, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = readlinkat(link, "", text.data(), size_t(text.size()));
        if (length < 0)
            fail(errorText(errno));
        if (length < text.size()) {
            text.resize(length);
            return text;
        }
        // The link was changed between the two calls: a longer text.
        text.resize(text.size() * 2);
    }
}

// The parts of a path, last first, for a stack of parts still to walk. A path
// that ends in a slash names a folder: an ending "." says so.
QList<QByteArray> partsOf(const QByteArray &path)
{
    QList<QByteArray> parts;
    if (path.endsWith('/'))
        parts.append(".");
    const QList<QByteArray> split = path.split('/');
    for (auto part = split.crbegin(); part != split.crend(); ++part) {
        if (!part->isEmpty())
            parts.append(*part);
    }
    return parts;
}

// Where a save at a path lands: the entry that the kernel would open under that
// name, in the folder the kernel would find it in, and what stands there now.
struct Landing
{
    Folder folder;
    QByteArray name;
    Descriptor entry; // empty where nothing stands there yet
    struct stat entryStat
    {
    };
};

// Linux gives up after 40 links; a longer chain is as good as a loop.
constexpr int linkLimit = 40;

Landing landingOf(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        fail(errorText(ENOENT));
    Folder folder = native.startsWith('/') ? openFolder("/", QStringLiteral("/"))
                                           : openFolder(".", QDir::currentPath());
    QList<QByteArray> parts = partsOf(native);
    int links = 0;
    while (!parts.isEmpty()) {
        const QByteArray part = parts.takeLast();
        const bool last = parts.isEmpty();
        if (part == "." || part == "..") {
            if (part == "..")
                folder = parentOf(folder);
            if (last)
                fail(QStringLiteral("it is a folder"));
            continue;
        }
        // A part on the way is opened as a folder, as the kernel walks into it:
        // a folder where a file system is mounted on first use (autofs, a
        // network share) is mounted then, where a bare O_PATH would stay on the
        // empty folder beneath. A link or a file there is opened as itself.
        constexpr int asItself = O_PATH | O_NOFOLLOW | O_CLOEXEC;
        Descriptor entry(
            openat(folder.fd.fd, part.constData(), last ? asItself : asItself | O_DIRECTORY));
        if (!last && entry.fd < 0 && errno == ENOTDIR)
            entry = Descriptor(openat(folder.fd.fd, part.constData(), asItself));
        if (entry.fd < 0 && last && errno == ENOENT)
            return {std::move(folder), part, Descriptor(), {}};
        if (entry.fd < 0)
            fail(errorText(errno));
        const struct stat st = statOf(entry.fd);
        if (S_ISLNK(st.st_mode)) {
            // Followed from the folder the link is in, as the kernel follows it.
            refuseForeignLink(folder, st);
            if (++links > linkLimit)
                fail(QStringLiteral("it is a loop of symbolic links"));
            const QByteArray text = linkText(entry.fd, st);
            if (text.isEmpty())
                fail(errorText(ENOENT));
            if (text.startsWith('/'))
                folder = openFolder("/", QStringLiteral("/"));
            parts.append(partsOf(text));
            continue;
        }
        if (last)
            return {std::move(folder), part, std::move(entry), st};
        if (!S_ISDIR(st.st_mode))
            fail(errorText(ENOTDIR));
        folder = Folder{std::move(entry), childPath(folder, part)};
    }
    // Only a path of slashes alone gets here.
    fail(QStringLiteral("it is a folder"));
}

// What the replaced file had and the new one is given before any byte of it is
// written: its mode bits, owner, group and access control list.
struct Ownership
{
    mode_t mode;
    uid_t owner;
    gid_t group;
    QByteArray acl; // empty: none
};

constexpr char aclAttribute[] = "system.posix_acl_access";

// The attribute's bytes, or an error number when it cannot be read; 0 and an
// empty list where the file has none or the file system keeps none. The
// descriptor is only a path (it may not be readable), so the file is reached
// through its entry in /proc.
int readAcl(int file, QByteArray &acl)
{
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(file);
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
// the replaced file's, so it gets nothing of what that group had; and as that
// group's members now count among the others, the others may do no more than
// the group could (its entry within the mask). The attribute is a 4-byte
// version header and entries of a 2-byte tag, 2-byte permissions and a 4-byte
// id, little-endian.
QByteArray withoutOwningGroup(QByteArray acl)
{
    constexpr char groupObjectTag = 0x04;
    constexpr char maskTag = 0x10;
    constexpr char otherTag = 0x20;
    char groupCould = 0;
    char mask = 07;
    for (qsizetype entry = 4; entry + 8 <= acl.size(); entry += 8) {
        if (acl[entry + 1] != 0)
            continue;
        if (acl[entry] == groupObjectTag) {
            groupCould = acl[entry + 2];
            acl[entry + 2] = 0;
            acl[entry + 3] = 0;
        } else if (acl[entry] == maskTag) {
            mask = acl[entry + 2];
        }
    }
    for (qsizetype entry = 4; entry + 8 <= acl.size(); entry += 8) {
        if (acl[entry] == otherTag && acl[entry + 1] == 0)
            acl[entry + 2] = char(acl[entry + 2] & groupCould & mask);
    }
    return acl;
}

Ownership ownershipOf(const Landing &landing)
{
    const struct stat &st = landing.entryStat;
    Ownership was{st.st_mode & 07777, st.st_uid, st.st_gid, {}};
    if (const int error = readAcl(landing.entry.fd, was.acl))
        fail(QStringLiteral("cannot read the permissions of the file: ") + errorText(error));
    return was;
}

// A change that a file system without Unix permissions or owners (FAT) cannot
// keep: it reports one of these instead of keeping it.
bool notKeptHere(int error)
{
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP;
}

// Gives the temporary file, made for the owner alone, what the replaced file
// had, in an order that never lets anyone in whom the finished file keeps out:
// owner and group while the group has no access, the list, then the mode.
// Nothing is asked for that the file already has, so a file system that keeps
// no permissions is left alone; a change refused there is accepted only where
// the file's own mode grants nobody more than the replaced file did.
void giveOwnership(int fd, const Ownership &was)
{
    const auto cannotKeep = [](int error) {
        fail(QStringLiteral("cannot keep the permissions of the file: ") + errorText(error));
    };
    mode_t mode = was.mode;
    struct stat st = statOf(fd);
    if (st.st_uid != was.owner || st.st_gid != was.group) {
        // Owner first: changing it clears the set-user-ID and set-group-ID bits.
        // A process that may not give the file away keeps what it may, the
        // group perhaps; a group it could not keep gets no access at all.
        if (fchown(fd, was.owner, was.group) != 0)
            (void)!fchown(fd, uid_t(-1), was.group);
        st = statOf(fd);
        // The replaced file's group now counts among the others, who may then
        // do no more than that group could.
        const mode_t groupCould = (was.mode & S_IRWXG) >> 3;
        if (st.st_gid != was.group)
            mode &= ~mode_t(S_IRWXG | S_ISGID | (S_IRWXO & ~groupCould));
    }
    // The list says who beyond owner, group and others may read or write; a
    // list the folder gave the new file is not the replaced file's.
    if (!was.acl.isEmpty()) {
        const QByteArray acl = st.st_gid == was.group ? was.acl : withoutOwningGroup(was.acl);
        if (fsetxattr(fd, aclAttribute, acl.constData(), size_t(acl.size()), 0) != 0)
            cannotKeep(errno);
        // The list sets the permission bits, its mask those of the group; the
        // mode adds only the bits beyond them.
        mode = (mode & ~mode_t(0777)) | (statOf(fd).st_mode & 0777);
    } else if (fremovexattr(fd, aclAttribute) != 0 && errno != ENODATA && errno != ENOTSUP) {
        cannotKeep(errno);
    }
    if ((statOf(fd).st_mode & 07777) != mode && fchmod(fd, mode) != 0) {
        const int error = errno;
        if (!notKeptHere(error) || (statOf(fd).st_mode & 07777 & ~mode) != 0)
            cannotKeep(error);
    }
}

// A folder that takes new files but lets none be renamed or removed (chattr +a)
// would keep the temporary file whatever happens.
bool appendOnly(const Folder &folder)
{
    struct statx sx
    {
    };
    if (statx(folder.fd.fd, "", AT_EMPTY_PATH, 0, &sx) == 0 &&
        (sx.stx_attributes_mask & STATX_ATTR_APPEND))
        return sx.stx_attributes & STATX_ATTR_APPEND;
    // A file system that does not tell through statx may through its flags.
    const Descriptor readable(
        openat(folder.fd.fd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    int flags = 0;
    return readable.fd >= 0 && ioctl(readable.fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & FS_APPEND_FL);
}

// The reasons a file system gives for not syncing a folder at all; it keeps
// what it keeps, and the save stands.
bool cannotSyncFolders(int error)
{
    return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == EROFS ||
           error == ENOSYS;
}

int syncRetried(int (*sync)(int), int fd)
{
    int result;
    while ((result = sync(fd)) != 0 && errno == EINTR) {
    }
    return result == 0 ? 0 : errno;
}

// The rename is on disk only once the folder is: a power loss could otherwise
// bring back the earlier file, or no file at all. A folder the user may write
// but not read cannot be opened for its sync; the whole file system the new
// file is on is synced instead. The error that tells of a failure, or 0.
int syncFolder(const Folder &folder, int file)
{
    const Descriptor readable(openat(folder.fd.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int error = readable.fd >= 0 ? syncRetried(fsync, readable.fd) : errno;
    if (readable.fd < 0 && (error == EACCES || error == EPERM))
        error = syncRetried(syncfs, file);
    return cannotSyncFolders(error) ? 0 : error;
}

// The temporary file from its creation until it is renamed over the target;
// removed if it never gets that far, whatever failed.
struct TemporaryFile
{
    int folder = -1;
    QByteArray name;
    Descriptor file;
    bool renamed = false;

    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile()
    {
        file = Descriptor();
        if (!name.isEmpty() && !renamed)
            unlinkat(folder, name.constData(), 0);
    }
};

void createBeside(const Landing &landing, TemporaryFile &temp, bool replacing)
{
    // A replaced file's temporary file is the saving user's alone until it
    // has the replaced file's permissions; a new file gets what any new file
    // in the folder gets, from the moment it is made.
    const mode_t mode = replacing ? 0600 : 0666;
    for (int attempt = 0; attempt < replacement::nameAttempts; ++attempt) {
        const QByteArray name = QFile::encodeName(replacement::temporaryName(landing.name.size()));
        Descriptor fd(openat(landing.folder.fd.fd, name.constData(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.fd >= 0) {
            temp.folder = landing.folder.fd.fd;
            temp.name = name;
            temp.file = std::move(fd);
            return;
        }
        const int error = errno;
        if (error == EEXIST)
            continue;
        // Where the folder takes no new file, the folder is what the operator
        // must change, so it is named.
        if (error == EACCES && faccessat(landing.folder.fd.fd, ".", W_OK, AT_EACCESS) != 0)
            fail(QStringLiteral("the folder %1 cannot be written: %2")
                     .arg(QDir::toNativeSeparators(landing.folder.path), errorText(error)));
        fail(errorText(error));
    }
    fail(QStringLiteral("no free name for a temporary file in its folder"));
}

void writeAll(int fd, QByteArrayView bytes)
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
            fail(errorText(errno));
        if (written == 0 && tookNothing)
            fail(QStringLiteral("the file system took no more bytes of the file"));
        tookNothing = written == 0;
        bytes = bytes.sliced(written);
    }
}

// The signals that end the program when the session ends or the operator asks
// (SIGTERM, SIGINT, SIGHUP) wait while a save runs, so that it finishes or is
// undone first. They are blocked in the saving thread and, for the other
// threads, caught and noted; the ones noted are raised again once the save is
// over, with the program's own handling of them back in place.
constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<unsigned> notedSignals{0};
// A handler may touch only an atomic that takes no lock.
static_assert(std::atomic<unsigned>::is_always_lock_free);

void noteSignal(int signal)
{
    notedSignals.fetch_or(1u << signal);
}

struct EndingSignalsHeld
{
    sigset_t maskBefore;
    struct sigaction before[std::size(endingSignals)];
    bool caught[std::size(endingSignals)] = {};

    EndingSignalsHeld()
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal : endingSignals)
            sigaddset(&ending, signal);
        if (const int error = pthread_sigmask(SIG_BLOCK, &ending, &maskBefore))
            fail(errorText(error));
        notedSignals = 0;
        struct sigaction noting
        {
        };
        noting.sa_handler = noteSignal;
        sigfillset(&noting.sa_mask);
        noting.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(endingSignals); ++i) {
            // One the program ignores (started with nohup) stays ignored.
            if (sigaction(endingSignals[i], nullptr, &before[i]) != 0 ||
                (!(before[i].sa_flags & SA_SIGINFO) && before[i].sa_handler == SIG_IGN))
                continue;
            caught[i] = sigaction(endingSignals[i], &noting, nullptr) == 0;
        }
    }
    EndingSignalsHeld(const EndingSignalsHeld &) = delete;
    EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

    ~EndingSignalsHeld()
    {
        for (size_t i = 0; i < std::size(endingSignals); ++i) {
            if (caught[i])
                sigaction(endingSignals[i], &before[i], nullptr);
        }
        // Raised while still blocked here, they take effect with the mask
        // put back, as do those sent to this thread while it blocked them.
        for (const int signal : endingSignals) {
            if (notedSignals & (1u << signal))
                raise(signal);
        }
        pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    }
};

// Where a write would take the file past the user's file size limit, the
// kernel first sends SIGXFSZ, which by default ends the program there and then:
// the temporary file stays behind and the form is lost. Ignored while a save
// runs, the write fails with "File too large" instead and the save is undone
// as any other failed one; the program's own handling is back afterwards.
struct FileSizeSignalIgnored
{
    struct sigaction before
    {
    };

    FileSizeSignalIgnored()
    {
        struct sigaction ignoring
        {
        };
        ignoring.sa_handler = SIG_IGN;
        sigemptyset(&ignoring.sa_mask);
        if (sigaction(SIGXFSZ, &ignoring, &before) != 0)
            fail(errorText(errno));
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored &) = delete;
    FileSizeSignalIgnored &operator=(const FileSizeSignalIgnored &) = delete;

    ~FileSizeSignalIgnored() { sigaction(SIGXFSZ, &before, nullptr); }
};

} // namespace

void replacement::replaceOnPlatform(const QString &path,
                                    const std::function<void(const WriteBytes &)> &produce)
{
    const EndingSignalsHeld held;
    const FileSizeSignalIgnored overLimit;
    const Landing landing = landingOf(path);
    const bool replacing = landing.entry.fd >= 0;
    if (replacing && S_ISDIR(landing.entryStat.st_mode))
        fail(QStringLiteral("it is a folder"));
    // A device or a named pipe would be replaced by a regular file.
    if (replacing && !S_ISREG(landing.entryStat.st_mode))
        fail(QStringLiteral("it is not a regular file"));
    if (appendOnly(landing.folder))
        fail(QStringLiteral("the folder %1 only takes new files: none in it may be replaced, "
                            "renamed or removed")
                 .arg(QDir::toNativeSeparators(landing.folder.path)));
    const std::optional<Ownership> was =
        replacing ? std::optional(ownershipOf(landing)) : std::nullopt;
    // The folder would let the rename through, but a file the user may not write
    // (made read-only, or another user's) is not replaced behind its owner's back.
    if (replacing && faccessat(landing.folder.fd.fd, landing.name.constData(), W_OK, AT_EACCESS))
        fail(errorText(errno));

    TemporaryFile temp;
    createBeside(landing, temp, replacing);
    if (was)
        giveOwnership(temp.file.fd, *was);
    produce([&](QByteArrayView bytes) { writeAll(temp.file.fd, bytes); });
    if (const int error = syncRetried(fsync, temp.file.fd))
        fail(errorText(error));
    // A second descriptor of the file keeps its file system at hand for the
    // sync after the rename; like every other one, no child process inherits it.
    const Descriptor fileSystem(fcntl(temp.file.fd, F_DUPFD_CLOEXEC, 0));
    if (fileSystem.fd < 0)
        fail(errorText(errno));
    // The descriptor is gone whatever close says; a failure is how a network
    // file system or a quota tells of bytes it did not keep.
    if (::close(std::exchange(temp.file.fd, -1)) != 0)
        fail(errorText(errno));
    if (renameat(landing.folder.fd.fd, temp.name.constData(), landing.folder.fd.fd,
                 landing.name.constData()) != 0)
        fail(errorText(errno));
    temp.renamed = true;
    if (const int error = syncFolder(landing.folder, fileSystem.fd))
        fail(QStringLiteral("the new file is in place, but the folder %1 could not be written "
                            "to the disk: %2")
                 .arg(QDir::toNativeSeparators(landing.folder.path), errorText(error)));
}
