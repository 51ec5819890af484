// The program's run, headless: the "Exception" box for a failure that escapes
// a command or the window's building, the end of the run when the window
// closes, and the start-up reporting of a missing display.
#include "program_run.h"
#include "window_fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

#ifdef Q_OS_UNIX
// Runs body in a child process with its standard output and error in a pipe;
// returns what it wrote and its wait status.
std::pair<QByteArray, int> inChild(void (*body)())
{
    int out[2];
    if (pipe(out) != 0)
        return {"pipe failed", -1};
    // The body runs in a process of its own because qFatal aborts: the parent lives on and reads
    // how the child ended.
    const pid_t child = fork();
    if (child == 0) {
        // Standard output and error share one pipe, so the parent gets both in the order they were
        // written.
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        body();
        // _Exit skips the exit handlers and static destructors copied from the test process, but
        // it flushes nothing either, so the flush has to come first.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    // The parent must give up its own write end: a pipe reports end of file only once no writer is
    // left.
    close(out[1]);
    QByteArray text;
    char buffer[4096];
    pollfd watched{out[0], POLLIN, 0};
    // Each wait for output lasts at most ten seconds. When the child ends, poll wakes for the
    // hang-up and read returns 0, which leaves the loop.
    while (poll(&watched, 1, 10000) > 0) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    close(out[0]);
    int status = 0;
    // This reaps the child and gives the raw wait status, which the caller has to take apart with
    // WIFEXITED, WIFSIGNALED and the like.
    waitpid(child, &status, 0);
    return {text, status};
}
#endif

void throwStandard()
{
    throw std::runtime_error("out of memory");
}

void throwOther()
{
    // An int is no std::exception and carries no text, so the box is expected to say "unknown
    // failure".
    throw 42;
}

// What the "Exception" box showed: its title, text, icon and buttons.
struct SeenBox
{
    QString title;
    QString text;
    // A box that never showed leaves this value, which fails the comparison with Critical.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
};

// Reads the modal box once it shows and presses its one OK button.
void answerBox(SeenBox &seen)
{
    // The timer fires only in a running event loop, so this must be called before the box opens;
    // the box's own loop then runs it. If no box is up by then, seen stays as it was. The caller
    // must keep seen alive until the timer has fired.
    QTimer::singleShot(0, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton *b : box->buttons())
            seen.buttons << box->standardButton(b);
        // A box without OK is still closed, so that the test fails on the list of buttons instead
        // of waiting for an answer.
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
}

// Runs the event loop until it ends; ends it with 99 after ten seconds.
int runLoop()
{
    // The timer is local and stops on return, so it cannot end a later loop. No test expects the
    // status 99.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(10000);
    return QApplication::exec();
}

} // namespace

