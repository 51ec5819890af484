// Replacing a file whole or not at all, against the real file system: targets
// that are not regular files, symbolic links followed as the kernel follows
// them and the links of shared folders, the permissions, owner and access
// control list of a replaced file and of its temporary file while it is
// written, a second user watching the folder, a folder that takes no new file,
// the longest names, a disk that fails the sync, the close or the write, a
// file size limit, a folder mounted on first use, and the signals that end
// the program arriving during a save. On Windows, the rows that need no POSIX calls.
#include "output_file.h"
#include "test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#ifdef Q_OS_UNIX
#include "as_nobody.h"
#include "failing_calls.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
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
struct stat statOf(const QString &path)
{
    struct stat st
    {
    };
    lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

// The failure's text of a save by the user nobody.
QString failureAsNobody(const QString &path)
{
    return textAsNobody([&path] { return failureOf(path); });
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

// How a child ended, in words a failure can show.
QString endOf(int status)
{
    if (WIFSIGNALED(status))
        return u"ended by signal %1"_s.arg(WTERMSIG(status));
    if (WIFEXITED(status))
        return u"exited with %1"_s.arg(WEXITSTATUS(status));
    return u"status %1"_s.arg(status);
}

// A second real user, made for the tests where it is missing; 0 where none
// can be had.
uid_t stranger()
{
    static const char name[] = "peltro-stranger";
    if (const passwd *user = getpwnam(name))
        return user->pw_uid;
    QProcess::execute(u"useradd"_s, {u"--system"_s, u"--no-create-home"_s, u"--shell"_s,
                                     u"/usr/sbin/nologin"_s, QString::fromLatin1(name)});
    const passwd *user = getpwnam(name);
    return user ? user->pw_uid : 0;
}

// The file in folder that is not name: the temporary file while a save runs.
QString temporaryFileIn(const QString &folder, const QString &name)
{
    QStringList entries = entriesOf(folder);
    entries.removeAll(name);
    return entries.size() == 1 ? folder + u'/' + entries.first() : QString();
}

// A tree of folders ("name/"), files holding their own name and links
// ("name -> text", where @ stands for the tree's own folder), made in order.
void makeTree(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const qsizetype arrow = entry.indexOf(u" -> "_s);
        if (arrow >= 0) {
            const QString text = entry.mid(arrow + 4).replace(u'@', root);
            QCOMPARE(symlink(QFile::encodeName(text).constData(),
                             QFile::encodeName(root + u'/' + entry.left(arrow)).constData()),
                     0);
        } else if (entry.endsWith(u'/')) {
            QVERIFY(QDir(root).mkpath(entry));
        } else {
            QVERIFY(QDir(root).mkpath(QFileInfo(entry).path()));
            writeFile(root + u'/' + entry, entry.toUtf8());
        }
    }
}

// Every file, folder and link under root, with what each file holds and where
// each link points, in one sorted list.
QStringList treeOf(const QString &root)
{
    QStringList tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString name = path.mid(root.size() + 1);
        if (info.isSymLink())
            tree << name + u" -> "_s + QFile::symLinkTarget(path);
        else if (info.isDir())
            tree << name + u'/';
        else
            tree << name + u": "_s + QString::fromUtf8(readBytes(path));
    }
    tree.sort();
    return tree;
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
    void followsLinksAsTheKernel_data();
    void followsLinksAsTheKernel();
    void keepsPermissions_data();
    void keepsPermissions();
    void keepsOwner();
    void asAnotherUser_data();
    void asAnotherUser();
    void failingCalls_data();
    void failingCalls();
    void writeOnlyFolderSyncFails();
    void keepsAccessControlList_data();
    void keepsAccessControlList();
    void sharedFolderLinks_data();
    void sharedFolderLinks();
    void temporaryFileWhileWritten_data();
    void temporaryFileWhileWritten();
    void strangerOpensNoTemporaryFile();
    void endingSignalWaitsForTheSave_data();
    void endingSignalWaitsForTheSave();
    void fileSizeLimitFailsTheSave();
    void walksIntoAFolderMountedOnFirstUse();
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
        // The temporary file's name is no longer than the target's: one letter.
        {"one-letter name at a path of 4 095 bytes", 4095, u"n"_s},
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
        // Folders of up to 200 bytes down to where the name given, or one of up
        // to 255 bytes, ends the path.
        const qsizetype nameBytes = name.isEmpty() ? 0 : QFile::encodeName(name).size();
        qsizetype left = pathBytes - QFile::encodeName(folder).size() - 1;
        while (left > (nameBytes > 0 ? nameBytes : 255)) {
            qsizetype length = nameBytes > 0 ? qMin<qsizetype>(200, left - nameBytes - 1)
                                             : qMin<qsizetype>(200, left - 100);
            // No folder of no bytes at the end.
            if (nameBytes > 0 && left - length - 1 == nameBytes + 1)
                --length;
            QVERIFY(QDir(folder).mkdir(QString(length, u'd')));
            folder += u'/' + QString(length, u'd');
            left -= length + 1;
        }
        if (nameBytes == 0)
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

void TestOutputFile::followsLinksAsTheKernel_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("saveAt");
    QTest::addColumn<QString>("landsIn"); // the file that gets the new log
    const struct Case
    {
        const char *name;
        QStringList tree;
        const char *saveAt;
        const char *landsIn;
    } cases[] = {
        // The link's ".." is taken from the folder it really is in, not from
        // the path as typed.
        {"folder link, then a file link with ..",
         {u"usb/radio/logs/"_s, u"usb/radio/2024/VK1ABC.log"_s, u"home/"_s,
          u"home/logs -> ../usb/radio/logs"_s,
          u"usb/radio/logs/current.log -> ../2024/VK1ABC.log"_s},
         "home/logs/current.log",
         "usb/radio/2024/VK1ABC.log"},
        {"folder link, then a dangling file link with ..",
         {u"usb/radio/logs/"_s, u"usb/radio/2024/"_s, u"home/"_s,
          u"home/logs -> ../usb/radio/logs"_s,
          u"usb/radio/logs/current.log -> ../2024/VK1ABC.log"_s},
         "home/logs/current.log",
         "usb/radio/2024/VK1ABC.log"},
        {"chain of three links, relative, absolute and to a folder",
         {u"a/"_s, u"b/c/"_s, u"b/c/real.log"_s, u"a/one -> two"_s, u"a/two -> @/b/three"_s,
          u"b/three -> c/real.log"_s},
         "a/one",
         "b/c/real.log"},
        {"folder link whose .. climbs out of the link's target",
         {u"x/y/"_s, u"x/VK1ABC.log"_s, u"VK1ABC.log"_s, u"deep -> x/y"_s},
         "deep/../VK1ABC.log",
         "x/VK1ABC.log"},
        {"link to a folder link, then the file",
         {u"r/s/"_s, u"r/s/f.log"_s, u"p -> q"_s, u"q -> r/s"_s},
         "p/f.log",
         "r/s/f.log"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.tree << QString::fromLatin1(c.saveAt)
                              << QString::fromLatin1(c.landsIn);
}

void TestOutputFile::followsLinksAsTheKernel()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, saveAt);
    QFETCH(QString, landsIn);
    QTemporaryDir dir;
    const QString root = canonical(dir);
    makeTree(root, tree);
    QStringList expected = treeOf(root);
    const QString landing = landsIn + u": "_s;
    expected.removeIf([&](const QString &entry) { return entry.startsWith(landing); });
    expected << landing + QString::fromUtf8(newContent);
    expected.sort();

