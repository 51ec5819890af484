// The icon built into the program, read by Qt's own PNG reader. A reader told
// the format and kept from guessing it does not first load and ask every image
// plugin whether it knows the file, which at the window's start cost more than
// reading the icon itself.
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
