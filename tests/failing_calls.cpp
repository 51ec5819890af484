// Stands in front of the C library's write, fsync, fdatasync, syncfs, close and rename
// calls for the test program it is linked into, so that a save meets the
// failures that only a failing disk gives otherwise.
#include "failing_calls.h"

#include <cerrno>
#include <climits>
#include <dlfcn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

struct Armed
{
    FailingCall call;
    std::string folder;
    int error;
    int times = 0;
};

Armed armed{FailingCall::Write, {}, 0, 0};
std::function<void()> afterRename;

int renamed(int result)
{
    if (result == 0 && afterRename)
        std::exchange(afterRename, nullptr)();
    return result;
}

template <typename Function> Function *real(const char *name)
{
    return reinterpret_cast<Function *>(dlsym(RTLD_NEXT, name));
}

// Whether this call on fd is one to fail; the failure is then used up.
bool takes(FailingCall call, int fd)
{
    if (armed.times == 0 || armed.call != call)
        return false;
    char target[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = readlink(link.c_str(), target, PATH_MAX);
    if (length < 0)
        return false;
    const std::string path(target, size_t(length));
    const bool inFolder = call == FailingCall::FolderSync
                              ? path == armed.folder
                              : path.compare(0, armed.folder.size() + 1, armed.folder + '/') == 0;
    if (!inFolder)
        return false;
    --armed.times;
    return true;
}

int sync(int fd, int (*through)(int))
{
    struct stat st
    {
    };
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (takes(folder ? FailingCall::FolderSync : FailingCall::FileSync, fd)) {
        errno = armed.error;
        return -1;
    }
    return through(fd);
}

} // namespace

void failNextCalls(FailingCall call, const QByteArray &folder, int error, int times)
{
    armed = Armed{call, folder.toStdString(), error, times};
}

int stopFailingCalls()
{
    return std::exchange(armed.times, 0);
}

void afterNextRename(std::function<void()> then)
{
    afterRename = std::move(then);
}

extern "C" ssize_t write(int fd, const void *bytes, size_t count)
{
    static const auto through = real<ssize_t(int, const void *, size_t)>("write");
    if (count > 0 && takes(FailingCall::Write, fd)) {
        errno = armed.error;
        return 0;
    }
    return through(fd, bytes, count);
}

extern "C" int fsync(int fd)
{
    static const auto through = real<int(int)>("fsync");
    return sync(fd, through);
}

extern "C" int fdatasync(int fd)
{
    static const auto through = real<int(int)>("fdatasync");
    return sync(fd, through);
}

extern "C" int syncfs(int fd)
{
    static const auto through = real<int(int)>("syncfs");
    if (takes(FailingCall::FileSystemSync, fd)) {
        errno = armed.error;
        return -1;
    }
    return through(fd);
}

extern "C" int close(int fd)
{
    static const auto through = real<int(int)>("close");
    const bool fails = takes(FailingCall::Close, fd);
    const int result = through(fd);
    if (!fails)
        return result;
    errno = armed.error;
    return -1;
}

extern "C" int rename(const char *from, const char *to)
{
    static const auto through = real<int(const char *, const char *)>("rename");
    return renamed(through(from, to));
}

extern "C" int renameat(int fromFolder, const char *from, int toFolder, const char *to)
{
    static const auto through = real<int(int, const char *, int, const char *)>("renameat");
    return renamed(through(fromFolder, from, toFolder, to));
}
