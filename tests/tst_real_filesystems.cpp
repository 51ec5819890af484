// Replacing a file on file systems that root mounts for the test: an ext4 disk
// whose own backing store runs out of room, so that the sync of a save fails as
// on a thin or failing disk; FAT, which keeps no Unix permissions or owners; an
// append-only ext4 folder; an ext4 disk copied the moment a save returns, as a
// power cut leaves it; XFS shut down before a save and just after its rename;
// a FUSE folder whose sync fails; and the Load of a sparse export on a tmpfs
// larger than any memory.
#include "as_nobody.h"
#include "cabrillo_writer.h"
#include "export_file.h"
#include "export_reader.h"
#include "failing_calls.h"
#include "output_file.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstring>
#include <limits>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// A file system mounted for one test and unmounted when the test ends, passed
// or failed.
struct Mounted
{
    explicit Mounted(QString point) : point(std::move(point)) {}
    Mounted(const Mounted &) = delete;
    Mounted &operator=(const Mounted &) = delete;
    ~Mounted() { unmount(); }

    void unmount()
    {
        if (mounted && umount2(QFile::encodeName(point).constData(), 0) != 0)
            umount2(QFile::encodeName(point).constData(), MNT_DETACH);
        mounted = false;
    }

    QString point;
    bool mounted = false;
    QString failure; // why it could not be mounted
};

// Runs a command to its end; why it failed (its error output), or empty when
// it succeeded.
QString runFailure(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return program + u": "_s + process.errorString();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return {};
}

// Mounts a tmpfs with options ("size=2m") on the mount point, or says why not.
void mountTmpfs(Mounted &m, const char *options)
{
    if (geteuid() != 0) {
        m.failure = u"mounting a tmpfs needs root"_s;
        return;
    }
    m.mounted = mount("tmpfs", QFile::encodeName(m.point).constData(), "tmpfs", 0, options) == 0;
    if (!m.mounted)
        m.failure = u"cannot mount a tmpfs: "_s + QString::fromLocal8Bit(strerror(errno));
}

void mountImage(Mounted &m, const QString &image, const QString &type, const QString &options = {})
{
    m.failure = runFailure(u"mount"_s,
                           {u"-t"_s, type, u"-o"_s,
                            options.isEmpty() ? u"loop"_s : u"loop,"_s + options, image, m.point});
    m.mounted = m.failure.isEmpty();
}

