// Bad exports and failing saves as an operator meets them through the window:
// every row checks the status line, the message list, the saved flag, the
// output folder and the file that stood there before. Then a soak of many
// Load and Save cycles in one window.
#include "window_fixture.h"

#include <QDir>
#include <QFileInfo>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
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

const QByteArray completeExport = "START-OF-LOG: 3.0\nCALLSIGN: VK1ABC\nCATEGORY-BAND: ALL\n"
                                  "ADDRESS: 1 MAIN ST\nADDRESS: CANBERRA\nADDRESS: ACT 2600\n"
                                  "CREATED-BY: Logger 4.15\nQSO: 1\nEND-OF-LOG:\n";
const QByteArray oldContent = "an older conversion\n";

enum class Content { Bytes, Missing, Folder };

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name | QDir::IgnoreCase);
}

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
    void failingSave_data();
    void failingSave();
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
    const QString noAddress =
        u"header not completed: the export has no ADDRESS line, it needs three"_s;
    const auto read = [](int lines, int qso) {
        return QStringList{u"Read %1 lines from %2"_s.arg(lines).arg(u"%1"_s),
                           u"Read %1 QSO lines."_s.arg(qso)};
    };
    const auto bytes = int(Content::Bytes);

    QTest::newRow("missing file") << int(Content::Missing) << QByteArray() << failed
                                  << QStringList() << noInput;
    QTest::newRow("a folder") << int(Content::Folder) << QByteArray() << failed << QStringList()
                              << noInput;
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
                               << QByteArray(completeExport)
                                      .replace("VK1ABC", QByteArray("VK1\0ABC", 7))
                                      .replace("QSO: 1", QByteArray("QSO: 1\0\0", 8))
                               << loaded << read(9, 1) << QString();
    QTest::newRow("byte-order mark")
        << bytes << ("\xef\xbb\xbf" + completeExport) << loaded << read(9, 0) << noAddress;
    QTest::newRow("a million empty lines")
        << bytes << (completeExport.chopped(12) + QByteArray(1000000, '\n') + "END-OF-LOG:\n")
        << loaded << read(1000009, 1000001) << QString();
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
#ifdef Q_OS_WIN
    // A row that fails before any line is read is one of bytes that do not decode.
    if (loadStatus == u"FILE LOADING FAILED" && loadMessages.isEmpty() && !content.isNull() &&
        !systemEncodingIsUtf8() && codePageToUtf8(content))
        QSKIP("these bytes are text in the system code page (its undefined bytes: tst_code_page)");
#endif
    WindowFixture f;
    f.fillForm(u"MULTI-OP"_s);
    QTemporaryDir outDir;
    const QString out = outDir.filePath(u"VK1ABC"_s);
    writeFile(out, oldContent);

    // An earlier conversion first, so the row shows what a bad export changes.
    f.load(f.exportFile(completeExport, u"earlier.txt"_s));
    f.save(outDir.filePath(u"earlier"_s));
    QVERIFY(f.w.saved);
    const QStringList before = f.messages();

    const QString in = f.dir.filePath(u"export.txt"_s);
    if (kind == int(Content::Bytes))
        writeFile(in, content);
    else if (kind == int(Content::Folder))
        QVERIFY(QDir(f.dir.path()).mkdir(u"export.txt"_s));
    f.load(in);
    QCOMPARE(f.status(), loadStatus);
    QStringList expected = before;
    for (const QString &m : std::as_const(loadMessages))
        expected << m.arg(in);
    QCOMPARE(f.messages(), expected);
    QCOMPARE(f.w.saved, loadStatus == u"FILE LOADING FAILED");

    f.save(out);
    if (saveStatus.isEmpty()) {
        QCOMPARE(f.status(), loadStatus);
        QVERIFY(f.w.saved);
        QCOMPARE(f.messages().last(), u"DATA SAVED TO: "_s + out);
        const QByteArray written = readBytes(out);
        QVERIFY(written.startsWith(QByteArray("START-OF-LOG: 3.0") + newline));
        QVERIFY(written.endsWith(QByteArray("END-OF-LOG:") + newline));
    } else {
        QCOMPARE(f.status(), saveStatus);
        QCOMPARE(f.w.saved, loadStatus == u"FILE LOADING FAILED");
        QCOMPARE(f.messages().filter(u"DATA SAVED TO: "_s + out), QStringList());
        QCOMPARE(readBytes(out), oldContent);
    }
    QCOMPARE(entriesOf(outDir.path()), (QStringList{u"earlier"_s, u"VK1ABC"_s}));
}

