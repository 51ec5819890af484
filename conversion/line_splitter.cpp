// The line splitter over UTF-8. The terminators are the ASCII controls LF, VT,
// FF, CR and 0x1C-0x1E, and NEL (C2 85), LINE SEPARATOR (E2 80 A8) and
// PARAGRAPH SEPARATOR (E2 80 A9). No byte of another character's UTF-8 form is
// one of those ASCII controls, and C2 and E2 only ever begin a character, so a
// terminator is found by its first byte and confirmed by the next ones.
#include "line_splitter.h"

#include <QtAlgorithms>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace {

// A blank, a printable character or DEL: a byte that neither ends a line nor
// begins a multi-byte character. Nearly every byte of an export is one.
bool isAsciiFromBlank(unsigned char b)
{
    return b >= 0x20 && b < 0x80;
}

// The length of the terminator at i, or 0 when the character there ends no line.
qsizetype terminatorAt(QByteArrayView text, qsizetype i)
{
    const auto at = [&](qsizetype k) { return k < text.size() ? (unsigned char)text[k] : 0u; };
    const unsigned char b = at(i);
    if (b == '\r')
        return at(i + 1) == '\n' ? 2 : 1;
    if ((b >= '\n' && b <= '\f') || (b >= 0x1C && b <= 0x1E))
        return 1;
    if (b == 0xC2 && at(i + 1) == 0x85)
        return 2;
    if (b == 0xE2 && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9))
        return 3;
    return 0;
}

// The index of the first byte at or after i that is not ASCII from the blank
// up, or size. This is the reader's hot path, so where SSE2 is there sixteen
// bytes are looked at at once.
qsizetype skipAsciiFromBlank(const char *bytes, qsizetype i, qsizetype size)
{
#if defined(__SSE2__) || defined(_M_X64)
    // As signed bytes, exactly the controls and the bytes from 0x80 up are below the blank.
    const __m128i blank = _mm_set1_epi8(0x20);
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        const unsigned others = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(block, blank)));
        if (others != 0)
            return i + qCountTrailingZeroBits(others);
    }
#endif
    while (i < size && isAsciiFromBlank((unsigned char)bytes[i]))
        ++i;
    return i;
}

} // namespace

qsizetype lineEnd(QByteArrayView text, qsizetype from)
{
    for (qsizetype i = from;; ++i) {
        i = skipAsciiFromBlank(text.data(), i, text.size());
        if (i == text.size() || terminatorAt(text, i) > 0)
            return i;
    }
}

qsizetype nextLineStart(QByteArrayView text, qsizetype end)
{
    return end + terminatorAt(text, end);
}

QList<QByteArrayView> splitLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = lineEnd(text, start);
        lines.append(text.sliced(start, end - start));
        start = nextLineStart(text, end);
    }
    return lines;
}
