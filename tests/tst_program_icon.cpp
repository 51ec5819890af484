// The icon built into the program: the packaged PNG whole, pixel for pixel, as
// Qt reads it when left to find the format itself.
#include "build_info.h"
#include "program_icon.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QTest>

class TestProgramIcon : public QObject
{
    Q_OBJECT

private slots:
    void isThePackagedPng();
};

void TestProgramIcon::isThePackagedPng()
{
    const QIcon icon = builtInIcon();
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(48, 48)});
    const QIcon guessed(QStringLiteral(":/icons/" PELTRO_APP_ID ".png"));
    const QImage packaged = guessed.pixmap(QSize(48, 48)).toImage();
    QVERIFY(!packaged.isNull());
    QCOMPARE(icon.pixmap(QSize(48, 48)).toImage(), packaged);
}

QTEST_MAIN(TestProgramIcon)
#include "tst_program_icon.moc"
