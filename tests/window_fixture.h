// A converter window for one test, with its file dialogs answered by the test.
#pragma once

#include "converter_window.h"
#include "load_command.h"
#include "save_command.h"
#include "test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

// A small export: a header, two QSO lines and one blank line among them.
inline const QByteArray smallExport = "START-OF-LOG: 3.0\nCALLSIGN: VK1ABC\nADDRESS: 1 MAIN ST\n"
                                      "CREATED-BY: Logger 4.15\nQSO: 1\n\nQSO: 2\nEND-OF-LOG:\n";

// What both file dialogs share: their title, the working directory as the
// folder, the file-type filters with the first selected, no default suffix,
// and the main window as owner.
inline void verifyFileDialog(const QFileDialog *dialog, const QString &title, const QString &folder,
                             const QWidget *owner)
{
    QCOMPARE(dialog->windowTitle(), title);
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
    const QStringList filters = {QStringLiteral("all files (*)"),
                                 QStringLiteral("log files (*.log)"),
                                 QStringLiteral("text files (*.txt)")};
    QCOMPARE(dialog->nameFilters(), filters);
    QCOMPARE(dialog->selectedNameFilter(), filters.first());
    QCOMPARE(dialog->defaultSuffix(), QString());
    QCOMPARE(dialog->parentWidget(), owner);
}

// Runs command with folder as the working directory and hands the real file
// dialog it opens to answer, which must close it. Returns whether one opened.
inline bool withRealFileDialog(const QString &folder,
                               const std::function<void(QFileDialog *)> &answer,
                               const std::function<void()> &command)
{
    const WorkingFolder here(folder);
    if (!here.entered)
        return false;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen = true;
        answer(dialog);
    });
    command();
    return seen;
}

struct WindowFixture
{
    WindowFixture()
    {
        buildWindow(w, {loadFile, saveFile});
        w.askOpenFile = [this](QWidget *parent, const QString &title, const QString &,
                               const QString &) { return answer(parent, title, openAnswers); };
        w.askSaveFile = [this](QWidget *parent, const QString &title, const QString &,
                               const QString &) { return answer(parent, title, saveAnswers); };
    }

    QString answer(QWidget *parent, const QString &title, QStringList &answers)
    {
        dialogsShown << title;
        if (parent != w.root.get() || answers.isEmpty())
            return {};
        return answers.takeFirst();
    }

    void load(const QString &path)
    {
        openAnswers << path;
        QTest::mouseClick(w.loadButton, Qt::LeftButton);
    }

    void save(const QString &path)
    {
        saveAnswers << path;
        QTest::mouseClick(w.saveButton, Qt::LeftButton);
    }

    // Types into a field as a person would, replacing what it held. QTest knows
    // key codes for ASCII only; other characters arrive as the text of a key event.
    static void type(QLineEdit *edit, const QString &text)
    {
        edit->clear();
        for (const QChar c : text) {
            if (c.unicode() < 0x80)
                QTest::keyClick(edit, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
        }
    }
    static void type(QComboBox *box, const QString &text) { type(box->lineEdit(), text); }

    void fillForm(const FormValues &form = sampleForm)
    {
        type(w.clubEntry, form.club);
        type(w.assistedChoice, form.assisted);
        type(w.modeChoice, form.mode);
        type(w.powerChoice, form.power);
        type(w.bandChoice, form.band);
        type(w.gridLocatorEntry, form.gridLocator);
        type(w.operatorCategoryChoice, form.operatorCategory);
        type(w.transmitterCategoryChoice, form.transmitterCategory);
        type(w.operatorsEntry, form.operators);
    }

    // The cursor's shape at each report, or -1 when no cursor was set.
    void watchCursorAtReports()
    {
        QObject::connect(w.messageList->model(), &QAbstractItemModel::rowsInserted, w.messageList,
                         [this] {
                             const QCursor *cursor = QGuiApplication::overrideCursor();
                             cursorAtReports << (cursor ? int(cursor->shape()) : -1);
                         });
    }

    QStringList messages() const
    {
        QStringList out;
        for (int i = 0; i < w.messageList->count(); ++i)
            out << w.messageList->item(i)->text();
        return out;
    }

    QString status() const { return statusText(w); }

    QString exportFile(const QByteArray &content,
                       const QString &name = QStringLiteral("VK1ABC_A1.txt"))
    {
        const QString path = dir.filePath(name);
        writeFile(path, content);
        return path;
    }

    ConverterWindow w;
    QTemporaryDir dir;
    QStringList openAnswers;
    QStringList saveAnswers;
    QStringList dialogsShown;
    QList<int> cursorAtReports;
};
