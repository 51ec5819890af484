// The icon built into the program, read by Qt's own PNG reader: a reader told
// the format and kept from guessing it does not load and ask every image
// plugin whether it knows the file, which costs a window's start a few
// libraries to open and more time than the rest of the icon.
#include "program_icon.h"

#include "build_info.h"

#include <QIcon>
#include <QImageReader>
#include <QPixmap>

QIcon builtInIcon()
{
    QImageReader reader(QStringLiteral(":/icons/" PELTRO_APP_ID ".png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}
