// Replacing a file whole or not at all, against the real file system: targets
// that are not regular files, symbolic links and the links of shared folders,
// the permissions, owner and access control list of a replaced file, a folder
// that takes no new file, the longest names, and a disk that fails the sync,
// the close or the write. On Windows, the rows that need no POSIX calls.
#include "output_file.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_UNIX
#include "failing_calls.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

const QByteArray oldContent = "an older conversion\n";
const QByteArray newContent = "START-OF-LOG: 3.0\nCALLSIGN: VK1ABC\nEND-OF-LOG:\n";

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

enum class Target { Fifo, LinkToDevice, Device, LinkLoop, Folder };

#ifdef Q_OS_UNIX
// The user that root hands files to and becomes in the tests that need one.
constexpr uid_t nobody = 65534;

struct stat statOf(const QString &path)
{
    struct stat st
    {
    };
    lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The failure's text of a save by the user nobody, made in a child that gives
// up root and hands the text back through a pipe; a text that says so where
// the child itself failed.
QString failureAsNobody(const QString &path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return u"no pipe to the child"_s;
    const pid_t child = fork();
    if (child < 0)
        return u"no child"_s;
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
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return u"the child ended with status %1"_s.arg(status);
    return QString::fromUtf8(failure);
}

// A folder's path with every link in it resolved, as /proc names the files in it.
QString canonical(const QTemporaryDir &dir)
{
    return QFileInfo(dir.path()).canonicalFilePath();
}

// The access control list of a file as getfacl prints it, without its header;
// empty if getfacl cannot tell.
QString aclOf(const QString &path)
{
    QProcess getfacl;
    getfacl.start(u"getfacl"_s, {u"--omit-header"_s, u"--absolute-names"_s, path});
    if (!getfacl.waitForFinished() || getfacl.exitCode() != 0)
        return {};
    return QString::fromUtf8(getfacl.readAllStandardOutput());
}

bool setAcl(const QString &path, const QString &entries)
{
    return QProcess::execute(u"setfacl"_s, {u"-m"_s, entries, path}) == 0;
}
#endif

} // namespace

class TestOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void refusedTargets_data();
    void refusedTargets();
    void longNames_data();
    void longNames();
#ifdef Q_OS_UNIX
    void writesThroughLink();
    void keepsPermissions_data();
    void keepsPermissions();
    void keepsOwner();
    void asAnotherUser_data();
    void asAnotherUser();
    void failingCalls_data();
    void failingCalls();
    void keepsAccessControlList_data();
    void keepsAccessControlList();
    void sharedFolderLinks_data();
    void sharedFolderLinks();
#endif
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
#ifdef Q_OS_UNIX
        {"named pipe", Target::Fifo, "it is not a regular file"},
        {"link to a device", Target::LinkToDevice, "it is not a regular file"},
        {"device node", Target::Device, "it is not a regular file"},
        {"loop of symbolic links", Target::LinkLoop, "it is a loop of symbolic links"},
#endif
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
    switch (Target(target)) {
#ifdef Q_OS_UNIX
    case Target::Fifo:
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        break;
    case Target::LinkToDevice:
        QVERIFY(QFile::link(u"/dev/null"_s, path));
        break;
    case Target::Device:
        if (geteuid() != 0)
            QSKIP("making a device node needs root");
        QCOMPARE(mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
        break;
    case Target::LinkLoop:
        QVERIFY(QFile::link(dir.filePath(u"other"_s), path));
        QVERIFY(QFile::link(path, dir.filePath(u"other"_s)));
        break;
#else
    default:
        break;
#endif
    case Target::Folder:
        QVERIFY(QDir(dir.path()).mkdir(u"VK1ABC"_s));
        break;
    }
    const QStringList before = entriesOf(dir.path());
#ifdef Q_OS_UNIX
    const struct stat was = statOf(path);
#endif

    QCOMPARE(failureOf(path), path + u": "_s + reason);
    QCOMPARE(entriesOf(dir.path()), before);
#ifdef Q_OS_UNIX
    QCOMPARE(statOf(path).st_mode, was.st_mode);
    QCOMPARE(statOf(path).st_ino, was.st_ino);
#endif
}