void TestFaults::failingSave_data()
{
    QTest::addColumn<QString>("target"); // relative to the output folder
    QTest::addColumn<bool>("sizeLimit");
    QTest::newRow("folder that does not exist") << u"missing/VK1ABC"_s << false;
    QTest::newRow("parent is a file") << u"VK1ABC/log"_s << false;
    QTest::newRow("target is a folder") << u"folder"_s << false;
    QTest::newRow("size limit hit part-way, over an existing file") << u"VK1ABC"_s << true;
}

void TestFaults::failingSave()
{
    QFETCH(QString, target);
    QFETCH(bool, sizeLimit);
    WindowFixture f;
    f.fillForm(u"MULTI-OP"_s);
    QTemporaryDir outDir;
    writeFile(outDir.filePath(u"VK1ABC"_s), oldContent);
    QVERIFY(QDir(outDir.path()).mkdir(u"folder"_s));
    QByteArray big = completeExport.chopped(12);
    for (int i = 0; i < 50000; ++i)
        big += "QSO: 144000 PH 2024-11-23 0102 VK1ABC 59 001 QF44NR VK2XYZ 59 001 QF56OD\n";
    f.load(f.exportFile(big + "END-OF-LOG:\n"));
    const QStringList loaded = f.messages();
    const QString path = outDir.filePath(target);

    {
#ifdef Q_OS_UNIX
        std::optional<FileSizeLimit> limit;
        if (sizeLimit)
            limit.emplace(64 * 1024);
#else
        if (sizeLimit)
            QSKIP("a save stopped part-way is made with a POSIX file size limit");
#endif
        f.save(path);
    }
    QVERIFY2(f.status().startsWith(u"SAVE FAILED: "_s + path + u": "_s), qPrintable(f.status()));
    QVERIFY(!f.w.saved);
    QCOMPARE(f.messages().size(), loaded.size() + 8);
    QCOMPARE(entriesOf(outDir.path()), (QStringList{u"folder"_s, u"VK1ABC"_s}));
    QCOMPARE(entriesOf(outDir.filePath(u"folder"_s)), QStringList());
    QCOMPARE(readBytes(outDir.filePath(u"VK1ABC"_s)), oldContent);

    // Tried again without a new Load, onto the old file: replaced whole.
    const QString retry = outDir.filePath(u"VK1ABC"_s);
    f.save(retry);
    QVERIFY(f.w.saved);
    QCOMPARE(f.messages().last(), u"DATA SAVED TO: "_s + retry);
    const QByteArray written = readBytes(retry);
    // Start, created-by and end lines; CALLSIGN, the eight form tags, CATEGORY-BAND
    // and the five address tags; every QSO line.
    QCOMPARE(written.count('\n'), 3 + 15 + 50001);
    QVERIFY(written.endsWith(QByteArray("END-OF-LOG:") + newline));
}

void TestFaults::soak()
{
    WindowFixture f;
    f.fillForm();
    const QString in = f.exportFile(completeExport);
    const QString out = f.dir.filePath(u"VK1ABC"_s);
    constexpr int cycles = 1000;
#if MEMORY_IS_MEASURABLE
    qint64 settled = 0;
#endif
    for (int i = 0; i < cycles; ++i) {
        f.load(in);
        f.save(out);
        QVERIFY(f.w.saved);
#if MEMORY_IS_MEASURABLE
        if (i == 99)
            settled = residentBytes();
#endif
    }
    QCOMPARE(f.w.msgs->count(), cycles * 11);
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
