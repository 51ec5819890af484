// A file system for the save tests: it passes every call through to a folder
// given on the command line, except that a sync of a folder fails with EIO, as
// on a disk that fails while the new name is written.
// Usage: failing_sync_fs SOURCE MOUNTPOINT [fuse options]
#define FUSE_USE_VERSION 31
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int source = -1;

// The path inside the source folder: "." for its root.
std::string inSource(const char *path)
{
    return path[1] == '\0' ? std::string(".") : std::string(path + 1);
}

int result(int value)
{
    return value < 0 ? -errno : value;
}

int passGetattr(const char *path, struct stat *st, fuse_file_info *fi)
{
    if (fi != nullptr)
        return result(fstat(int(fi->fh), st));
    return result(fstatat(source, inSource(path).c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int passReadlink(const char *path, char *buf, size_t size)
{
    const ssize_t length = readlinkat(source, inSource(path).c_str(), buf, size - 1);
    if (length < 0)
        return -errno;
    buf[length] = '\0';
    return 0;
}

int passReaddir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *,
                fuse_readdir_flags)
{
    const int fd = openat(source, inSource(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        close(fd);
        return -error;
    }
    while (const dirent *entry = ::readdir(dir))
        fill(buf, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
    return result(closedir(dir));
}

int passMkdir(const char *path, mode_t mode)
{
    return result(mkdirat(source, inSource(path).c_str(), mode));
}

int passUnlink(const char *path)
{
    return result(unlinkat(source, inSource(path).c_str(), 0));
}

int passRmdir(const char *path)
{
    return result(unlinkat(source, inSource(path).c_str(), AT_REMOVEDIR));
}

int passSymlink(const char *target, const char *path)
{
    return result(symlinkat(target, source, inSource(path).c_str()));
}

int passRename(const char *from, const char *to, unsigned int flags)
{
    if (flags != 0)
        return -EINVAL;
    return result(renameat(source, inSource(from).c_str(), source, inSource(to).c_str()));
}

int passChmod(const char *path, mode_t mode, fuse_file_info *fi)
{
    if (fi != nullptr)
        return result(fchmod(int(fi->fh), mode));
    return result(fchmodat(source, inSource(path).c_str(), mode, 0));
}

int passChown(const char *path, uid_t uid, gid_t gid, fuse_file_info *fi)
{
    if (fi != nullptr)
        return result(fchown(int(fi->fh), uid, gid));
    return result(fchownat(source, inSource(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int passTruncate(const char *path, off_t size, fuse_file_info *fi)
{
    if (fi != nullptr)
        return result(ftruncate(int(fi->fh), size));
    const int fd = openat(source, inSource(path).c_str(), O_WRONLY);
    if (fd < 0)
        return -errno;
    const int done = result(ftruncate(fd, size));
    const int closed = result(close(fd));
    return done != 0 ? done : closed;
}

int passUtimens(const char *path, const timespec times[2], fuse_file_info *fi)
{
    if (fi != nullptr)
        return result(futimens(int(fi->fh), times));
    return result(utimensat(source, inSource(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int passCreate(const char *path, mode_t mode, fuse_file_info *fi)
{
    const int fd = openat(source, inSource(path).c_str(), fi->flags | O_NOFOLLOW, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int passOpen(const char *path, fuse_file_info *fi)
{
    const int fd = openat(source, inSource(path).c_str(), fi->flags | O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

int passRead(const char *, char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    const ssize_t done = pread(int(fi->fh), buf, size, offset);
    return done < 0 ? -errno : int(done);
}

int passWrite(const char *, const char *buf, size_t size, off_t offset, fuse_file_info *fi)
{
    const ssize_t done = pwrite(int(fi->fh), buf, size, offset);
    return done < 0 ? -errno : int(done);
}

int passRelease(const char *, fuse_file_info *fi)
{
    return result(close(int(fi->fh)));
}

int passFsync(const char *, int, fuse_file_info *fi)
{
    return result(::fsync(int(fi->fh)));
}

int passFsyncdir(const char *, int, fuse_file_info *)
{
    return -EIO;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fputs("usage: failing_sync_fs SOURCE MOUNTPOINT [fuse options]\n", stderr);
        return 2;
    }
    source = ::open(argv[1], O_RDONLY | O_DIRECTORY);
    if (source < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // Ends, and so unmounts, with the test that started it, however that ends.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        std::perror("prctl");
        return 1;
    }
    fuse_operations ops{};
    ops.getattr = passGetattr;
    ops.readlink = passReadlink;
    ops.readdir = passReaddir;
    ops.mkdir = passMkdir;
    ops.unlink = passUnlink;
    ops.rmdir = passRmdir;
    ops.symlink = passSymlink;
    ops.rename = passRename;
    ops.chmod = passChmod;
    ops.chown = passChown;
    ops.truncate = passTruncate;
    ops.utimens = passUtimens;
    ops.create = passCreate;
    ops.open = passOpen;
    ops.read = passRead;
    ops.write = passWrite;
    ops.release = passRelease;
    ops.fsync = passFsync;
    ops.fsyncdir = passFsyncdir;
    // The program's name, then the mount point and the options for FUSE.
    argv[1] = argv[0];
    return fuse_main(argc - 1, argv + 1, &ops, nullptr);
}