void TestOutputFile::longNames_data()
{
    QTest::addColumn<int>("pathBytes"); // 0: the name alone decides
    QTest::addColumn<QString>("name");
    const struct Case
    {
        const char *name;
        int pathBytes;
        QString fileName;
    } cases[] = {
        {"name of 255 bytes", 0, QString(255, u'n')},
        {"name of 249 bytes", 0, QString(249, u'n')},
        {"name of 255 bytes in UTF-8", 0, QString(127, u'\u00fc') + u'x'},
        {"name of one letter", 0, u"n"_s},
        // Windows took no longer path than 260 characters without its long form.
        {"path of 300 bytes", 300, {}},
#ifdef Q_OS_UNIX
        {"path of 4 089 bytes", 4089, {}},
        {"path of 4 095 bytes", 4095, {}},
#endif
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.pathBytes << c.fileName;
}

void TestOutputFile::longNames()
{
    QFETCH(int, pathBytes);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QString folder = dir.path();
    if (pathBytes > 0) {
        // Folders of 200 bytes down to where a name of up to 255 bytes ends the path.
        qsizetype left = pathBytes - QFile::encodeName(folder).size() - 1;
        while (left > 255) {
            const qsizetype length = qMin<qsizetype>(200, left - 100);
            QVERIFY(QDir(folder).mkdir(QString(length, u'd')));
            folder += u'/' + QString(length, u'd');
            left -= length + 1;
        }
        name = QString(left, u'n');
    }
    const QString path = folder + u'/' + name;
    if (pathBytes > 0)
        QCOMPARE(QFile::encodeName(path).size(), pathBytes);
    writeFile(path, oldContent);

    QCOMPARE(failureOf(path), QString());
    QCOMPARE(readBytes(path), QByteArray(newContent).replace("\n", newline));
    QCOMPARE(entriesOf(folder), QStringList{name});
}

#ifdef Q_OS_UNIX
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
        QSKIP("only root may replace a file that its owner may not write (asAnotherUser "
              "checks that any other user is refused)");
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

void TestOutputFile::asAnotherUser_data()
{
    QTest::addColumn<uint>("folderOwner");
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<uint>("fileOwner");
    QTest::addColumn<uint>("fileGroup");
    QTest::addColumn<uint>("fileMode");
    QTest::addColumn<QString>("acl");    // setfacl -m entries of the file; empty: none
    QTest::addColumn<QString>("reason"); // empty: saved; %1 stands for the folder
    QTest::addColumn<uint>("modeAfter");
    QTest::addColumn<uint>("groupAfter");
    QTest::addColumn<QString>("aclAfter"); // as getfacl prints it; empty: not checked
    const struct Case
    {
        const char *name;
        uid_t folderOwner;
        mode_t folderMode;
        uid_t fileOwner;
        gid_t fileGroup;
        mode_t fileMode;
        const char *acl;
        const char *reason;
        mode_t modeAfter;
        gid_t groupAfter;
        const char *aclAfter;
    } cases[] = {
        // A file the user may write in a folder the user may not.
        {"folder it may not write", 0, 0755, nobody, nobody, 0644, "",
         "the folder %1 cannot be written: Permission denied", 0644, nobody, ""},
        // The folder cannot be opened to sync it, and the save that is in place
        // by then stands.
        {"folder it may write but not list", nobody, 0300, nobody, nobody, 0644, "", "", 0644,
         nobody, ""},
        // The user may not give the new file to the replaced file's group, which
        // may read it: the new file's own group must not get that access instead.
        {"group it may not give the file", nobody, 0755, nobody, 0, 0640, "", "", 0600, nobody, ""},
        // The same with a list: its named user keeps access, its owning group's
        // entry is not handed to the new group.
        {"group it may not give the file, with a list", nobody, 0755, nobody, 0, 0640,
         "u:daemon:r--", "", 0640, nobody,
         "user::rw-\nuser:daemon:r--\ngroup::---\nmask::r--\nother::---\n\n"},
        // The folder would take the new file, but the file itself may not be
        // written: its owner made it read-only, or it is another user's.
        {"its own file made read-only", nobody, 0755, nobody, nobody, 0444, "", "Permission denied",
         0444, nobody, ""},
        {"another user's file it may not write", nobody, 0755, 0, 0, 0644, "", "Permission denied",
         0644, 0, ""},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << uint(c.folderOwner) << uint(c.folderMode) << uint(c.fileOwner)
                              << uint(c.fileGroup) << uint(c.fileMode) << QString::fromLatin1(c.acl)
                              << QString::fromLatin1(c.reason) << uint(c.modeAfter)
                              << uint(c.groupAfter) << QString::fromLatin1(c.aclAfter);
}

void TestOutputFile::asAnotherUser()
{
    QFETCH(uint, folderOwner);
    QFETCH(uint, folderMode);
    QFETCH(uint, fileOwner);
    QFETCH(uint, fileGroup);
    QFETCH(uint, fileMode);
    QFETCH(QString, acl);
    QFETCH(QString, reason);
    QFETCH(uint, modeAfter);
    QFETCH(uint, groupAfter);
    QFETCH(QString, aclAfter);
    if (geteuid() != 0)
        QSKIP("needs root, to save as another user");
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"contest"_s));
    const QString folder = dir.filePath(u"contest"_s);
    const QString path = folder + u"/VK1ABC"_s;
    writeFile(path, oldContent);
    QCOMPARE(chown(QFile::encodeName(path).constData(), fileOwner, fileGroup), 0);
    QCOMPARE(chmod(QFile::encodeName(path).constData(), fileMode), 0);
    if (!acl.isEmpty() && !setAcl(path, acl))
        QSKIP("the file system of the temporary folder keeps no access control lists");
    QCOMPARE(chown(QFile::encodeName(folder).constData(), folderOwner, folderOwner), 0);
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), folderMode), 0);
    QCOMPARE(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

    const QString failure = failureAsNobody(path);
    QCOMPARE(failure,
             reason.isEmpty() ? QString() : path + u": "_s + reason.replace(u"%1"_s, folder));
    QCOMPARE(readBytes(path), reason.isEmpty() ? newContent : oldContent);
    QCOMPARE(entriesOf(folder), QStringList{u"VK1ABC"_s});
    QCOMPARE(statOf(path).st_uid, uid_t(fileOwner));
    QCOMPARE(statOf(path).st_gid, gid_t(groupAfter));
    QCOMPARE(uint(statOf(path).st_mode & 07777), modeAfter);
    if (!aclAfter.isEmpty())
        QCOMPARE(aclOf(path), aclAfter);
}