// An empty image file of that size, made sparse.
bool makeImage(const QString &image, qint64 size)
{
    QFile file(image);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

qint64 freeBytes(const QString &folder)
{
    struct statvfs st
    {
    };
    statvfs(QFile::encodeName(folder).constData(), &st);
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

// The reason a save of content to path failed, or empty when it went through.
QString saveFailure(const QString &path, const QByteArray &content)
{
    try {
        replaceFile(path, [&](const WriteBytes &write) {
            // In pieces, as the converted log is written.
            for (qsizetype at = 0; at < content.size(); at += 65536)
                write(QByteArrayView(content).sliced(at,
                                                     qMin<qsizetype>(65536, content.size() - at)));
        });
    } catch (const WriteError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QByteArray logOf(int qsoLines)
{
    return exportWithQsoLines("START-OF-LOG: 3.0\nCALLSIGN: VK1ABC\n", qsoLines);
}

enum class Fat { Fuse, Kernel };

// The failure's text of a save of content by the user nobody.
QString saveFailureAsNobody(const QString &path, const QByteArray &content)
{
    return textAsNobody([&] { return saveFailure(path, content); });
}

// An ext4 disk mounted on a folder of its own, its image in another.
struct Ext4Disk
{
    explicit Ext4Disk(const QString &options = {})
    {
        if (geteuid() != 0) {
            unavailable = u"mounting a disk needs root"_s;
            return;
        }
        if (!makeImage(image, 64 * mebibyte)) {
            unavailable = u"cannot make an image file"_s;
            return;
        }
        if (const QString made = runFailure(u"mkfs.ext4"_s, {u"-q"_s, u"-F"_s, image});
            !made.isEmpty()) {
            unavailable = u"cannot make an ext4 image: "_s + made;
            return;
        }
        mountImage(mounted, image, u"ext4"_s, options);
        if (!mounted.mounted)
            unavailable = u"cannot loop-mount an ext4 image: "_s + mounted.failure;
    }

    QTemporaryDir store;
    QTemporaryDir disk;
    QString image = store.filePath(u"ext4.img"_s);
    Mounted mounted{disk.path()};
    QString unavailable;
};

} // namespace

class TestRealFilesystems : public QObject
{
    Q_OBJECT

private slots:
    void syncFailsWhenTheDiskRunsOut();
    void bigLogOnAFullTmpfs();
    void noSecondThreadToBeHad();
    void sparseExportBeyondMemory_data();
    void sparseExportBeyondMemory();
    void fat_data();
    void fat();
    void appendOnlyFolder_data();
    void appendOnlyFolder();
    void writeOnlyFolderReachesTheDisk();
    void xfsShutDown_data();
    void xfsShutDown();
    void folderSyncFailsOnFuse();
};

void TestRealFilesystems::syncFailsWhenTheDiskRunsOut()
{
    if (geteuid() != 0)
        QSKIP("mounting a disk needs root");
    // An ext4 disk of 256 MB whose image lives on a tmpfs of 16 MB: ext4 takes
    // every write into its cache, and only the sync finds no room behind it.
    QTemporaryDir store;
    QTemporaryDir disk;
    Mounted tmpfs(store.path());
    mountTmpfs(tmpfs, "size=16m");
    if (!tmpfs.mounted)
        QSKIP(qPrintable(tmpfs.failure));
    const QString image = store.filePath(u"ext4.img"_s);
    QFile imageFile(image);
    QVERIFY(imageFile.open(QIODevice::WriteOnly));
    QVERIFY(imageFile.resize(256 * mebibyte));
    imageFile.close();
    // No journal, few inodes and every inode table written now: all that the
    // file system's own bookkeeping needs is on the tmpfs, and only the data
    // of a file can run out of room.
    const QString made =
        runFailure(u"mkfs.ext4"_s, {u"-q"_s, u"-F"_s, u"-N"_s, u"64"_s, u"-O"_s, u"^has_journal"_s,
                                    u"-E"_s, u"lazy_itable_init=0,nodiscard"_s, image});
    if (!made.isEmpty())
        QSKIP(qPrintable(u"cannot make an ext4 image: "_s + made));
    Mounted ext4(disk.path());
    mountImage(ext4, image, u"ext4"_s);
    if (!ext4.mounted)
        QSKIP(qPrintable(u"cannot loop-mount an ext4 image: "_s + ext4.failure));

    const QString path = disk.filePath(u"VK1ABC"_s);
    const QByteArray earlier = logOf(40);
    QCOMPARE(saveFailure(path, earlier), QString());
    // 2 MB left behind the disk, for a log of 20 MB.
    writeFile(store.filePath(u"filler"_s),
              QByteArray(freeBytes(store.path()) - 2 * mebibyte, '\0'));
    QCOMPARE(freeBytes(store.path()), 2 * mebibyte);
    const QByteArray big = logOf(300000);
    QVERIFY(big.size() > 20 * mebibyte);

    QCOMPARE(saveFailure(path, big), path + u": No space left on device"_s);
    // What the disk kept, as it comes back after the next mount.
    ext4.unmount();
    mountImage(ext4, image, u"ext4"_s);
    QVERIFY2(ext4.mounted, qPrintable(ext4.failure));
    QCOMPARE(readBytes(path), earlier);
    QCOMPARE(entriesOf(disk.path()), (QStringList{u"lost+found"_s, u"VK1ABC"_s}));
}

// A log big enough that its QSO lines are made on a second thread, saved to a
// tmpfs with room for a part of it: the write that finds no room ends the
// save, and the file that was there stays.
void TestRealFilesystems::bigLogOnAFullTmpfs()
{
    QTemporaryDir folder;
    Mounted tmpfs(folder.path());
    mountTmpfs(tmpfs, "size=2m");
    if (!tmpfs.mounted)
        QSKIP(qPrintable(tmpfs.failure));
    const QString path = folder.filePath(u"VK1ABC"_s);
    writeFile(path, logOf(3));
    LogDocument doc;
    doc.startLine = u"START-OF-LOG: 3.0"_s;
    doc.endLine = u"END-OF-LOG:"_s;
    for (int i = 0; i < 100000; ++i)
        appendQso(doc, QString::fromLatin1(sampleQsoLine));
    QVERIFY(doc.qso.size() >= ContentPacing{}.twoThreadsFrom);

    try {
        writeLog(path, doc);
        QFAIL("the save did not fail");
    } catch (const WriteError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), path + u": No space left on device"_s);
    }
    QCOMPARE(readBytes(path), logOf(3));
    QCOMPARE(entriesOf(folder.path()), QStringList{u"VK1ABC"_s});
}

// A user whose processes may start no more threads still loads a large export
// and saves its log, each on one thread, as the user would expect of a
// conversion that needs no second thread to be right.
void TestRealFilesystems::noSecondThreadToBeHad()
{
    if (geteuid() != 0)
        QSKIP("becoming another user needs root");
    QTemporaryDir folder;
    QVERIFY(chmod(QFile::encodeName(folder.path()).constData(), 0777) == 0);
    const QString in = folder.filePath(u"export.log"_s);
    writeFile(in, logOf(2000));
    const QString out = folder.filePath(u"VK1ABC"_s);
    // Pieces small enough that a second thread would take both the read and the save.
    const QString outcome = textAsNobody([&] {
        const rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0)
            return u"cannot limit the user's processes"_s;
        try {
            std::thread([] {}).join();
            return u"a thread started beyond the limit"_s;
        } catch (const std::system_error &) {
        }
        try {
            LogDocument doc;
            readExportFile(in, doc, [](const QString &) {}, {.threadedFrom = 0, .pieceSize = 4096});
            writeLog(out, doc, {.pieceSize = 4096, .twoThreadsFrom = 0});
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return QString();
    });
    QCOMPARE(outcome, QString());
    LogDocument doc;
    readExportFile(in, doc, [](const QString &) {});
    QCOMPARE(readBytes(out), writtenContent(doc));
}

void TestRealFilesystems::sparseExportBeyondMemory_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("behindRead"); // read on a second thread, or whole
    const qint64 largest = std::numeric_limits<qint64>::max();
    QTest::newRow("the largest size there is, read whole") << largest << false;
    QTest::newRow("the largest size there is, read behind the sort") << largest << true;
    QTest::newRow("a byte less, read whole") << largest - 1 << false;
    QTest::newRow("a byte less, read behind the sort") << largest - 1 << true;
}

