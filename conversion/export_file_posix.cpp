// Reading an export through POSIX calls: opened without waiting, checked as
// opened, read to its last byte and stamped before and after.
#include "export_file.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char *verb, const QString &path, const QString &reason)
{
    throw ReadError(
        QStringLiteral("%1 %2: %3").arg(QLatin1StringView(verb), path, reason).toStdString());
}

// Closes the export on every way out of its read.
struct Descriptor
{
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    const int fd;
};

FileStamp stampOf(const struct stat &st)
{
    constexpr qint64 billion = 1000000000;
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * billion + st.st_mtim.tv_nsec,
            qint64(st.st_ctim.tv_sec) * billion + st.st_ctim.tv_nsec};
}

} // namespace

// Opened without waiting, so that a named pipe put in the export's place after
// a look by name cannot hold the window; the opened file itself is checked.
void withOpenedExport(const QString &path, const std::function<void(const OpenedExport &)> &read)
{
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0)
        fail("Cannot open", path, qt_error_string(errno));
    struct stat st
    {
    };
    if (fstat(file.fd, &st) != 0)
        fail("Cannot read", path, qt_error_string(errno));
    if (S_ISDIR(st.st_mode))
        fail("Cannot open", path, QStringLiteral("it is a folder"));
    if (!S_ISREG(st.st_mode))
        fail("Cannot open", path, QStringLiteral("it is not a regular file"));
    const int flags = fcntl(file.fd, F_GETFL);
    if (flags < 0 || fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        fail("Cannot read", path, qt_error_string(errno));
    read({stampOf(st),
          [&](char *to, qsizetype room) {
              for (;;) {
                  const ssize_t n = ::read(file.fd, to, size_t(room));
                  if (n >= 0)
                      return qsizetype(n);
                  if (errno != EINTR)
                      fail("Cannot read", path, qt_error_string(errno));
              }
          },
          [&] {
              struct stat now
              {
              };
              if (fstat(file.fd, &now) != 0)
                  fail("Cannot read", path, qt_error_string(errno));
              return stampOf(now);
          }});
}