void TestOutputFile::failingCalls_data()
{
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("reason"); // empty: saved; %1 stands for the folder
    QTest::addColumn<bool>("replaced");  // whether the new content ends up at the path
    const struct Case
    {
        const char *name;
        FailingCall call;
        int error;
        int times;
        const char *reason;
        bool replaced;
    } cases[] = {
        {"sync of the file: I/O error", FailingCall::FileSync, EIO, 1, "Input/output error", false},
        {"sync of the file: disk full", FailingCall::FileSync, ENOSPC, 1, "No space left on device",
         false},
        {"sync of the file: quota", FailingCall::FileSync, EDQUOT, 1, "Disk quota exceeded", false},
        {"close: I/O error", FailingCall::Close, EIO, 1, "Input/output error", false},
        // The stale errno of an earlier call is "Permission denied".
        {"write takes nothing once", FailingCall::Write, EACCES, 1, "", true},
        {"write takes nothing twice", FailingCall::Write, EACCES, 2,
         "the file system took no more bytes of the file", false},
        {"sync of the folder: I/O error", FailingCall::FolderSync, EIO, 1,
         "the new file is in place, but the folder %1 could not be written to the disk: "
         "Input/output error",
         true},
        {"folder that cannot be synced", FailingCall::FolderSync, EINVAL, 1, "", true},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << int(c.call) << c.error << c.times << QString::fromLatin1(c.reason)
                              << c.replaced;
}

void TestOutputFile::failingCalls()
{
    QFETCH(int, call);
    QFETCH(int, error);
    QFETCH(int, times);
    QFETCH(QString, reason);
    QFETCH(bool, replaced);
#ifndef Q_OS_LINUX
    QSKIP("the failing calls find the files they fail through /proc/self/fd");
#endif
    QTemporaryDir dir;
    const QString folder = canonical(dir);
    const QString path = folder + u"/VK1ABC"_s;
    writeFile(path, oldContent);

    failNextCalls(FailingCall(call), QFile::encodeName(folder), error, times);
    const QString failure = failureOf(path);
    QCOMPARE(stopFailingCalls(), 0);
    QCOMPARE(failure,
             reason.isEmpty() ? QString() : path + u": "_s + reason.replace(u"%1"_s, folder));
    QCOMPARE(readBytes(path), replaced ? newContent : oldContent);
    QCOMPARE(entriesOf(folder), QStringList{u"VK1ABC"_s});
}

void TestOutputFile::keepsAccessControlList_data()
{
    QTest::addColumn<QString>("fileEntries");   // setfacl -m entries of the replaced file
    QTest::addColumn<QString>("folderEntries"); // default entries of its folder
    QTest::addColumn<uint>("mode");             // before the list is set
    const struct Case
    {
        const char *name;
        const char *fileEntries;
        const char *folderEntries;
        mode_t mode;
    } cases[] = {
        {"a named user may write, the group nothing", "u:nobody:rw-,g::---,m::rw-", "", 0600},
        {"a named group may read", "g:nogroup:r--,m::r--", "", 0640},
        // The folder would give any new file a list the replaced file never had.
        {"no list, the folder hands one down", "", "u:nobody:rw-", 0640},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.fileEntries)
                              << QString::fromLatin1(c.folderEntries) << uint(c.mode);
}

void TestOutputFile::keepsAccessControlList()
{
    QFETCH(QString, fileEntries);
    QFETCH(QString, folderEntries);
    QFETCH(uint, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VK1ABC"_s);
    writeFile(path, oldContent);
    QCOMPARE(chmod(QFile::encodeName(path).constData(), mode), 0);
    if (aclOf(path).isEmpty())
        QSKIP("getfacl is missing");
    if (!fileEntries.isEmpty() && !setAcl(path, fileEntries))
        QSKIP("the file system of the temporary folder keeps no access control lists");
    if (!folderEntries.isEmpty() && !setAcl(dir.path(), u"d:"_s + folderEntries))
        QSKIP("the file system of the temporary folder keeps no access control lists");
    const QString before = aclOf(path);
    // The group's mode bits now show the list's mask.
    const mode_t modeBefore = statOf(path).st_mode & 07777;

    replaceWithNew(path);
    QCOMPARE(readBytes(path), newContent);
    QCOMPARE(aclOf(path), before);
    QCOMPARE(statOf(path).st_mode & 07777, modeBefore);
}

void TestOutputFile::sharedFolderLinks_data()
{
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<uint>("folderOwner");
    QTest::addColumn<uint>("linkOwner");
    QTest::addColumn<bool>("followed");
    const uid_t saver = geteuid();
    const struct Case
    {
        const char *name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"sticky shared folder, link of another user", 01777, saver, nobody, false},
        {"sticky shared folder, link of the saving user", 01777, nobody, saver, true},
        {"sticky shared folder, link of the folder's owner", 01777, nobody, nobody, true},
        {"shared folder without the sticky bit", 0777, saver, nobody, true},
        {"sticky folder that others may not write", 01755, saver, nobody, true},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << uint(c.folderMode) << uint(c.folderOwner) << uint(c.linkOwner)
                              << c.followed;
}

void TestOutputFile::sharedFolderLinks()
{
    QFETCH(uint, folderMode);
    QFETCH(uint, folderOwner);
    QFETCH(uint, linkOwner);
    QFETCH(bool, followed);
    if (geteuid() != 0)
        QSKIP("giving a link to another user needs root");
    // The saving user's own file, in a folder nobody else may enter, and a link
    // to it in a folder that others may write.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"private"_s));
    QVERIFY(QDir(dir.path()).mkdir(u"shared"_s));
    const QString real = dir.filePath(u"private/VK1ABC"_s);
    const QString shared = dir.filePath(u"shared"_s);
    const QString link = shared + u"/VK1ABC"_s;
    writeFile(real, oldContent);
    QCOMPARE(chmod(QFile::encodeName(dir.filePath(u"private"_s)).constData(), 0700), 0);
    QCOMPARE(chown(QFile::encodeName(shared).constData(), folderOwner, gid_t(-1)), 0);
    QCOMPARE(chmod(QFile::encodeName(shared).constData(), folderMode), 0);
    QVERIFY(QFile::link(real, link));
    QCOMPARE(lchown(QFile::encodeName(link).constData(), linkOwner, gid_t(-1)), 0);

    const QString failure = failureOf(link);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(entriesOf(shared), QStringList{u"VK1ABC"_s});
    if (followed) {
        QCOMPARE(failure, QString());
        QCOMPARE(readBytes(real), newContent);
    } else {
        QCOMPARE(failure,
                 link + u": it is a symbolic link in a shared folder, owned by another user"_s);
        QCOMPARE(readBytes(real), oldContent);
    }
    QCOMPARE(entriesOf(dir.filePath(u"private"_s)), QStringList{u"VK1ABC"_s});
}

#endif

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_output_file.moc"