    QCOMPARE(failureOf(root + u'/' + saveAt), QString());
    // Only the file that the kernel opens under the saved name has changed.
    QCOMPARE(treeOf(root), expected);
    QCOMPARE(readBytes(root + u'/' + saveAt), newContent);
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
        // The folder cannot be opened for its sync: its file system is synced
        // instead.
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
        // The replaced file's group, kept out, now counts among the others: they
        // may not read what it could not.
        {"group it may not give the file, kept out where others may read", nobody, 0755, nobody, 0,
         0604, "", "", 0600, nobody, ""},
        {"group it may not give the file, kept out where others may read, with a list", nobody,
         0755, nobody, 0, 0604, "u:daemon:r--,g::---", "", 0640, nobody,
         "user::rw-\nuser:daemon:r--\ngroup::---\nmask::r--\nother::---\n\n"},
        {"group it may not give the file, which may read what others may", nobody, 0755, nobody, 0,
         0644, "", "", 0604, nobody, ""},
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
        {"file system that syncs no folders", FailingCall::FolderSync, EOPNOTSUPP, 1, "", true},
        {"sync of the folder: disk full", FailingCall::FolderSync, ENOSPC, 1,
         "the new file is in place, but the folder %1 could not be written to the disk: "
         "No space left on device",
         true},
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

void TestOutputFile::writeOnlyFolderSyncFails()
{
#ifndef Q_OS_LINUX
    QSKIP("the failing calls find the files they fail through /proc/self/fd");
#endif
    if (geteuid() != 0)
        QSKIP("needs root, to save as another user");
    // A folder the user may write but not read: its file system is synced
    // instead, and a failure of that sync is told as one of the folder's.
    QTemporaryDir dir;
    const QString folder = canonical(dir) + u"/contest"_s;
    const QString path = folder + u"/VK1ABC"_s;
    QVERIFY(QDir().mkdir(folder));
    writeFile(path, oldContent);
    QCOMPARE(chown(QFile::encodeName(path).constData(), nobody, nobody), 0);
    QCOMPARE(chown(QFile::encodeName(folder).constData(), nobody, nobody), 0);
    QCOMPARE(chmod(QFile::encodeName(folder).constData(), 0333), 0);
    QCOMPARE(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);

    failNextCalls(FailingCall::FileSystemSync, QFile::encodeName(folder), EIO);
    const QString failure = failureAsNobody(path);
    stopFailingCalls();
    QCOMPARE(failure, path + u": the new file is in place, but the folder "_s + folder +
                          u" could not be written to the disk: Input/output error"_s);
    QCOMPARE(readBytes(path), newContent);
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
    QTest::addColumn<QString>("link");   // in the shared folder
    QTest::addColumn<QString>("target"); // its text
    QTest::addColumn<QString>("saveAt"); // under the shared folder
    QTest::addColumn<bool>("followed");
    const uid_t saver = geteuid();
    const struct Case
    {
        const char *name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        const char *link;
        const char *target;
        const char *saveAt;
        bool followed;
    } cases[] = {
        {"sticky shared folder, link of another user", 01777, saver, nobody, "VK1ABC",
         "../private/VK1ABC", "VK1ABC", false},
        {"sticky shared folder, link of the saving user", 01777, nobody, saver, "VK1ABC",
         "../private/VK1ABC", "VK1ABC", true},
        {"sticky shared folder, link of the folder's owner", 01777, nobody, nobody, "VK1ABC",
         "../private/VK1ABC", "VK1ABC", true},
        {"shared folder without the sticky bit", 0777, saver, nobody, "VK1ABC", "../private/VK1ABC",
         "VK1ABC", true},
        {"sticky folder that others may not write", 01755, saver, nobody, "VK1ABC",
         "../private/VK1ABC", "VK1ABC", true},
        // A link met on the way counts as much as the last one.
        {"folder link of another user, onto a file in it", 01777, saver, nobody, "evil",
         "../private", "evil/VK1ABC", false},
        {"folder link of another user, onto a new file", 01777, saver, nobody, "evil", "../private",
         "evil/new.log", false},
        {"folder link of the saving user, onto a new file", 01777, nobody, saver, "evil",
         "../private", "evil/new.log", true},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << uint(c.folderMode) << uint(c.folderOwner) << uint(c.linkOwner)
                              << QString::fromLatin1(c.link) << QString::fromLatin1(c.target)
                              << QString::fromLatin1(c.saveAt) << c.followed;
}

void TestOutputFile::sharedFolderLinks()
{
    QFETCH(uint, folderMode);
    QFETCH(uint, folderOwner);
    QFETCH(uint, linkOwner);
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, saveAt);
    QFETCH(bool, followed);
    if (geteuid() != 0)
        QSKIP("giving a link to another user needs root");
    // The saving user's own file, in a folder nobody else may enter, and a link
    // towards it in a folder that others may write.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"private"_s));
    QVERIFY(QDir(dir.path()).mkdir(u"shared"_s));
    const QString privateFolder = dir.filePath(u"private"_s);
    const QString shared = dir.filePath(u"shared"_s);
    writeFile(privateFolder + u"/VK1ABC"_s, oldContent);
    QCOMPARE(chmod(QFile::encodeName(privateFolder).constData(), 0700), 0);
    QCOMPARE(chown(QFile::encodeName(shared).constData(), folderOwner, gid_t(-1)), 0);
    QCOMPARE(chmod(QFile::encodeName(shared).constData(), folderMode), 0);
    const QString linkPath = shared + u'/' + link;
    QVERIFY(QFile::link(target, linkPath));
    QCOMPARE(lchown(QFile::encodeName(linkPath).constData(), linkOwner, gid_t(-1)), 0);
    const QString path = shared + u'/' + saveAt;
    const QString landing = privateFolder + u'/' + saveAt.section(u'/', -1);

    const QString failure = failureOf(path);
    QVERIFY(QFileInfo(linkPath).isSymLink());
    QCOMPARE(entriesOf(shared), QStringList{link});
    const QStringList earlier{u"VK1ABC"_s};
    if (followed) {
        QCOMPARE(failure, QString());
        QCOMPARE(readBytes(landing), newContent);
    } else {
        QCOMPARE(failure,
                 path + u": it is a symbolic link in a shared folder, owned by another user"_s);
        QCOMPARE(readBytes(privateFolder + u"/VK1ABC"_s), oldContent);
        QCOMPARE(entriesOf(privateFolder), earlier);
    }
    QVERIFY(entriesOf(privateFolder).size() <= 2);
}

void TestOutputFile::temporaryFileWhileWritten_data()
{
    QTest::addColumn<uint>("fileMode");
    QTest::addColumn<QString>("fileEntries");   // setfacl -m entries of the replaced file
    QTest::addColumn<QString>("folderEntries"); // setfacl -m default entries of its folder
    QTest::addColumn<QString>("whileWritten");  // the temporary file's mode and list
    const struct Case
    {
        const char *name;
        mode_t fileMode;
        const char *fileEntries;
        const char *folderEntries;
        const char *whileWritten;
    } cases[] = {
        {"no group or other bits, the folder would give some", 0600, "",
         "d:u:nobody:r--,d:g::r--,d:o::r--", "600 user::rw-\ngroup::---\nother::---\n\n"},
        {"the folder's list is not the replaced file's", 0640, "", "d:u:nobody:r--",
         "640 user::rw-\ngroup::r--\nother::---\n\n"},
        {"the replaced file's own list", 0640, "u:daemon:r--", "d:u:nobody:rw-",
         "640 user::rw-\nuser:daemon:r--\ngroup::r--\nmask::r--\nother::---\n\n"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << uint(c.fileMode) << QString::fromLatin1(c.fileEntries)
                              << QString::fromLatin1(c.folderEntries)
                              << QString::fromLatin1(c.whileWritten);
}

void TestOutputFile::temporaryFileWhileWritten()
{
    QFETCH(uint, fileMode);
    QFETCH(QString, fileEntries);
    QFETCH(QString, folderEntries);
    QFETCH(QString, whileWritten);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VK1ABC"_s);
    writeFile(path, oldContent);
    QCOMPARE(chmod(QFile::encodeName(path).constData(), fileMode), 0);
    if (aclOf(path).isEmpty())
        QSKIP("getfacl is missing");
    if ((!fileEntries.isEmpty() && !setAcl(path, fileEntries)) ||
        !setAcl(dir.path(), folderEntries))
        QSKIP("the file system of the temporary folder keeps no access control lists");

    QString seen;
    replaceFile(path, [&](const WriteBytes &write) {
        const QString temporary = temporaryFileIn(dir.path(), u"VK1ABC"_s);
        seen = temporary.isEmpty() ? u"no temporary file"_s
                                   : QString::number(statOf(temporary).st_mode & 07777, 8) + u' ' +
                                         aclOf(temporary);
        write(newContent);
    });
    QCOMPARE(seen, whileWritten);
    QCOMPARE(QString::number(statOf(path).st_mode & 07777, 8) + u' ' + aclOf(path), whileWritten);
}

void TestOutputFile::strangerOpensNoTemporaryFile()
{
    if (geteuid() != 0)
        QSKIP("needs root, to run a loop as a second user");
    const uid_t user = stranger();
    if (user == 0)
        QSKIP("no second user (useradd is missing or failed)");
    QTemporaryDir dir;
    QCOMPARE(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString folder = dir.filePath(u"contest"_s);
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + u"/VK1ABC"_s;
    // The earlier file is closed to the stranger; any new file in the folder
    // would be open to it.
    writeFile(path, oldContent);
    QCOMPARE(chmod(QFile::encodeName(path).constData(), 0640), 0);
    if (!setAcl(folder, u"d:u:%1:r--"_s.arg(user)))
        QSKIP("the file system of the temporary folder keeps no access control lists");

    int ready[2];
    int stop[2];
    int result[2];
    QVERIFY(pipe(ready) == 0 && pipe(stop) == 0 && pipe(result) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        close(ready[0]);
        close(stop[1]);
        close(result[0]);
        // Every file made in the folder, opened the moment it appears and
        // tried until it is gone.
        const int watch = inotify_init1(IN_CLOEXEC);
        if (setgid(user) != 0 || setuid(user) != 0 || watch < 0 ||
            inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE) < 0)
            _exit(2);
        const QByteArray prefix = QFile::encodeName(folder) + '/';
        int opened = 0;
        if (write(ready[1], "r", 1) != 1)
            _exit(3);
        pollfd waits[2] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
        while (poll(waits, 2, -1) > 0 && !(waits[1].revents & (POLLIN | POLLHUP))) {
            alignas(inotify_event) char events[4096];
            const ssize_t length = read(watch, events, sizeof events);
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(events + at);
                const QByteArray name = prefix + event->name;
                for (;;) {
                    const int fd = open(name.constData(), O_RDONLY | O_CLOEXEC);
                    if (fd >= 0) {
                        ++opened;
                        close(fd);
                    }
                    if (fd >= 0 || errno == ENOENT)
                        break;
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        _exit(write(result[1], &opened, sizeof opened) == sizeof opened ? 0 : 4);
    }
    close(ready[1]);
    close(stop[0]);
    close(result[1]);
    char byte = 0;
    QCOMPARE(read(ready[0], &byte, 1), ssize_t(1));
    constexpr int saves = 30;
    QString failures;
    for (int i = 0; i < saves; ++i)
        failures += failureOf(path);
    close(stop[1]);
    int opened = -1;
    const ssize_t got = read(result[0], &opened, sizeof opened);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    close(ready[0]);
    close(result[0]);
    QCOMPARE(endOf(status), u"exited with 0"_s);
    QCOMPARE(got, ssize_t(sizeof opened));
    QCOMPARE(failures, QString());
    QCOMPARE(u"the stranger opened %1 of %2 temporary files"_s.arg(opened).arg(saves),
             u"the stranger opened 0 of %1 temporary files"_s.arg(saves));
    QCOMPARE(readBytes(path), newContent);
    QCOMPARE(statOf(path).st_mode & 07777, mode_t(0640));
}

void TestOutputFile::endingSignalWaitsForTheSave_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("saveFails"); // the save, once signalled, fails and is undone
    QTest::newRow("SIGTERM, the save finishes") << int(SIGTERM) << false;
    QTest::newRow("SIGINT, the save finishes") << int(SIGINT) << false;
    QTest::newRow("SIGHUP, the save finishes") << int(SIGHUP) << false;
    QTest::newRow("SIGTERM, the save fails and is undone") << int(SIGTERM) << true;
}

void TestOutputFile::endingSignalWaitsForTheSave()
{
    QFETCH(int, signal);
    QFETCH(bool, saveFails);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VK1ABC"_s);
    writeFile(path, oldContent);
    int started[2];
    int go[2];
    QVERIFY(pipe(started) == 0 && pipe(go) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The signal ends the child unless something holds it back.
        std::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // A save slowed down half-way, until the parent has sent its signal.
        try {
            replaceFile(path, [&](const WriteBytes &write) {
                write(QByteArrayView(newContent).first(10));
                char byte = 0;
                if (::write(started[1], "s", 1) != 1 || read(go[0], &byte, 1) != 1)
                    _exit(3);
                if (saveFails)
                    throw WriteError("stopped");
                write(QByteArrayView(newContent).sliced(10));
            });
        } catch (const WriteError &) {
        }
        _exit(0);
    }
    close(started[1]);
    close(go[0]);
    char byte = 0;
    QCOMPARE(read(started[0], &byte, 1), ssize_t(1));
    QCOMPARE(kill(child, signal), 0);
    QCOMPARE(write(go[1], "g", 1), ssize_t(1));
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    close(started[0]);
    close(go[1]);
    // Ended by the signal, once the save had finished or been undone.
    QCOMPARE(endOf(status), u"ended by signal %1"_s.arg(signal));
    QCOMPARE(entriesOf(dir.path()), QStringList{u"VK1ABC"_s});
    QCOMPARE(readBytes(path), saveFails ? oldContent : newContent);
}

void TestOutputFile::fileSizeLimitFailsTheSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"VK1ABC"_s);
    writeFile(path, oldContent);
    // In a child, whose SIGXFSZ has the default that ends a process, and
    // whose file size limit the save's second write crosses.
    const QString outcome = textInChild([&path] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{16384, 16384};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return u"no file size limit"_s;
        QString failure;
        try {
            replaceFile(path, [](const WriteBytes &write) {
                const QByteArray piece(10000, 'Q');
                for (int i = 0; i < 20; ++i)
                    write(piece);
            });
        } catch (const WriteError &e) {
            failure = QString::fromUtf8(e.what());
        }
        struct sigaction after
        {
        };
        sigaction(SIGXFSZ, nullptr, &after);
        return u"%1; SIGXFSZ %2"_s.arg(failure,
                                       after.sa_handler == SIG_DFL ? u"as before"_s : u"changed"_s);
    });
    QCOMPARE(outcome, u"%1: File too large; SIGXFSZ as before"_s.arg(path));
    QCOMPARE(entriesOf(dir.path()), QStringList{u"VK1ABC"_s});
    QCOMPARE(readBytes(path), oldContent);
}

// Whether a file system of the type is mounted on the folder, in this
// process's mount namespace.
bool mountedOn(const QString &folder, const QByteArray &type)
{
    QFile mounts(u"/proc/self/mountinfo"_s);
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    // The mount point is the fifth field, the type the first after " - ".
    const QByteArray point = QFile::encodeName(folder);
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() > 4 && fields[4] == point && dash > 0 && dash + 1 < fields.size() &&
            fields[dash + 1] == type)
            return true;
    }
    return false;
}

