// Writes a LogDocument out as the Cabrillo 3.0 log that is uploaded.
#pragma once

#include "log_document.h"
#include "output_file.h"

#include <string_view>

// The header tags written, in the order written; every other tag is left out.
inline const QStringList writtenHeaderTags = {
    QStringLiteral("LOCATION"),
    QStringLiteral("CALLSIGN"),
    QStringLiteral("CLUB"),
    QStringLiteral("CONTEST"),
    QStringLiteral("CATEGORY-OPERATOR"),
    QStringLiteral("CATEGORY-ASSISTED"),
    QStringLiteral("CATEGORY-BAND"),
    QStringLiteral("CATEGORY-MODE"),
    QStringLiteral("CATEGORY-POWER"),
    QStringLiteral("CATEGORY-STATION"),
    QStringLiteral("CATEGORY-TIME"),
    QStringLiteral("CATEGORY-TRANSMITTER"),
    QStringLiteral("CLAIMED-SCORE"),
    QStringLiteral("OPERATORS"),
    QStringLiteral("NAME"),
    QStringLiteral("ADDRESS"),
    QStringLiteral("ADDRESS-CITY"),
    QStringLiteral("ADDRESS-STATE-PROVINCE"),
    QStringLiteral("ADDRESS-POSTALCODE"),
    QStringLiteral("ADDRESS-COUNTRY"),
    QStringLiteral("GRID-LOCATOR"),
    QStringLiteral("EMAIL"),
    QStringLiteral("SOAPBOX"),
};

// A microwave band label as the export writes it on a QSO line and its
// Cabrillo 3.0 form, of the same length so every later column keeps its place.
// In label a '#' stands for an ASCII digit, and a leading '?' for one more
// digit where the line has one there; in replacement '#' and '?' take the
// label's digits in their order ('?' none where the label's took none).
struct BandLabel
{
    std::string_view label;
    std::string_view replacement;
};

// The labels rewritten, each row's substitution as if it ran over the whole
// line after the rows above it.
inline constexpr BandLabel bandLabels[] = {
    {"2.4G ", "2.3G "},
    {"3.3G ", "3.4G "},
    {"5.6G ", "5.7G "},
    {"?##.G ", " ?##G "},
};

// How the converted log's QSO lines are cut into pieces and where they are
// made; the defaults are what a save uses, and a test takes tiny pieces and
// two threads for a small document.
struct ContentPacing
{
    // Small enough that a piece stays in the processor's cache between its
    // making and its write.
    qsizetype pieceSize = 256 << 10;
    // QSO lines of at least this many bytes are made on a second thread while
    // the first writes; below it, starting the thread costs more than it hides.
    qsizetype twoThreadsFrom = 4 << 20;
    // Called where the QSO lines are made, before each run of them, from byte
    // start to end of the size there are, so that a test can fail the making.
    void (*beforeRun)(qsizetype start, qsizetype end, qsizetype size) = nullptr;
};

// The converted log's content in UTF-8, lines ended by '\n', the QSO lines'
// band labels rewritten, handed to write in pieces of a few hundred KiB, in
// order and always on the calling thread. Throws WriteError naming path for a
// line that cannot be encoded, and whatever write throws, unchanged.
void writeLogContent(const QString &path, const LogDocument &doc, const WriteBytes &write,
                     const ContentPacing &pacing = {});

// Writes doc to path in the system encoding, as a whole or not at all: a file
// already there is replaced only once every byte of the new one is on disk.
// Throws WriteError.
void writeLog(const QString &path, const LogDocument &doc, const ContentPacing &pacing = {});