// An export that any user can make on a tmpfs, a sparse file of a size no
// memory holds: its Load fails for want of memory, with no read tried.
void TestRealFilesystems::sparseExportBeyondMemory()
{
    QFETCH(qint64, size);
    QFETCH(bool, behindRead);
    QTemporaryDir folder;
    Mounted tmpfs(folder.path());
    mountTmpfs(tmpfs, "size=1m");
    if (!tmpfs.mounted)
        QSKIP(qPrintable(tmpfs.failure));
    const QString path = folder.filePath(u"export.log"_s);
    writeFile(path, logOf(3));
    QCOMPARE(truncate(QFile::encodeName(path).constData(), size), 0);

    QString outcome = u"loaded"_s;
    try {
        LogDocument doc;
        if (behindRead)
            readExportFile(path, doc, [](const QString &) {});
        else
            (void)readExport(path);
    } catch (const std::bad_alloc &) {
        outcome = u"not enough memory"_s;
    } catch (const std::exception &e) {
        outcome = QString::fromUtf8(e.what());
    }
    QCOMPARE(outcome, u"not enough memory"_s);
}

void TestRealFilesystems::fat_data()
{
    QTest::addColumn<int>("fat");
    QTest::newRow("FAT through FUSE") << int(Fat::Fuse);
    QTest::newRow("FAT in the kernel") << int(Fat::Kernel);
}

