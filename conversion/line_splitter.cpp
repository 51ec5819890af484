// The line splitter over UTF-8. The terminators are the ASCII controls LF, VT,
// FF, CR and 0x1C-0x1E, and NEL (C2 85), LINE SEPARATOR (E2 80 A8) and
// PARAGRAPH SEPARATOR (E2 80 A9). No byte of another character's UTF-8 form is
// one of those ASCII controls, and C2 and E2 only ever begin a character, so a
// terminator is found by its first byte and confirmed by the next ones; every
// character beyond ASCII is checked where it is met.
#include "line_splitter.h"

#include "upper_case.h"

#include <QtAlgorithms>
#include <QtEndian>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PELTRO_SSE2 1
#else
#define PELTRO_SSE2 0
#endif

namespace {

// The length of the strict UTF-8 character beyond ASCII at i, or 0 when the
// bytes there are none: a stray continuation byte, an overlong form, a
// surrogate, a code point beyond U+10FFFF or a character cut off by the end.
Q_ALWAYS_INLINE int characterLength(const unsigned char *b, qsizetype i, qsizetype size)
{
    const unsigned lead = b[i];
    const auto continues = [&](qsizetype k) { return i + k < size && (b[i + k] & 0xC0u) == 0x80; };
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return continues(1) ? 2 : 0;
    if (lead < 0xF0) {
        if (!continues(1) || !continues(2))
            return 0;
        const unsigned second = b[i + 1];
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0))
            return 0;
        return 3;
    }
    if (lead < 0xF5) {
        if (!continues(1) || !continues(2) || !continues(3))
            return 0;
        const unsigned second = b[i + 1];
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

#if PELTRO_SSE2
// Sixteen bytes of 0xFF, then sixteen of 0: loaded from 16 - n, the first n
// bytes of a block.
alignas(16) constexpr unsigned char firstBytes[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
#endif

// The index of the first byte at or after i that is not ASCII from the blank
// up (a control or a byte beyond ASCII), or size; with to (where the byte at
// from goes), the bytes skipped are written there upper-cased, and the rest
// of the block that holds the first other byte as it is. This is the reader's
// hot path: where SSE2 is there, sixteen bytes are looked at and upper-cased
// at once.
Q_ALWAYS_INLINE qsizetype skipPlain(char *text, qsizetype i, qsizetype size, qsizetype from,
                                    char *to)
{
#if PELTRO_SSE2
    // As signed bytes, exactly the controls and the bytes from 0x80 up are
    // below the blank; and 'a' to 'z' shifted by 0x80 - 'a' are exactly the
    // 26 lowest.
    const __m128i blank = _mm_set1_epi8(0x20);
    const __m128i shift = _mm_set1_epi8(char(0x80 - 'a'));
    const __m128i lowest26 = _mm_set1_epi8(char(-128 + 26));
    const __m128i caseBit = _mm_set1_epi8(0x20);
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const unsigned others = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(block, blank)));
        if (to != nullptr) {
            __m128i lower = _mm_cmplt_epi8(_mm_add_epi8(block, shift), lowest26);
            if (others != 0) {
                // Only the plain bytes before the first other one are this line's.
                lower =
                    _mm_and_si128(lower, _mm_loadu_si128(reinterpret_cast<const __m128i *>(
                                             firstBytes + 16 - qCountTrailingZeroBits(others))));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + (i - from)),
                             _mm_sub_epi8(block, _mm_and_si128(lower, caseBit)));
        }
        if (others != 0)
            return i + qCountTrailingZeroBits(others);
    }
#endif
    for (; i < size; ++i) {
        const auto b = (unsigned char)text[i];
        if (b < 0x20 || b >= 0x80)
            break;
        if (to != nullptr)
            to[i - from] = char(unsigned(b - 'a') < 26u ? b - ('a' - 'A') : b);
    }
    return i;
}

// Whether the line at start begins with "QSO:", its letters in either case.
bool beginsAsQsoLine(const char *text, qsizetype size, qsizetype start)
{
    if (size - start < 4)
        return false;
    quint32 word;
    std::memcpy(&word, text + start, sizeof word);
    // Clearing the 0x20 bit of a byte gives 'Q' only for 'Q' and 'q', and so on.
    const quint32 keyword =
        quint32('Q') | quint32('S') << 8 | quint32('O') << 16 | quint32(':') << 24;
    return qFromLittleEndian(word & qToLittleEndian(0xFFDFDFDFu)) == keyword;
}

// scanLine, here so that moveQsoLines has it inline.
Q_ALWAYS_INLINE LineScan scanAt(char *text, qsizetype size, qsizetype from, char *to)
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

} // namespace

LineScan scanLine(char *text, qsizetype size, qsizetype from, char *to)
{
    return scanAt(text, size, from, to);
}

MovedRun moveQsoLines(char *text, qsizetype size, qsizetype from, qsizetype to)
{
    MovedRun run{from, to, 0, false, {}};
    // Each line moved keeps its length or shrinks (its terminator becomes one
    // '\n'), so the lines stay at least 16 bytes behind those still to be read.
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
