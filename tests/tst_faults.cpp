// Bad exports and failing saves as an operator meets them through the window:
// every row checks the status line, the message list, the saved flag, the
// output folder and the file that stood there before. Then a soak of many
// Load and Save cycles in one window.
#include "failing_export.h"
#include "window_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

// AddressSanitizer holds freed memory back on purpose; growth means nothing there.
#if defined(__SANITIZE_ADDRESS__)
#define MEMORY_IS_MEASURABLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_IS_MEASURABLE 0
#endif
#endif
#if !defined(MEMORY_IS_MEASURABLE) && defined(Q_OS_LINUX)
#define MEMORY_IS_MEASURABLE 1
#elif !defined(MEMORY_IS_MEASURABLE)
#define MEMORY_IS_MEASURABLE 0
#endif

namespace {

const QByteArray oldContent = "an older conversion\n";
// Multi-op, so that the sample export's band category needs no band.
const FormValues multiOp =
    with(sampleForm, &FormValues::operatorCategory, QStringLiteral("MULTI-OP"));

// Failing*: the bytes served by a file system that fails reads past the first
// MiB, or whose file gives fewer bytes than its size.
enum class Content { Bytes, Missing, Folder, Fifo, Device, FailingRead, FailingSize };

#ifdef Q_OS_UNIX
// Lowers the file size limit of this process for one scope, so that a save
// stops part-way as on a full disk, for root too.
struct FileSizeLimit
{
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};
#endif

// An export of the usual header with n QSO lines; its conversion is about
// 500 bytes and 75 bytes a QSO line.
QByteArray exportWithQsos(int n)
{
    // The sample export's header, without its QSO and end lines.
    return exportWithQsoLines(sampleExport.chopped(19), n);
}

#ifdef Q_OS_UNIX
// A small disk of its own, as full as a test makes it.
struct SmallDisk
{
    explicit SmallDisk(int kibibytes)
    {
        const QByteArray options = "size=" + QByteArray::number(kibibytes) + 'k';
        mounted = mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0,
                        options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            umount(QFile::encodeName(dir.path()).constData());
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    qint64 freeBytes() const
    {
        struct statvfs st
        {
        };
        statvfs(QFile::encodeName(dir.path()).constData(), &st);
        return qint64(st.f_bavail) * qint64(st.f_frsize);
    }

    QTemporaryDir dir;
    bool mounted = false;
};
#endif

#if MEMORY_IS_MEASURABLE
qint64 residentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}
#endif

} // namespace

class TestFaults : public QObject
{
    Q_OBJECT

private slots:
    void badExport_data();
    void badExport();
    void failingLoadStaysInside();
    void outOfMemoryWhileLoading_data();
    void outOfMemoryWhileLoading();
    void failingSave_data();
    void failingSave();
    void fullDisk_data();
    void fullDisk();
    void soak();
};

void TestFaults::badExport_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("loadStatus");
    QTest::addColumn<QStringList>("loadMessages"); // %1 stands for the path
    QTest::addColumn<QString>("saveStatus");       // empty: the save succeeds

    const QString failed = u"FILE LOADING FAILED"_s;
    const QString loaded = u"FILE LOADED"_s;
    const QString noInput = u"please select an input file"_s;
    const QString noAddress = u"SAVE FAILED: the export has no ADDRESS line, it needs 3"_s;
    const auto read = [](int lines, int qso) {
        return QStringList{u"Read %1 lines from %2"_s.arg(lines).arg(u"%1"_s),
                           u"Read %1 QSO lines."_s.arg(qso)};
    };
    const auto bytes = int(Content::Bytes);

    QTest::newRow("missing file") << int(Content::Missing) << QByteArray() << failed
                                  << QStringList() << noInput;
    QTest::newRow("a folder") << int(Content::Folder) << QByteArray() << failed << QStringList()
                              << noInput;
    QTest::newRow("a named pipe with no writer")
        << int(Content::Fifo) << QByteArray() << failed << QStringList() << noInput;
    QTest::newRow("a device without end")
        << int(Content::Device) << QByteArray() << failed << QStringList() << noInput;
    QTest::newRow("not valid in the system encoding")
        << bytes << QByteArray("START-OF-LOG: 3.0\nNAME: M\xfcller\n") << failed << QStringList()
        << noInput;
    QTest::newRow("cut off inside a multi-byte character")
        << bytes << QByteArray("START-OF-LOG: 3.0\nNAME: \xe2\x82") << failed << QStringList()
        << noInput;
    QTest::newRow("binary file") << bytes
                                 << QByteArray(
                                        "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0\xff\xd8\xff", 24)
                                 << failed << QStringList() << noInput;
    QTest::newRow("header line without a colon")
        << bytes << QByteArray("START-OF-LOG: 3.0\nCALLSIGN VK1ABC\nQSO: 1\n") << failed
        << QStringList{read(3, 0).first()} << noInput;
    QTest::newRow("NUL bytes") << bytes
                               << QByteArray(sampleExport)
                                      .replace("VK1ABC", QByteArray("VK1\0ABC", 7))
                                      .replace("QSO: 1", QByteArray("QSO: 1\0\0", 8))
                               << loaded << read(9, 1) << QString();
    QTest::newRow("byte-order mark")
        << bytes << ("\xef\xbb\xbf" + sampleExport) << loaded << read(9, 0) << noAddress;
    QTest::newRow("a million empty lines")
        << bytes << (sampleExport.chopped(12) + QByteArray(1000000, '\n') + "END-OF-LOG:\n")
        << loaded << read(1000009, 1000001) << QString();
    QTest::newRow("a read error past the first MiB")
        << int(Content::FailingRead) << exportWithQsos(60000) << failed << QStringList() << noInput;
    QTest::newRow("fewer bytes than the file's size")
        << int(Content::FailingSize) << exportWithQsos(60000) << failed << QStringList() << noInput;
    QTest::newRow("a single line of 50 MB")
        << bytes << ("START-OF-LOG: " + QByteArray(50 * 1024 * 1024, 'x') + '\n') << loaded
        << read(1, 0) << noAddress;
}

