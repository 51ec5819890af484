// An export on a real file system that misbehaves (fuse/eio_fs.cpp), mounted
// for one test and unmounted when it ends, whether the test passed or not.
#pragma once

#include "test_support.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

struct FailingExport
{
    // mode: "eio" (reads past the first MiB fail), "shrunk" (the file claims
    // more bytes than it gives) or "grown" (fewer than it gives).
    FailingExport(const QByteArray &content, const QString &mode)
    {
#if !defined(EIO_FS)
        Q_UNUSED(content);
        Q_UNUSED(mode);
        unavailable =
            QStringLiteral("built without libfuse3 (libfuse3-dev), so no test file system");
#else
        if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) {
            unavailable = QStringLiteral("this machine has no /dev/fuse");
            return;
        }
        const QString source = dir.filePath(QStringLiteral("source.log"));
        writeFile(source, content);
        mountPoint = dir.filePath(QStringLiteral("mnt"));
        QDir().mkpath(mountPoint);
        fs.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        fs.start(QStringLiteral(EIO_FS),
                 {source, mode, mountPoint, QStringLiteral("-f"), QStringLiteral("-s")});
        path = mountPoint + QStringLiteral("/export.log");
        const QDeadlineTimer deadline(10000);
        while (!QFileInfo::exists(path)) {
            if (fs.state() == QProcess::NotRunning || deadline.hasExpired()) {
                unavailable = QStringLiteral("could not mount a FUSE file system (root and "
                                             "/dev/fuse are needed): ") +
                              QString::fromLocal8Bit(fs.readAllStandardError()).trimmed();
                return;
            }
            QThread::msleep(10);
        }
#endif
    }

    ~FailingExport()
    {
        if (fs.state() == QProcess::NotRunning)
            return;
        // The file system unmounts itself when it is asked to end.
        fs.terminate();
        if (!fs.waitForFinished(10000)) {
#ifdef Q_OS_LINUX
            umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
#endif
            fs.kill();
            fs.waitForFinished();
        }
    }

    FailingExport(const FailingExport &) = delete;
    FailingExport &operator=(const FailingExport &) = delete;

    QTemporaryDir dir;
    QProcess fs;
    QString mountPoint;
    QString path;        // the export, as the operator would pick it
    QString unavailable; // why no file system could be mounted; empty when one is
};
