// Finding the lines of an export held as UTF-8: every Unicode line boundary
// ends a line, CR LF counting once.
#pragma once

#include <QByteArrayView>
#include <QList>

// The index of the terminator of the line that begins at from, or text.size()
// when the line runs to the end of the text.
qsizetype lineEnd(QByteArrayView text, qsizetype from);

// The index just after the terminator that begins at end (CR LF counting once);
// text.size() when end is the end of the text.
qsizetype nextLineStart(QByteArrayView text, qsizetype end);

// The lines of text without their terminators; a final terminator adds no empty line.
QList<QByteArrayView> splitLines(QByteArrayView text);
