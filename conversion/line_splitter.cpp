// The line splitter over UTF-8. The terminators are the ASCII controls LF, VT,
// FF, CR and 0x1C-0x1E, and NEL (C2 85), LINE SEPARATOR (E2 80 A8) and
// PARAGRAPH SEPARATOR (E2 80 A9). No byte of another character's UTF-8 form is
// one of those ASCII controls, and C2 and E2 only ever begin a character, so a
// terminator is found by its first byte and confirmed by the next ones; every
// character beyond ASCII is checked where it is met.
#include "line_splitter.h"

#include "block_width.h"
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
#if PELTRO_AVX2
#include <immintrin.h>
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

#if PELTRO_SSE2 || PELTRO_AVX2
// Thirty-two bytes of 0xFF, then thirty-two of 0: loaded from 32 - n, the
// first n bytes of a block of 16 or of 32.
alignas(32) constexpr unsigned char firstBytes[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
#endif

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

// skipPlain: the index of the first byte at or after i that is not ASCII from
// the blank up (a control or a byte beyond ASCII), or size; with to (where the
// byte at from goes), the bytes skipped are written there upper-cased, and the
// rest of the block that holds the first other byte as it is. This is the
// reader's hot path: a block is looked at and upper-cased at once, 16 bytes
// with SSE2 and 32 with AVX2, each width with its own copy of the scan that
// calls it.
namespace sse2 {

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
                                             firstBytes + 32 - qCountTrailingZeroBits(others))));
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

#define PELTRO_BLOCKS_TARGET
#include "line_scan_body.h"
#undef PELTRO_BLOCKS_TARGET

} // namespace sse2

#if PELTRO_AVX2
namespace avx2 {

PELTRO_AVX2_TARGET Q_ALWAYS_INLINE qsizetype skipPlain(char *text, qsizetype i, qsizetype size,
                                                       qsizetype from, char *to)
{
    // The operations of the SSE2 loop on 32 bytes; AVX2 compares only for
    // greater, so each compare has its sides swapped.
    const __m256i blank = _mm256_set1_epi8(0x20);
    const __m256i shift = _mm256_set1_epi8(char(0x80 - 'a'));
    const __m256i lowest26 = _mm256_set1_epi8(char(-128 + 26));
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    for (; i + 32 <= size; i += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + i));
        const auto others = unsigned(_mm256_movemask_epi8(_mm256_cmpgt_epi8(blank, block)));
        if (to != nullptr) {
            __m256i lower = _mm256_cmpgt_epi8(lowest26, _mm256_add_epi8(block, shift));
            if (others != 0) {
                lower =
                    _mm256_and_si256(lower, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(
                                                firstBytes + 32 - qCountTrailingZeroBits(others))));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(to + (i - from)),
                                _mm256_sub_epi8(block, _mm256_and_si256(lower, caseBit)));
        }
        if (others != 0)
            return i + qCountTrailingZeroBits(others);
    }
    return sse2::skipPlain(text, i, size, from, to);
}

#define PELTRO_BLOCKS_TARGET PELTRO_AVX2_TARGET
#include "line_scan_body.h"
#undef PELTRO_BLOCKS_TARGET

} // namespace avx2
#endif

} // namespace

LineScan scanLine(char *text, qsizetype size, qsizetype from, char *to)
{
#if PELTRO_AVX2
    if (blockWidth() == BlockWidth::Avx2)
        return avx2::scanLine(text, size, from, to);
#endif
    return sse2::scanLine(text, size, from, to);
}

MovedRun moveQsoLines(char *text, qsizetype size, qsizetype from, qsizetype to)
{
#if PELTRO_AVX2
    if (blockWidth() == BlockWidth::Avx2)
        return avx2::moveQsoLines(text, size, from, to);
#endif
    return sse2::moveQsoLines(text, size, from, to);
}