void TestRealFilesystems::fat()
{
    QFETCH(int, fat);
    if (geteuid() != 0)
        QSKIP("mounting a disk needs root");
    QTemporaryDir store;
    QTemporaryDir stick;
    const QString image = store.filePath(u"fat.img"_s);
    QFile imageFile(image);
    QVERIFY(imageFile.open(QIODevice::WriteOnly));
    QVERIFY(imageFile.resize(8 * mebibyte));
    imageFile.close();
    const QString made = runFailure(u"mkfs.vfat"_s, {image});
    if (!made.isEmpty())
        QSKIP(qPrintable(u"cannot make a FAT image: "_s + made));
    Mounted mounted(stick.path());
    if (Fat(fat) == Fat::Fuse) {
        if (!QFileInfo::exists(u"/dev/fuse"_s))
            QSKIP("the machine has no /dev/fuse");
        mounted.failure = runFailure(u"fusefat"_s, {u"-o"_s, u"rw+"_s, image, stick.path()});
        mounted.mounted = mounted.failure.isEmpty();
    } else {
        mountImage(mounted, image, u"vfat"_s);
    }
    if (!mounted.mounted)
        QSKIP(qPrintable(u"cannot mount FAT: "_s + mounted.failure));

    // A new file, then the same name replaced, again and again.
    const QString path = stick.filePath(u"VK1ABC.LOG"_s);
    for (const int qsoLines : {1, 200, 3}) {
        QCOMPARE(saveFailure(path, logOf(qsoLines)), QString());
        QCOMPARE(readBytes(path), logOf(qsoLines));
        QCOMPARE(entriesOf(stick.path()), QStringList{u"VK1ABC.LOG"_s});
    }
}

void TestRealFilesystems::appendOnlyFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("an earlier file") << u"VK1ABC"_s;
    QTest::newRow("a new name") << u"VK1XYZ"_s;
}

void TestRealFilesystems::appendOnlyFolder()
{
    QFETCH(QString, name);
    Ext4Disk ext4;
    if (!ext4.unavailable.isEmpty())
        QSKIP(qPrintable(ext4.unavailable));
    const QString folder = ext4.disk.filePath(u"contest"_s);
    QVERIFY(QDir().mkdir(folder));
    writeFile(folder + u"/VK1ABC"_s, logOf(1));
    if (const QString refused = runFailure(u"chattr"_s, {u"+a"_s, folder}); !refused.isEmpty())
        QSKIP(qPrintable(u"cannot make a folder append-only: "_s + refused));

    const QString path = folder + u'/' + name;
    const QString failure = saveFailure(path, logOf(3));
    runFailure(u"chattr"_s, {u"-a"_s, folder});
    QCOMPARE(failure,
             path + u": the folder "_s + folder +
                 u" only takes new files: none in it may be replaced, renamed or removed"_s);
    QCOMPARE(entriesOf(folder), QStringList{u"VK1ABC"_s});
    QCOMPARE(readBytes(folder + u"/VK1ABC"_s), logOf(1));
}

void TestRealFilesystems::writeOnlyFolderReachesTheDisk()
{
    // A journal committed only once a minute: what the disk holds the moment
    // the save returns is what the save itself made it write.
    Ext4Disk ext4(u"commit=60"_s);
    if (!ext4.unavailable.isEmpty())
        QSKIP(qPrintable(ext4.unavailable));
    const QString folder = ext4.disk.filePath(u"contest"_s);
    const QString path = folder + u"/VK1ABC"_s;
    QVERIFY(QDir().mkdir(folder));
    writeFile(path, logOf(1));
    QCOMPARE(chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
    QCOMPARE(chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
    // The saving user may write the folder but not read it.
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0333), 0);
    QCOMPARE(chmod(QFile::encodeName(ext4.disk.path()).constData(), 0755), 0);
    QCOMPARE(runFailure(u"sync"_s, {}), QString());

    QCOMPARE(saveFailureAsNobody(path, logOf(3)), QString());
    // The disk as a power cut would leave it.
    QTemporaryDir copyStore;
    const QString copy = copyStore.filePath(u"copy.img"_s);
    QVERIFY(QFile::copy(ext4.image, copy));
    ext4.mounted.unmount();
    QTemporaryDir afterwards;
    Mounted again(afterwards.path());
    mountImage(again, copy, u"ext4"_s);
    QVERIFY2(again.mounted, qPrintable(again.failure));
    QCOMPARE(entriesOf(afterwards.filePath(u"contest"_s)), QStringList{u"VK1ABC"_s});
    QCOMPARE(readBytes(afterwards.filePath(u"contest/VK1ABC"_s)), logOf(3));
}

void TestRealFilesystems::xfsShutDown_data()
{
    QTest::addColumn<bool>("afterRename"); // shut down just after the rename, or before the save
    QTest::addColumn<QString>("reason");   // %1 stands for the folder
    QTest::newRow("shut down before the save") << false << u"Input/output error"_s;
    QTest::newRow("shut down just after the rename")
        << true
        << u"the new file is in place, but the folder %1 could not be written to the disk: "
           "Input/output error"_s;
}

