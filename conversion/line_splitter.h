// Finding the lines of an export held as UTF-8: every Unicode line boundary
// ends a line, CR LF counting once. The same pass checks the bytes as strict
// UTF-8 and may upper-case the line in place, so that an export is read once.
#pragma once

#include <QtGlobal>

struct LineScan
{
    qsizetype end = 0;  // the index of the line's terminator, or the text's size
    qsizetype next = 0; // the index just after the terminator
    bool valid = true;  // false: the line holds bytes that are not strict UTF-8
    // With upper-casing, the index of the first character whose upper case
    // is not of its own length (or lies beyond the Basic Multilingual
    // Plane), from where upperCaseRest must go on; -1 when there is none.
    qsizetype rest = -1;
};

// The line of text (size bytes) that begins at from, up to its terminator.
// With to, its upper-cased form is written there: its ASCII letters and the
// characters beyond ASCII whose upper case keeps their length, up to rest, and
// from rest on the bytes as they are. to is the line itself (from), or lies at
// least qsoRunDistance bytes before it, as blocks of 16 or 32 bytes are written
// there, the last of them beyond the line's end: at most 31 bytes past to's
// end of the line.
// Stops at the first byte that is not strict UTF-8, with valid false and end
// and next unset.
LineScan scanLine(char *text, qsizetype size, qsizetype from, char *to);

// How far behind the line read the upper-cased line may be written: the
// widest block's reach, so that no store overwrites a byte not yet read.
inline constexpr qsizetype qsoRunDistance = 32;

// A run of QSO lines moved down by moveQsoLines, and the scan of the line it
// stopped in, if it stopped in one.
struct MovedRun
{
    qsizetype from = 0; // where the text moved stopped: the start of the line after the run
    qsizetype to = 0;   // where the next line moved goes
    qsizetype lines = 0;
    bool stoppedInLine = false; // the line at from was scanned into to: see scan
    LineScan scan;
};

// Moves the lines from from on that begin with "QSO:" in ASCII (either case)
// down to to, which lies at least qsoRunDistance bytes before from, each upper-cased and
// followed by '\n', as scanLine with to would write them: the reader's hot
// path, as a log is nearly all such lines. Stops before the first line that
// does not begin so, and after scanning one that holds bytes that are not
// strict UTF-8 or a character from which scanLine leaves the rest
// (stoppedInLine).
MovedRun moveQsoLines(char *text, qsizetype size, qsizetype from, qsizetype to);
