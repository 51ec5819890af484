// Counting characters as code points: QString counts UTF-16 units, so a
// character outside the Basic Multilingual Plane is two QChars.
#pragma once

#include <QStringView>

// Index of the unit just after the first n code points of s, or -1 when s
// holds fewer than n.
inline qsizetype afterFirstCodePoints(QStringView s, qsizetype n)
{
    qsizetype i = 0;
    for (; n > 0; --n) {
        if (i >= s.size())
            return -1;
        i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
    }
    return i;
}

// Index of the first unit of the last n code points of s; 0 when s holds n or fewer.
inline qsizetype beforeLastCodePoints(QStringView s, qsizetype n)
{
    qsizetype i = s.size();
    for (; n > 0 && i > 0; --n)
        i -= (i >= 2 && s[i - 1].isLowSurrogate() && s[i - 2].isHighSurrogate()) ? 2 : 1;
    return i;
}
