// Running part of a save test in a child process, as the user nobody or as
// the test's own user: the child runs it and hands its text back through a
// pipe. POSIX only.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The user that root hands files to and becomes in the tests that need one.
inline constexpr uid_t nobody = 65534;

// The text that run gives in a child, or a text that says so where the child
// itself failed.
inline QString textInChild(const std::function<QString()> &run)
{
    int fds[2];
    if (pipe(fds) != 0)
        return QStringLiteral("no pipe to the child");
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return QStringLiteral("no child");
    }
    if (child == 0) {
        close(fds[0]);
        const QByteArray text = run().toUtf8();
        _exit(write(fds[1], text.constData(), size_t(text.size())) == text.size() ? 0 : 3);
    }
    close(fds[1]);
    QByteArray text;
    char chunk[512];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, n);
    close(fds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("the child ended with status %1").arg(status);
    return QString::fromUtf8(text);
}

// The text that run gives in a child that has become nobody.
inline QString textAsNobody(const std::function<QString()> &run)
{
    return textInChild([&run] {
        if (setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(2);
        return run();
    });
}