void TestFaults::badExport()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, content);
    QFETCH(QString, loadStatus);
    QFETCH(QStringList, loadMessages);
    QFETCH(QString, saveStatus);
    // A row that fails before any line is read is one of bytes that do not decode.
    if (loadStatus == u"FILE LOADING FAILED" && loadMessages.isEmpty() && !content.isNull() &&
        !systemEncodingIsUtf8() && codePageToUtf8(content))
        QSKIP("these bytes are text in the system code page (its undefined bytes: tst_code_page)");
    WindowFixture f;
    f.fillForm(multiOp);
    QTemporaryDir outDir;
    const QString out = outDir.filePath(u"VK1ABC"_s);
    writeFile(out, oldContent);

    // An earlier conversion first, so the row shows what a bad export changes.
    f.load(f.exportFile(sampleExport, u"earlier.txt"_s));
    f.save(outDir.filePath(u"earlier"_s));
    QVERIFY(f.w.run.saved);
    const QStringList before = f.messages();

    QString in = f.dir.filePath(u"export.txt"_s);
    std::optional<FailingExport> failing;
    if (kind == int(Content::FailingRead) || kind == int(Content::FailingSize)) {
        failing.emplace(content, kind == int(Content::FailingRead) ? u"eio"_s : u"shrunk"_s);
        if (!failing->unavailable.isEmpty())
            QSKIP(qPrintable(failing->unavailable));
        in = failing->path;
    } else if (kind == int(Content::Bytes))
        writeFile(in, content);
    else if (kind == int(Content::Folder))
        QVERIFY(QDir(f.dir.path()).mkdir(u"export.txt"_s));
#ifdef Q_OS_UNIX
    else if (kind == int(Content::Fifo))
        QCOMPARE(mkfifo(QFile::encodeName(in).constData(), 0644), 0);
    else if (kind == int(Content::Device))
        QVERIFY(QFile::link(u"/dev/zero"_s, in));
#else
    else if (kind != int(Content::Missing))
        QSKIP("a named pipe and a device file are made with POSIX calls");
#endif
    QElapsedTimer timer;
    timer.start();
    f.load(in);
    QCOMPARE(f.status(), loadStatus);
    if (kind == int(Content::Fifo) || kind == int(Content::Device))
        QVERIFY2(timer.elapsed() < 1000, qPrintable(u"took %1 ms"_s.arg(timer.elapsed())));
    QStringList expected = before;
    for (const QString &m : std::as_const(loadMessages))
        expected << (m.contains(u"%1") ? m.arg(in) : m);
    QCOMPARE(f.messages(), expected);
    QCOMPARE(f.w.run.saved, loadStatus == u"FILE LOADING FAILED");

    f.save(out);
    if (saveStatus.isEmpty()) {
        QCOMPARE(f.status(), loadStatus);
        QVERIFY(f.w.run.saved);
        QCOMPARE(f.messages().last(), u"DATA SAVED TO: "_s + out);
        const QByteArray written = readBytes(out);
        QVERIFY(written.startsWith(QByteArray("START-OF-LOG: 3.0") + newline));
        QVERIFY(written.endsWith(QByteArray("END-OF-LOG:") + newline));
    } else {
        QCOMPARE(f.status(), saveStatus);
        QCOMPARE(f.w.run.saved, loadStatus == u"FILE LOADING FAILED");
        QCOMPARE(f.messages().filter(u"DATA SAVED TO: "_s + out), QStringList());
        QCOMPARE(readBytes(out), oldContent);
    }
    QCOMPARE(entriesOf(outDir.path()), (QStringList{u"earlier"_s, u"VK1ABC"_s}));
}

