// Reading an export on Windows: unbuffered through QFile, so that each failing
// read comes back as a failure, and stamped before and after through the
// file's own handle.
#include "export_file.h"

#include <QFile>
#include <io.h>
#include <windows.h>

namespace {

[[noreturn]] void fail(const char *verb, const QString &path, const QString &reason)
{
    throw ReadError(
        QStringLiteral("%1 %2: %3").arg(QLatin1StringView(verb), path, reason).toStdString());
}

// The size and the last write and change times (in 100 ns units) of the open file.
FileStamp stampOf(const QFile &file, const QString &path)
{
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    FILE_BASIC_INFO times{};
    LARGE_INTEGER size{};
    if (handle == INVALID_HANDLE_VALUE ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times) ||
        !GetFileSizeEx(handle, &size))
        fail("Cannot read", path, qt_error_string());
    return {qint64(size.QuadPart), qint64(times.LastWriteTime.QuadPart),
            qint64(times.ChangeTime.QuadPart)};
}

} // namespace

void withOpenedExport(const QString &path, const std::function<void(const OpenedExport &)> &read)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail("Cannot open", path, file.errorString());
    // Swapped for something else since the look by name.
    if (file.isSequential())
        fail("Cannot open", path, QStringLiteral("it is not a regular file"));
    read({stampOf(file, path),
          [&](char *to, qsizetype room) {
              const qint64 n = file.read(to, room);
              if (n < 0)
                  fail("Cannot read", path, file.errorString());
              return qsizetype(n);
          },
          [&] { return stampOf(file, path); }});
}
