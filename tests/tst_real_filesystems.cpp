// Replacing a file on file systems that root mounts for the test: an ext4 disk
// whose own backing store runs out of room, so that the sync of a save fails as
// on a thin or failing disk, and FAT, which keeps no Unix permissions or owners.
#include "output_file.h"
#include "test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/mount.h>
#include <sys/statvfs.h>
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

void mountImage(Mounted &m, const QString &image, const QString &type)
{
    m.failure = runFailure(u"mount"_s, {u"-t"_s, type, u"-o"_s, u"loop"_s, image, m.point});
    m.mounted = m.failure.isEmpty();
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

} // namespace

class TestRealFilesystems : public QObject
{
    Q_OBJECT

private slots:
    void syncFailsWhenTheDiskRunsOut();
    void fat_data();
    void fat();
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
    tmpfs.mounted =
        mount("tmpfs", QFile::encodeName(store.path()).constData(), "tmpfs", 0, "size=16m") == 0;
    if (!tmpfs.mounted)
        QSKIP("cannot mount a tmpfs");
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

QTEST_GUILESS_MAIN(TestRealFilesystems)
#include "tst_real_filesystems.moc"
