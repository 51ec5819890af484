// The Windows half of the save: the temporary file made, written and flushed
// with Win32's calls and their own words for a failure, then moved over the
// target with write-through.
#include "output_file.h"

#include <QDir>
#include <QFileInfo>
#include <string>
#include <utility>
#include <windows.h>

using replacement::fail;

namespace {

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

[[noreturn]] void failWith(DWORD error)
{
    fail(systemMessage(error));
}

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
// link stays and its target gets the new log. A shortcut (.lnk) is a file of
// its own, replaced like any other, never a way to its target.
QString landingFile(const QString &path)
{
    QString landing = path;
    // A chain longer than Linux's limit of 40 links is as good as a loop.
    for (int links = 0; QFileInfo(landing).isSymbolicLink(); ++links) {
        if (links == 40)
            fail(QStringLiteral("it is a loop of symbolic links"));
        landing = QFileInfo(landing).symLinkTarget();
    }
    return landing;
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

void createBeside(const QFileInfo &landing, TemporaryFile &temp)
{
    const QString folder = landing.path();
    for (int attempt = 0; attempt < replacement::nameAttempts; ++attempt) {
        const std::wstring name =
            win32Path(folder + u'/' + replacement::temporaryName(landing.fileName().size()));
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
            fail(refusedIn(folder, systemMessage(error)));
        failWith(error);
    }
    fail(QStringLiteral("no free name for a temporary file in its folder"));
}

// Each '\n' of the produced text becomes CR LF, as Windows ends lines.
void writeAll(HANDLE handle, QByteArrayView produced)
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
            failWith(GetLastError());
        if (written == 0 && tookNothing)
            fail(QStringLiteral("the file system took no more bytes of the file"));
        tookNothing = written == 0;
        bytes = bytes.sliced(written);
    }
}

} // namespace

void replacement::replaceOnPlatform(const QString &path,
                                    const std::function<void(const WriteBytes &)> &produce)
{
    const QFileInfo landing(landingFile(path));
    if (landing.exists() && landing.isDir())
        fail(QStringLiteral("it is a folder"));
    // A device or a named pipe would be replaced by a regular file.
    if (landing.exists() && !landing.isFile())
        fail(QStringLiteral("it is not a regular file"));

    TemporaryFile temp;
    createBeside(landing, temp);
    produce([&](QByteArrayView bytes) { writeAll(temp.handle, bytes); });
    if (!FlushFileBuffers(temp.handle))
        failWith(GetLastError());
    // The handle is gone whatever CloseHandle says.
    if (!CloseHandle(std::exchange(temp.handle, INVALID_HANDLE_VALUE)))
        failWith(GetLastError());
    // Write-through: the call returns once the new name is on the disk.
    if (!MoveFileExW(temp.path.c_str(), win32Path(landing.filePath()).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failWith(GetLastError());
    temp.renamed = true;
}
