// The scan of one line and the move of a run of QSO lines, over the
// skipPlain of the block width in whose namespace line_splitter.cpp includes
// this, once per width: no include guard. PELTRO_BLOCKS_TARGET is that
// width's instruction set, so that its blocks' operations are inlined here.

// scanLine, here so that moveQsoLines has it inline.
PELTRO_BLOCKS_TARGET Q_ALWAYS_INLINE LineScan scanAt(char *text, qsizetype size, qsizetype from,
                                                     char *to)
{
    const auto *const b = reinterpret_cast<const unsigned char *>(text);
    const bool inPlace = to == text + from;
    LineScan scan;
    for (qsizetype i = from;;) {
        i = skipPlain(text, i, size, from, to);
        if (i == size) {
            scan.end = scan.next = size;
            return scan;
        }
        const unsigned char c = b[i];
        if (c < 0x80) {
            if (c == '\r') {
                scan.end = i;
                scan.next = i + 1 < size && b[i + 1] == '\n' ? i + 2 : i + 1;
                return scan;
            }
            if ((c >= '\n' && c <= '\f') || (c >= 0x1C && c <= 0x1E)) {
                scan.end = i;
                scan.next = i + 1;
                return scan;
            }
            // The other controls are characters of the line.
            if (to != nullptr)
                to[i - from] = char(c);
            ++i;
            continue;
        }
        const int length = characterLength(b, i, size);
        if (length == 0) {
            scan.valid = false;
            return scan;
        }
        if ((c == 0xC2 && b[i + 1] == 0x85) ||
            (c == 0xE2 && b[i + 1] == 0x80 && (b[i + 2] == 0xA8 || b[i + 2] == 0xA9))) {
            scan.end = i;
            scan.next = i + length;
            return scan;
        }
        if (to != nullptr) {
            char *const mapped = to + (i - from);
            if (!inPlace) {
                // At most four bytes: copied one by one rather than through a call.
                mapped[0] = text[i];
                mapped[1] = text[i + 1];
                if (length > 2)
                    mapped[2] = text[i + 2];
                if (length > 3)
                    mapped[3] = text[i + 3];
            }
            if (!upperCaseInPlace(mapped, length)) {
                to = nullptr;
                scan.rest = i;
            }
        }
        i += length;
    }
}

PELTRO_BLOCKS_TARGET LineScan scanLine(char *text, qsizetype size, qsizetype from, char *to)
{
    return scanAt(text, size, from, to);
}

PELTRO_BLOCKS_TARGET MovedRun moveQsoLines(char *text, qsizetype size, qsizetype from, qsizetype to)
{
    MovedRun run{from, to, 0, false, {}};
    // Each line moved keeps its length or shrinks (its terminator becomes one
    // '\n'), so the lines stay at least qsoRunDistance bytes behind those
    // still to be read, which is as far as a block's store reaches.
    while (beginsAsQsoLine(text, size, run.from)) {
        const LineScan scan = scanAt(text, size, run.from, text + run.to);
        if (!scan.valid || scan.rest >= 0) {
            run.stoppedInLine = true;
            run.scan = scan;
            return run;
        }
        const qsizetype length = scan.end - run.from;
        text[run.to + length] = '\n';
        run.to += length + 1;
        run.from = scan.next;
        ++run.lines;
    }
    return run;
}