void TestRealFilesystems::xfsShutDown()
{
    QFETCH(bool, afterRename);
    QFETCH(QString, reason);
    if (geteuid() != 0)
        QSKIP("mounting a disk needs root");
    QTemporaryDir store;
    QTemporaryDir disk;
    const QString image = store.filePath(u"xfs.img"_s);
    // XFS takes no smaller disk than 300 MB; the image is sparse.
    QVERIFY(makeImage(image, 320 * mebibyte));
    if (const QString made = runFailure(u"mkfs.xfs"_s, {u"-q"_s, image}); !made.isEmpty())
        QSKIP(qPrintable(u"cannot make an XFS image (xfsprogs): "_s + made));
    Mounted xfs(disk.path());
    mountImage(xfs, image, u"xfs"_s);
    if (!xfs.mounted)
        QSKIP(qPrintable(u"cannot loop-mount an XFS image: "_s + xfs.failure));
    const QString path = disk.filePath(u"VK1ABC"_s);
    QCOMPARE(saveFailure(path, logOf(1)), QString());
    const auto shutDown = [&] {
        return runFailure(u"xfs_io"_s, {u"-x"_s, u"-c"_s, u"shutdown"_s, disk.path()});
    };

    QString shutDownFailure;
    if (afterRename)
        afterNextRename([&] { shutDownFailure = shutDown(); });
    else
        shutDownFailure = shutDown();
    const QString failure = saveFailure(path, logOf(3));
    afterNextRename(nullptr);
    QCOMPARE(shutDownFailure, QString());
    QCOMPARE(failure, path + u": "_s + reason.replace(u"%1"_s, disk.path()));
    // What the disk kept, as it comes back after the next mount.
    xfs.unmount();
    mountImage(xfs, image, u"xfs"_s);
    QVERIFY2(xfs.mounted, qPrintable(xfs.failure));
    if (!afterRename) {
        QCOMPARE(entriesOf(disk.path()), QStringList{u"VK1ABC"_s});
        QCOMPARE(readBytes(path), logOf(1));
    } else {
        // The name holds one of the two files whole, whichever the disk kept.
        const QByteArray kept = readBytes(path);
        QVERIFY2(kept == logOf(1) || kept == logOf(3), kept.left(200).constData());
    }
}

void TestRealFilesystems::folderSyncFailsOnFuse()
{
#if !defined(FAILING_SYNC_FS)
    QSKIP("built without libfuse3 (libfuse3-dev), so no test file system");
#else
    if (geteuid() != 0 || !QFileInfo::exists(u"/dev/fuse"_s))
        QSKIP("mounting a FUSE file system needs root and /dev/fuse");
    QTemporaryDir source;
    QTemporaryDir folder;
    writeFile(source.filePath(u"VK1ABC"_s), logOf(1));
    QProcess fs;
    fs.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    fs.start(QStringLiteral(FAILING_SYNC_FS), {source.path(), folder.path(), u"-f"_s, u"-s"_s});
    const auto unmount = qScopeGuard([&] {
        fs.terminate();
        if (!fs.waitForFinished(10000)) {
            umount2(QFile::encodeName(folder.path()).constData(), MNT_DETACH);
            fs.kill();
            fs.waitForFinished();
        }
    });
    const QString path = folder.filePath(u"VK1ABC"_s);
    const QDeadlineTimer deadline(10000);
    while (!QFileInfo::exists(path)) {
        if (fs.state() == QProcess::NotRunning || deadline.hasExpired())
            QSKIP(qPrintable(u"could not mount a FUSE file system: "_s +
                             QString::fromLocal8Bit(fs.readAllStandardError()).trimmed()));
        QThread::msleep(10);
    }

    QCOMPARE(saveFailure(path, logOf(3)),
             path + u": the new file is in place, but the folder "_s + folder.path() +
                 u" could not be written to the disk: Input/output error"_s);
    QCOMPARE(readBytes(path), logOf(3));
    QCOMPARE(entriesOf(source.path()), QStringList{u"VK1ABC"_s});
#endif
}

QTEST_GUILESS_MAIN(TestRealFilesystems)
#include "tst_real_filesystems.moc"
