// A file system for the read tests: it serves one file, export.log, with the
// bytes of a file given on the command line, and misbehaves as a failing disk
// or a file that changes while it is read does.
// Usage: eio_fs SOURCE MODE MOUNTPOINT [fuse options]
//   MODE eio:    every read that reaches past the first MiB fails with EIO
//   MODE shrunk: the file claims 4096 bytes more than it gives
//   MODE grown:  the file claims 4096 bytes fewer than it gives
#define FUSE_USE_VERSION 31
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <fuse.h>
#include <iterator>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr off_t failFrom = 1024 * 1024;
constexpr off_t sizeDifference = 4096;
const char fileName[] = "export.log";

std::vector<char> content;
std::string mode;

off_t claimedSize()
{
    const auto served = off_t(content.size());
    if (mode == "shrunk")
        return served + sizeDifference;
    if (mode == "grown")
        return served > sizeDifference ? served - sizeDifference : 0;
    return served;
}

int getattr(const char *path, struct stat *st, fuse_file_info *)
{
    *st = {};
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (path[0] != '/' || std::strcmp(path + 1, fileName) != 0)
        return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = claimedSize();
    return 0;
}

int readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t, fuse_file_info *,
            fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buf, ".", nullptr, 0, fuse_fill_dir_flags{});
    fill(buf, "..", nullptr, 0, fuse_fill_dir_flags{});
    fill(buf, fileName, nullptr, 0, fuse_fill_dir_flags{});
    return 0;
}

int open(const char *path, fuse_file_info *fi)
{
    if (path[0] != '/' || std::strcmp(path + 1, fileName) != 0)
        return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;
    // Every read reaches this program, past the size it claims too, and nothing is cached.
    fi->direct_io = 1;
    return 0;
}

int read(const char *, char *buf, size_t size, off_t offset, fuse_file_info *)
{
    if (mode == "eio" && offset + off_t(size) > failFrom)
        return -EIO;
    const auto served = off_t(content.size());
    if (offset >= served)
        return 0;
    const size_t n = std::min(size, size_t(served - offset));
    std::memcpy(buf, content.data() + offset, n);
    return int(n);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 4) {
        std::fputs("usage: eio_fs SOURCE eio|shrunk|grown MOUNTPOINT [fuse options]\n", stderr);
        return 2;
    }
    std::ifstream source(argv[1], std::ios::binary);
    if (!source) {
        std::perror(argv[1]);
        return 1;
    }
    content.assign(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>());
    mode = argv[2];
    if (mode != "eio" && mode != "shrunk" && mode != "grown") {
        std::fprintf(stderr, "eio_fs: unknown mode %s\n", argv[2]);
        return 2;
    }
    // Ends, and so unmounts, with the test that started it, however that ends.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        std::perror("prctl");
        return 1;
    }
    fuse_operations ops{};
    ops.getattr = getattr;
    ops.readdir = readdir;
    ops.open = open;
    ops.read = read;
    // The program's name, then the mount point and the options for FUSE.
    argv[2] = argv[0];
    return fuse_main(argc - 2, argv + 2, &ops, nullptr);
}
