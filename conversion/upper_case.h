// Upper-casing the lines of an export held as UTF-8 exactly as
// QString::toUpper does, in time that grows with the line's length alone.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// The upper case of each character from U+0080 to U+FFFF, made once from
// QString::toUpper, so that mapping with it is exactly Qt's: in inPlace, the
// UTF-8 bytes it becomes (the first in the lowest byte) where they are as many
// as its own (most letters, every character without case, and sharp s to SS),
// otherwise 0; in other, sorted, the UTF-8 of the rest.
struct UpperCase
{
    std::vector<quint32> inPlace;
    std::vector<std::pair<char16_t, QByteArray>> other;

    const QByteArray &otherOf(char16_t c) const;
};

const UpperCase &upperCaseTable();

// Upper-cases in place the valid UTF-8 character of length bytes (2 or 3) at
// text when its upper case has the same length; false, leaving it as it is,
// when it has not.
inline bool upperCaseInPlace(char *text, int length)
{
    static const UpperCase &table = upperCaseTable();
    const auto *const b = reinterpret_cast<const unsigned char *>(text);
    if (length == 2) {
        const quint32 u = table.inPlace[(b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu)];
        if (u == 0)
            return false;
        text[0] = char(u);
        text[1] = char(u >> 8);
        return true;
    }
    if (length != 3)
        return false; // beyond the Basic Multilingual Plane: left to upperCaseRest
    const quint32 u = table.inPlace[(b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu)];
    if (u == 0)
        return false;
    text[0] = char(u);
    text[1] = char(u >> 8);
    text[2] = char(u >> 16);
    return true;
}

// Upper-cases the valid UTF-8 line of size bytes at text from byte from on
// (the bytes before it are upper-cased already): over the line itself while
// every character keeps its length, and from the first one that does not,
// into grown. Returns where the upper-cased line is.
QByteArrayView upperCaseRest(char *text, qsizetype size, qsizetype from, QByteArray &grown);
