// The upper-casing of lines beyond ASCII: the table made from Qt's mapping,
// and the mapping of a line a character at a time.
#include "upper_case.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace {

int utf8Length(char32_t c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

// The UTF-8 of a character from U+0080 to U+FFFF, its first byte the lowest.
quint32 packedUtf8(char32_t c)
{
    if (c < 0x800)
        return (0xC0 | c >> 6) | (0x80 | (c & 0x3F)) << 8;
    return (0xE0 | c >> 12) | (0x80 | (c >> 6 & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16;
}

// Eight ASCII bytes upper-cased at once: the top bit of each byte tells
// whether it is at least 'a' and whether it is beyond 'z' (no sum carries
// into the next byte, as every byte is below 0x80), and a lower-case letter
// loses its 0x20 bit.
quint64 upperCasedAsciiWord(quint64 word)
{
    constexpr quint64 ones = 0x0101010101010101u;
    const quint64 atLeastA = word + (0x80 - 'a') * ones;
    const quint64 beyondZ = word + (0x7F - 'z') * ones;
    return word ^ ((atLeastA & ~beyondZ & 0x80 * ones) >> 2);
}

// Qt's full upper-case mapping of one character, as UTF-8. No character's
// mapping depends on its neighbours (Qt has no context-sensitive
// upper-casing), so a line mapped a character at a time is the line mapped
// whole; and it takes linear time, where Qt 6.4's toUpper of a line of
// characters that grow (sharp s to SS) takes time that grows with its square.
QByteArray upperCasedByQt(QByteArrayView character)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return QString(decoder(character)).toUpper().toUtf8();
}

} // namespace

const QByteArray &UpperCase::otherOf(char16_t c) const
{
    return std::lower_bound(other.cbegin(), other.cend(), c,
                            [](const auto &entry, char16_t key) { return entry.first < key; })
        ->second;
}

const UpperCase &upperCaseTable()
{
    static const UpperCase table = [] {
        UpperCase t{std::vector<quint32>(0x10000, 0), {}};
        QString one(1, QChar());
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c >= 0xD800 && c < 0xE000)
                continue; // surrogates: never a character of their own
            one[0] = QChar(char16_t(c));
            const QString upper = one.toUpper();
            if (upper.size() == 1 && !upper[0].isSurrogate() &&
                utf8Length(upper[0].unicode()) == utf8Length(c)) {
                t.inPlace[c] = packedUtf8(upper[0].unicode());
                continue;
            }
            // Several characters (or one beyond the plane): in place only when
            // their bytes are as many, as sharp s and its SS are.
            const QByteArray utf8 = upper.toUtf8();
            if (utf8.size() == utf8Length(c)) {
                quint32 bytes = 0;
                for (qsizetype k = utf8.size() - 1; k >= 0; --k)
                    bytes = bytes << 8 | (unsigned char)utf8[k];
                t.inPlace[c] = bytes;
            } else {
                t.other.emplace_back(char16_t(c), utf8);
            }
        }
        return t;
    }();
    return table;
}

QByteArrayView upperCaseRest(char *text, qsizetype size, qsizetype from, QByteArray &grown)
{
    const UpperCase &table = upperCaseTable();
    const auto *const bytes = reinterpret_cast<const unsigned char *>(text);
    bool growing = false;
    qsizetype i = from;
    // Puts n mapped bytes in the place of the length bytes of the character at i.
    const auto put = [&](const void *mapped, qsizetype n, qsizetype length) {
        if (!growing && n == length) {
            std::memcpy(text + i, mapped, size_t(n));
        } else {
            if (!growing) {
                growing = true;
                grown.reserve(size + 16);
                grown.append(text, i);
            }
            grown.append(static_cast<const char *>(mapped), n);
        }
        i += length;
    };
    while (i < size) {
        // Nearly all of a line is ASCII: it goes eight bytes at a time.
        if (i + 8 <= size) {
            quint64 word;
            std::memcpy(&word, text + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                word = upperCasedAsciiWord(word);
                put(&word, 8, 8);
                continue;
            }
        }
        const unsigned char b = bytes[i];
        if (b < 0x80) {
            const auto upper = (unsigned char)(b - (unsigned(b - 'a') < 26u ? 'a' - 'A' : 0));
            put(&upper, 1, 1);
        } else if (b >= 0xF0) {
            // Beyond the Basic Multilingual Plane: rare enough to ask Qt each time.
            const QByteArray upper = upperCasedByQt(QByteArrayView(text + i, 4));
            put(upper.constData(), upper.size(), 4);
        } else {
            const int length = b < 0xE0 ? 2 : 3;
            char mapped[3];
            std::memcpy(mapped, text + i, size_t(length));
            if (upperCaseInPlace(mapped, length)) {
                put(mapped, length, length);
            } else {
                const auto c =
                    char16_t(length == 2 ? (b & 0x1Fu) << 6 | (bytes[i + 1] & 0x3Fu)
                                         : (b & 0x0Fu) << 12 | (bytes[i + 1] & 0x3Fu) << 6 |
                                               (bytes[i + 2] & 0x3Fu));
                const QByteArray &upper = table.otherOf(c);
                put(upper.constData(), upper.size(), length);
            }
        }
    }
    if (growing)
        return grown;
    return {text, size};
}
