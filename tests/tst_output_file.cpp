// Replacing a file whole or not at all, against the real file system: targets
// that are not regular files, symbolic links, the permissions and owner of a
// replaced file, and a folder that takes no new file.
#include "output_file.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray oldContent = "an older conversion\n";
const QByteArray newContent = "START-OF-LOG: 3.0\nCALLSIGN: VK1ABC\nEND-OF-LOG:\n";

// The user that root hands files to and becomes in the tests that need one.
constexpr uid_t nobody = 65534;

void replaceWithNew(const QString &path)
{
    replaceFile(path, [](const WriteBytes &write) { write(newContent); });
}

QString failureOf(const QString &path)
{
    try {
        replaceWithNew(path);
    } catch (const WriteError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

struct stat statOf(const QString &path)
{
    struct stat st
    {
    };
    lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

enum class Target { Fifo, LinkToDevice, Device, LinkLoop, Folder };

} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void refusedTargets_data();
    void refusedTargets();
    void writesThroughLink();
    void keepsPermissions_data();
    void keepsPermissions();
    void keepsOwner();
    void unwritableFolder();
};

void TestOutputFile::refusedTargets_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("reason");
    const struct Case
    {
        const char *name;
        Target target;
        const char *reason;
    } cases[] = {
        {"named pipe", Target::Fifo, "it is not a regular file"},
        {"link to a device", Target::LinkToDevice, "it is not a regular file"},
        {"device node", Target::Device, "it is not a regular file"},
        {"loop of symbolic links", Target::LinkLoop, "it is a loop of symbolic links"},
        {"folder", Target::Folder, "it is a folder"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << int(c.target) << QString::fromLatin1(c.reason);
}

void TestOutputFile::refusedTargets()
{
    QFETCH(int, target);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VK1ABC"_s);
    const QByteArray native = QFile::encodeName(path);
    switch (Target(target)) {
    case Target::Fifo:
        QCOMPARE(mkfifo(native.constData(), 0644), 0);
        break;
    case Target::LinkToDevice:
        QVERIFY(QFile::link(u"/dev/null"_s, path));
        break;
    case Target::Device:
        if (geteuid() != 0)
            QSKIP("making a device node needs root");
        QCOMPARE(mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        break;
    case Target::LinkLoop:
        QVERIFY(QFile::link(dir.filePath(u"other"_s), path));
        QVERIFY(QFile::link(path, dir.filePath(u"other"_s)));
        break;
    case Target::Folder:
        QVERIFY(QDir(dir.path()).mkdir(u"VK1ABC"_s));
        break;
    }
    const QStringList before = entriesOf(dir.path());
    const struct stat was = statOf(path);

    QCOMPARE(failureOf(path), path + u": "_s + reason);
    QCOMPARE(entriesOf(dir.path()), before);
    QCOMPARE(statOf(path).st_mode, was.st_mode);
    QCOMPARE(statOf(path).st_ino, was.st_ino);
}

void TestOutputFile::writesThroughLink()
{
    QTemporaryDir dir;
    const QString real = dir.filePath(u"real"_s);
    const QString link = dir.filePath(u"VK1ABC"_s);
    writeFile(real, oldContent);
    QVERIFY(QFile::link(real, link));

    replaceWithNew(link);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QCOMPARE(readBytes(real), newContent);
    QCOMPARE(entriesOf(dir.path()), (QStringList{u"real"_s, u"VK1ABC"_s}));
}

void TestOutputFile::keepsPermissions_data()
{
    QTest::addColumn<uint>("mode");
    const struct Case
    {
        const char *name;
        mode_t mode;
    } cases[] = {
        {"read-only for all", 0444}, {"read-only for the owner", 0400}, {"group may read", 0640},
        {"executable", 0755},        {"group may write", 0664},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << uint(c.mode);
}

void TestOutputFile::keepsPermissions()
{
    QFETCH(uint, mode);
    if (geteuid() != 0 && !(mode & S_IWUSR))
        QSKIP("only root may replace a file that its owner may not write");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VK1ABC"_s);
    writeFile(path, oldContent);
    QCOMPARE(chmod(QFile::encodeName(path).constData(), mode), 0);

    replaceWithNew(path);
    QCOMPARE(readBytes(path), newContent);
    QCOMPARE(uint(statOf(path).st_mode & 07777), mode);
}

void TestOutputFile::keepsOwner()
{
    if (geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VK1ABC"_s);
    writeFile(path, oldContent);
    QCOMPARE(chown(QFile::encodeName(path).constData(), nobody, nobody), 0);

    replaceWithNew(path);
    QCOMPARE(readBytes(path), newContent);
    QCOMPARE(statOf(path).st_uid, nobody);
    QCOMPARE(statOf(path).st_gid, gid_t(nobody));
}

void TestOutputFile::unwritableFolder()
{
    if (geteuid() != 0)
        QSKIP("needs root, to make a file that another user may write in a folder they may not");
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"contest"_s));
    const QString folder = dir.filePath(u"contest"_s);
    const QString path = folder + u"/VK1ABC"_s;
    writeFile(path, oldContent);
    QCOMPARE(chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
    QCOMPARE(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

    // The operator here is another user, in a child that gives up root; it
    // hands the failure's text back through a pipe.
    int fds[2];
    QCOMPARE(pipe(fds), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        close(fds[0]);
        if (setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(2);
        const QByteArray failure = failureOf(path).toUtf8();
        _exit(write(fds[1], failure.constData(), failure.size()) == failure.size() ? 0 : 3);
    }
    close(fds[1]);
    QByteArray failure;
    char chunk[512];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        failure.append(chunk, n);
    close(fds[0]);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    QCOMPARE(QString::fromUtf8(failure),
             path + u": the folder "_s + folder + u" cannot be written: Permission denied"_s);
    QCOMPARE(readBytes(path), oldContent);
    QCOMPARE(entriesOf(folder), QStringList{u"VK1ABC"_s});
}

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_output_file.moc"