// Each test runs once per row of its _data partner. The first number in a row is an index into an
// array of functions inside the test, so rows and array must stay in step.
class TestProgramRun : public QObject
{
    Q_OBJECT

private slots:
    // Keeps message boxes as Qt widgets, which answerBox needs to find the box and click its
    // button.
    void initTestCase() { QApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    void escapingFailureShowsExceptionBox_data();
    void escapingFailureShowsExceptionBox();
    void runFromBuildToClose_data();
    void runFromBuildToClose();
    void startupMessages_data();
    void startupMessages();
};

void TestProgramRun::escapingFailureShowsExceptionBox_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("text");
    const struct Case
    {
        const char *name;
        int failure;
        const char *text;
    } cases[] = {
        {"a standard exception shows its own text", 0, "out of memory"},
        {"an exception of another kind", 1, "unknown failure"},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.failure << QString::fromLatin1(c.text);
}

void TestProgramRun::escapingFailureShowsExceptionBox()
{
    QFETCH(int, failure);
    QFETCH(QString, text);
    void (*const commands[])() = {throwStandard, throwOther};
    WindowFixture f;
    SeenBox seen;
    // The command starts from inside the loop, since an exit asked for before exec has no effect.
    // The answer is queued first because the open box holds up the command.
    QTimer::singleShot(0, [&] {
        answerBox(seen);
        runCommand(f.w.root.get(), commands[failure]);
    });
    // The program ends after the box, with a failure status.
    QCOMPARE(runLoop(), 1);
    QCOMPARE(seen.title, u"Exception"_s);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

void TestProgramRun::runFromBuildToClose_data()
{
    QTest::addColumn<int>("build");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<int>("status");
    const struct Case
    {
        const char *name;
        int build;
        const char *boxText;
        int status;
    } cases[] = {
        {"closing the window ends the run at once and writes nothing", 0, "", 0},
        {"a failure while building shows its text and fails", 1, "no memory for the window", 1},
        {"a failure of another kind while building", 2, "unknown failure", 1},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.build << QString::fromLatin1(c.boxText) << c.status;
}

void TestProgramRun::runFromBuildToClose()
{
    QFETCH(int, build);
    QFETCH(QString, boxText);
    QFETCH(int, status);
    QTemporaryDir dir;
    const WorkingFolder here(dir.path());
    QVERIFY(here.entered);
    const QString exported = dir.filePath(u"VK1ABC_A1.txt"_s);
    writeFile(exported, smallExport);
    // One entry per file with name, size and modification time to the millisecond, so a file
    // rewritten at the same size also shows as a change.
    const auto listing = [&dir] {
        QStringList out;
        for (const QFileInfo &file :
             QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
            out << file.fileName() + u' ' + QString::number(file.size()) + u' ' +
                       file.lastModified().toString(Qt::ISODateWithMs);
        return out;
    };
    const QStringList filesBefore = listing();

    ConverterWindow w;
    const std::function<void()> builds[] = {
        [&w] {
            buildWindow(w, {loadFile, saveFile});
        },
        [] { throw std::runtime_error("no memory for the window"); },
        [] { throw 42; },
    };
    SeenBox seen;
    // When the window builds without failure, this timer finds no modal box and seen stays blank.
    answerBox(seen);
    // A loaded log that was never saved, then the operator closes the window.
    QTimer::singleShot(0, [&w, &exported] {
        // The failing builds leave root null; there is no window to load into or close.
        if (!w.root)
            return;
        // Stands in for the file dialog, which would wait for a user.
        w.askOpenFile = [&exported](QWidget *, const QString &, const QString &, const QString &) {
            return exported;
        };
        QTest::mouseClick(w.loadButton, Qt::LeftButton);
        w.root->close();
    });
    // runLoop does not fit here, because runWindow runs the event loop itself.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    stuck.start(10000);
    QCOMPARE(runWindow(builds[build], w.root), status);
    QCOMPARE(seen.text, boxText);
    if (!boxText.isEmpty()) {
        QCOMPARE(seen.title, u"Exception"_s);
        QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    } else {
        // Proves that the load took place, so the listing below is compared after a run that held
        // an unsaved log.
        QCOMPARE(statusText(w), u"FILE LOADED"_s);
    }
    QCOMPARE(listing(), filesBefore);
}

// Qt's fatal message when no platform plugin could open the window.
const char *const qtFatal =
    "This application failed to start because no Qt platform plugin could be initialized. "
    "Reinstalling the application may fix this problem.\n\n"
    "Available platform plugins are: offscreen, xcb.\n";

void TestProgramRun::startupMessages_data()
{
    QTest::addColumn<int>("body");
    QTest::addColumn<QByteArrayList>("shownInOrder");
    QTest::addColumn<QByteArray>("notShown");
    QTest::addColumn<int>("exitStatus"); // negative: ended by that signal
    const struct Case
    {
        const char *name;
        int body;
        QByteArrayList shownInOrder;
        QByteArray notShown;
        int exitStatus;
    } cases[] = {
        {"no display at all: one line with Qt's reason",
         0,
         {"peltro-converter: cannot open the window (no display: neither DISPLAY nor "
          "WAYLAND_DISPLAY is set): could not connect to display; Available platform plugins "
          "are: offscreen, xcb\n"},
         "Reinstalling",
         1},
        {"a Wayland display without its plugin is named, with Qt's reason",
         1,
         {"peltro-converter: cannot open the window (WAYLAND_DISPLAY=wayland-x, "
          "QT_QPA_PLATFORM=wayland): Could not find the Qt platform plugin \"wayland\" in "
          "\"\"; Available platform plugins are: offscreen, xcb\n"},
         "no display",
         1},
        {"a later fatal message keeps its own text",
         2,
         {"the event loop broke"},
         "cannot open the window",
         -SIGABRT},
        {"a warning at start-up is shown once the start is over",
         3,
         {"start over", "looking for a display"},
         "cannot open the window",
         0},
    };
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.body << c.shownInOrder << c.notShown << c.exitStatus;
}

void TestProgramRun::startupMessages()
{
#ifndef Q_OS_UNIX
    QSKIP("the start-up runs in a child made with POSIX fork");
#else
    QFETCH(int, body);
    QFETCH(QByteArrayList, shownInOrder);
    QFETCH(QByteArray, notShown);
    QFETCH(int, exitStatus);
    void (*const bodies[])() = {
        [] {
            // These changes stay in the child; the environment of the test process and of later
            // rows is untouched.
            qunsetenv("DISPLAY");
            qunsetenv("WAYLAND_DISPLAY");
            qunsetenv("QT_QPA_PLATFORM");
            holdStartupMessages();
            // This held warning becomes the reason in the expected line, followed by the plugin
            // list from qtFatal without the advice to reinstall.
            qWarning("could not connect to display");
            qFatal("%s", qtFatal);
        },
        [] {
            qunsetenv("DISPLAY");
            qputenv("WAYLAND_DISPLAY", "wayland-x");
            qputenv("QT_QPA_PLATFORM", "wayland");
            holdStartupMessages();
            // The expected output has no trace of this debug message, and the whole output is
            // compared for this row.
            qDebug("looking for plugins");
            qWarning("Could not find the Qt platform plugin \"wayland\" in \"\"");
            qFatal("%s", qtFatal);
        },
        [] {
            holdStartupMessages();
            // After the release a fatal message is no longer taken for a failed start: it keeps
            // its text and ends the child by SIGABRT.
            releaseStartupMessages();
            qFatal("the event loop broke");
        },
        [] {
            holdStartupMessages();
            qWarning("looking for a display");
            // Written straight to the pipe before the release, as a mark that the held warning
            // must come after.
            std::fputs("start over\n", stdout);
            std::fflush(stdout);
            releaseStartupMessages();
        },
    };
    const auto [shown, status] = inChild(bodies[body]);
    qsizetype at = 0;
    // Each search starts where the previous text was found. Had the warning come before "start
    // over", the second search would give -1 and fail, printing all the child wrote.
    for (const QByteArray &text : shownInOrder) {
        at = shown.indexOf(text, at);
        QVERIFY2(at >= 0, shown.constData());
    }
    QVERIFY2(!shown.contains(notShown), shown.constData());
    // A start that cannot open the window says so in one line, and nothing else.
    if (exitStatus == 1)
        QCOMPARE(shown, shownInOrder.join());
    // A negative status names a signal: with SIGABRT as 6, the row holds -6 and WTERMSIG must give
    // 6.
    if (exitStatus < 0) {
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), -exitStatus);
    } else {
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), exitStatus);
    }
#endif
}

// This main creates a QApplication, which the windows and message boxes need.
QTEST_MAIN(TestProgramRun)
#include "tst_program_run.moc"