void TestOutputFile::walksIntoAFolderMountedOnFirstUse()
{
    if (geteuid() != 0)
        QSKIP("needs root, to mount");
    QTemporaryDir dir;
    const QString debug = canonical(dir);
    // debugfs's "tracing" is a folder that the kernel mounts tracefs on when a
    // walk first goes into it, as autofs mounts a network share. The save's
    // walk must go in as the kernel's does and land in tracefs, which takes no
    // new file, rather than in the empty folder beneath it.
    const QString path = debug + u"/tracing/VK1ABC"_s;
    const QString outcome = textInChild([&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return u"no mount namespace"_s;
        if (mount("debugfs", QFile::encodeName(debug).constData(), "debugfs", 0, nullptr) != 0)
            return u"no debugfs"_s;
        const QString failure = failureOf(path);
        const bool mountedBySave = mountedOn(debug + u"/tracing"_s, "tracefs");
        if (!mountedBySave && !QFileInfo::exists(debug + u"/tracing/trace"_s))
            return u"no tracefs"_s;
        return u"%1; tracefs %2"_s.arg(failure, mountedBySave ? u"mounted"_s : u"not mounted"_s);
    });
    if (outcome.startsWith(u"no "_s))
        QSKIP(qPrintable(u"this kernel has %1 here"_s.arg(outcome)));
    QCOMPARE(outcome, u"%1: Permission denied; tracefs mounted"_s.arg(path));
}

#endif

QTEST_GUILESS_MAIN(TestOutputFile)
#include "tst_output_file.moc"
