// Upper-casing the lines of an export held as UTF-8 exactly as
// QString::toUpper does, in time that grows with the line's length alone.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <vector>

// The upper case of each character from U+0080 to U+FFFF, made once from
// QString::toUpper, so that mapping with it is exactly Qt's: in same, the
// character it becomes where that is one character of the same UTF-8 length
// (most letters, and every character without case), otherwise 0; in other,
// sorted, the UTF-8 of the rest (sharp s to SS).
struct UpperCase
{
    std::vector<char16_t> same;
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
        const auto c = char16_t((b[0] & 0x1Fu) << 6 | (b[1] & 0x3Fu));
        const char16_t u = table.same[c];
        if (u == 0)
            return false;
        text[0] = char(0xC0 | u >> 6);
        text[1] = char(0x80 | (u & 0x3F));
        return true;
    }
    if (length != 3)
        return false; // beyond the Basic Multilingual Plane: left to upperCaseRest
    const auto c = char16_t((b[0] & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu));
    const char16_t u = table.same[c];
    if (u == 0)
        return false;
    text[0] = char(0xE0 | u >> 12);
    text[1] = char(0x80 | ((u >> 6) & 0x3F));
    text[2] = char(0x80 | (u & 0x3F));
    return true;
}

// Upper-cases the valid UTF-8 line of size bytes at text from byte from on
// (the bytes before it are upper-cased already): over the line itself while
// every character keeps its length, and from the first one that does not,
// into grown. Returns where the upper-cased line is.
QByteArrayView upperCaseRest(char *text, qsizetype size, qsizetype from, QByteArray &grown);