void TestFaults::failingLoadStaysInside()
{
    // A failure that is no read error at all, not even a standard exception.
    WindowFixture f;
    f.load(f.exportFile(sampleExport));
    f.w.askOpenFile = [](QWidget *, const QString &, const QString &, const QString &) -> QString {
        throw 42;
    };
    QTest::mouseClick(f.w.loadButton, Qt::LeftButton);
    QCOMPARE(f.status(), u"FILE LOADING FAILED"_s);
    QVERIFY(!f.w.run.loadedFile);
    f.save(f.dir.filePath(u"VK1ABC"_s));
    QCOMPARE(f.status(), u"please select an input file"_s);
}

void TestFaults::outOfMemoryWhileLoading_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("roomMiB"); // address space beyond what the process has mapped
    // About a third of the export's size beyond what is mapped: no room for a copy.
    QTest::newRow("a million QSO lines, room for a third of them") << exportWithQsos(1000000) << 24;
    // Each tag new, as no export has them: the header table alone would need
    // more than the room, and Qt 6.4 ends the process when it cannot grow it.
    QByteArray tags = "START-OF-LOG: 3.0\n";
    for (int i = 0; tags.size() < 100 * 1000 * 1000; ++i)
        tags += "TAG" + QByteArray::number(i) + ": x\n";
    QTest::newRow("100 MB of different header tags, room for 900 MB") << tags + "QSO: 1\n" << 900;
}

void TestFaults::outOfMemoryWhileLoading()
{
#ifndef Q_OS_UNIX
    QSKIP("the memory limit is set in a child made with POSIX fork");
#elif !MEMORY_IS_MEASURABLE
    QSKIP("an address space limit means nothing under AddressSanitizer");
#else
    QFETCH(QByteArray, content);
    QFETCH(int, roomMiB);
    // A huge export read with little memory to spare, as on an old laptop. The
    // limit is set in a child, so that the test run itself keeps its memory.
    WindowFixture f;
    f.fillForm(multiOp);
    const QString huge = f.exportFile(content, u"huge.txt"_s);
    content.clear();
    const QString small = f.exportFile(sampleExport);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        QFile statm(u"/proc/self/statm"_s);
        if (!statm.open(QIODevice::ReadOnly))
            _exit(2);
        const qint64 mapped = statm.readAll().split(' ').value(0).toLongLong() * 4096;
        const auto limit = rlim_t(mapped + qint64(roomMiB) * 1024 * 1024);
        const rlimit tight{limit, limit};
        if (setrlimit(RLIMIT_AS, &tight) != 0)
            _exit(3);
        f.load(huge);
        if (f.status() != u"FILE LOADING FAILED" || f.w.run.loadedFile)
            _exit(4);
        // The window goes on: a small export loads and saves.
        f.load(small);
        f.save(f.dir.filePath(u"VK1ABC"_s));
        _exit(f.status() == u"FILE LOADED" && f.w.run.saved ? 0 : 5);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status),
             qPrintable(u"the child ended by signal %1"_s.arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

void TestFaults::failingSave_data()
{
    QTest::addColumn<QString>("target"); // relative to the output folder
    QTest::addColumn<int>("qsoLines");
    QTest::addColumn<int>("sizeLimit");  // bytes; 0 for none
    QTest::addColumn<QString>("reason"); // empty: the reason is not checked
    const struct Case
    {
        const char *name;
        const char *target;
        int qsoLines;
        int sizeLimit;
        const char *reason;
    } cases[] = {
        {"folder that does not exist", "missing/VK1ABC", 50, 0, ""},
        {"parent is a file", "VK1ABC/log", 50, 0, ""},
        // Outputs that fit in a file buffer and ones that do not, each stopped half-way.
        {"1 KB output, size limit hit part-way", "VK1ABC", 8, 512, "File too large"},
        {"4 KB output, size limit hit part-way", "VK1ABC", 48, 2048, "File too large"},
        {"60 KB output, size limit hit part-way", "VK1ABC", 800, 30000, "File too large"},
        {"250 KB output, size limit hit part-way", "VK1ABC", 3400, 125000, "File too large"},
        {"4 MB output, size limit hit part-way", "VK1ABC", 50000, 65536, "File too large"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << QString::fromLatin1(c.target) << c.qsoLines << c.sizeLimit
                              << QString::fromLatin1(c.reason);
}

void TestFaults::failingSave()
{
    QFETCH(QString, target);
    QFETCH(int, qsoLines);
    QFETCH(int, sizeLimit);
    QFETCH(QString, reason);
    WindowFixture f;
    f.fillForm(multiOp);
    QTemporaryDir outDir;
    writeFile(outDir.filePath(u"VK1ABC"_s), oldContent);
    QVERIFY(QDir(outDir.path()).mkdir(u"folder"_s));
    f.load(f.exportFile(exportWithQsos(qsoLines)));
    const QStringList loaded = f.messages();
    const QString path = outDir.filePath(target);

    {
#ifdef Q_OS_UNIX
        std::optional<FileSizeLimit> limit;
        if (sizeLimit > 0)
            limit.emplace(rlim_t(sizeLimit));
#else
        if (sizeLimit > 0)
            QSKIP("a save stopped part-way is made with a POSIX file size limit");
#endif
        f.save(path);
    }
    const QString failed = u"SAVE FAILED: "_s + path + u": "_s;
    QVERIFY2(f.status().startsWith(failed), qPrintable(f.status()));
    if (!reason.isEmpty())
        QCOMPARE(f.status(), failed + reason);
    QVERIFY(!f.w.run.saved);
    QCOMPARE(f.messages().size(), loaded.size() + 9);
    QCOMPARE(f.messages().last(), f.status());
    QCOMPARE(entriesOf(outDir.path()), (QStringList{u"folder"_s, u"VK1ABC"_s}));
    QCOMPARE(entriesOf(outDir.filePath(u"folder"_s)), QStringList());
    QCOMPARE(readBytes(outDir.filePath(u"VK1ABC"_s)), oldContent);

    // Tried again without a new Load, onto the old file: replaced whole, and the
    // status line no longer speaks of a failure.
    const QString retry = outDir.filePath(u"VK1ABC"_s);
    f.save(retry);
    QVERIFY(f.w.run.saved);
    QCOMPARE(f.status(), u"FILE LOADED"_s);
    QCOMPARE(f.messages().last(), u"DATA SAVED TO: "_s + retry);
    const QByteArray written = readBytes(retry);
    // Start, created-by and end lines; CALLSIGN, the eight form tags, CATEGORY-BAND
    // and the five address tags; every QSO line.
    QCOMPARE(written.count('\n'), 3 + 15 + qsoLines);
    QVERIFY(written.endsWith(QByteArray("END-OF-LOG:") + newline));
}

void TestFaults::fullDisk_data()
{
    QTest::addColumn<int>("qsoLines");
    QTest::addColumn<int>("freeKiB");
    QTest::addColumn<bool>("saved");
    // The tmpfs counts whole pages of 4 KiB, and the new file needs all of its
    // pages beside the earlier file until it replaces it: the 1 KB and 4 KB
    // outputs take one page, the 60 KB one 15 and the 250 KB one 61.
    const struct Case
    {
        const char *name;
        int qsoLines;
        int freeKiB;
        bool saved;
    } cases[] = {
        {"1 KB output, 1 KiB free", 8, 1, false},
        {"1 KB output, 4 KiB free", 8, 4, true},
        {"1 KB output, 16 KiB free", 8, 16, true},
        {"1 KB output, 64 KiB free", 8, 64, true},
        {"1 KB output, 128 KiB free", 8, 128, true},
        {"4 KB output, 1 KiB free", 48, 1, false},
        {"4 KB output, 4 KiB free", 48, 4, true},
        {"4 KB output, 16 KiB free", 48, 16, true},
        {"4 KB output, 64 KiB free", 48, 64, true},
        {"4 KB output, 128 KiB free", 48, 128, true},
        {"60 KB output, 1 KiB free", 800, 1, false},
        {"60 KB output, 4 KiB free", 800, 4, false},
        {"60 KB output, 16 KiB free", 800, 16, false},
        {"60 KB output, 56 KiB free", 800, 56, false},
        {"60 KB output, 60 KiB free", 800, 60, true},
        {"60 KB output, 64 KiB free", 800, 64, true},
        {"60 KB output, 128 KiB free", 800, 128, true},
        {"250 KB output, 1 KiB free", 3400, 1, false},
        {"250 KB output, 4 KiB free", 3400, 4, false},
        {"250 KB output, 16 KiB free", 3400, 16, false},
        {"250 KB output, 64 KiB free", 3400, 64, false},
        {"250 KB output, 128 KiB free", 3400, 128, false},
        {"250 KB output, 244 KiB free", 3400, 244, true},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.qsoLines << c.freeKiB << c.saved;
}

void TestFaults::fullDisk()
{
#ifndef Q_OS_UNIX
    QSKIP("a small disk is a tmpfs mounted with POSIX calls");
#else
    QFETCH(int, qsoLines);
    QFETCH(int, freeKiB);
    QFETCH(bool, saved);
    if (geteuid() != 0)
        QSKIP("mounting a small disk needs root");
    if (sysconf(_SC_PAGESIZE) != 4096)
        QSKIP("the rows count the tmpfs's room in pages of 4 KiB");
    WindowFixture f;
    f.fillForm(multiOp);
    const QString in = f.exportFile(exportWithQsos(qsoLines));
    // The whole conversion, as saved where there is room.
    f.load(in);
    f.save(f.dir.filePath(u"whole"_s));
    const QByteArray whole = readBytes(f.dir.filePath(u"whole"_s));
    QVERIFY(f.w.run.saved);

    SmallDisk disk(1024);
    QVERIFY2(disk.mounted, "could not mount a tmpfs");
    const QString out = disk.dir.filePath(u"VK1ABC"_s);
    writeFile(out, oldContent);
    const QString filler = disk.dir.filePath(u"filler"_s);
    writeFile(filler, QByteArray(int(disk.freeBytes() - freeKiB * 1024), '\0'));
    QCOMPARE(disk.freeBytes(), freeKiB / 4 * 4096);

    f.load(in);
    const int before = f.w.messageList->count();
    f.save(out);
    QCOMPARE(f.w.run.saved, saved);
    if (saved) {
        QCOMPARE(f.messages().last(), u"DATA SAVED TO: "_s + out);
        QCOMPARE(readBytes(out), whole);
        QCOMPARE(entriesOf(disk.dir.path()), (QStringList{u"filler"_s, u"VK1ABC"_s}));
        return;
    }
    QCOMPARE(f.status(), u"SAVE FAILED: "_s + out + u": No space left on device"_s);
    QCOMPARE(f.w.messageList->count(), before + 9);
    QCOMPARE(f.messages().last(), f.status());
    QCOMPARE(readBytes(out), oldContent);
    QCOMPARE(entriesOf(disk.dir.path()), (QStringList{u"filler"_s, u"VK1ABC"_s}));

    // Room made, the same Save goes through without a new Load.
    QVERIFY(QFile::remove(filler));
    f.save(out);
    QVERIFY(f.w.run.saved);
    QCOMPARE(f.status(), u"FILE LOADED"_s);
    QCOMPARE(f.messages().last(), u"DATA SAVED TO: "_s + out);
    QCOMPARE(readBytes(out), whole);
    QCOMPARE(entriesOf(disk.dir.path()), QStringList{u"VK1ABC"_s});
#endif
}

void TestFaults::soak()
{
    WindowFixture f;
    f.fillForm();
    const QString in = f.exportFile(sampleExport);
    const QString out = f.dir.filePath(u"VK1ABC"_s);
    constexpr int cycles = 1000;
#if MEMORY_IS_MEASURABLE
    qint64 settled = 0;
#endif
    for (int i = 0; i < cycles; ++i) {
        f.load(in);
        f.save(out);
        QVERIFY(f.w.run.saved);
#if MEMORY_IS_MEASURABLE
        if (i == 99)
            settled = residentBytes();
#endif
    }
    QCOMPARE(f.w.messageList->count(), cycles * 11);
    QCOMPARE(f.status(), u"FILE LOADED"_s);
    QCOMPARE(f.messages().last(), u"DATA SAVED TO: "_s + out);
#if MEMORY_IS_MEASURABLE
    // 900 further cycles add 9 900 short list entries; anything held beyond those
    // would show as growth of the process.
    QVERIFY(settled > 0);
    QVERIFY2(residentBytes() - settled < 8 * 1024 * 1024,
             qPrintable(u"grew by %1 bytes"_s.arg(residentBytes() - settled)));
#endif
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
