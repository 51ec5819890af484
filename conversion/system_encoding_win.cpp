// Strict conversion between UTF-8 and the Windows code page, through the Win32
// calls with their error flags: Qt's system converter falls back silently there.
#include "system_encoding.h"

#include <algorithm>
#include <climits>
#include <string>
#include <windows.h>

namespace {

// UTF-8 and GB18030 refuse the best-fit flag and the used-default report; they
// take their own error flag instead. The process code page is never one of
// those that take no flags at all.
bool isUnicodeCodePage(UINT codePage)
{
    return codePage == CP_UTF8 || codePage == 54936;
}

// A code page other than UTF-8 decodes the bytes it leaves undefined (0x81 in
// 1252) as C1 control characters without an error, and none of its defined
// bytes means one; so a C1 control stands for a byte the code page lacks.
bool holdsC1Control(const std::wstring &text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](wchar_t c) { return c >= 0x80 && c <= 0x9F; });
}

// The calls count in int. Text is converted in pieces that end just after an LF
// byte, which is never part of a multi-byte character in a Windows code page.
constexpr qsizetype pieceLimit = INT_MAX / 4;

qsizetype pieceEnd(QByteArrayView bytes, qsizetype start)
{
    if (bytes.size() - start <= pieceLimit)
        return bytes.size();
    const qsizetype lf = bytes.sliced(start, pieceLimit).lastIndexOf('\n');
    return lf < 0 ? start + pieceLimit : start + lf + 1;
}

std::optional<std::wstring> toWide(UINT codePage, QByteArrayView bytes)
{
    std::wstring wide;
    for (qsizetype start = 0; start < bytes.size();) {
        const qsizetype end = pieceEnd(bytes, start);
        const int size = int(end - start);
        const char *const piece = bytes.data() + start;
        const int needed =
            MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, piece, size, nullptr, 0);
        if (needed <= 0)
            return std::nullopt;
        const std::size_t old = wide.size();
        wide.resize(old + std::size_t(needed));
        if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, piece, size, wide.data() + old,
                                needed) != needed)
            return std::nullopt;
        start = end;
    }
    return wide;
}

std::optional<QByteArray> fromWide(UINT codePage, const std::wstring &wide)
{
    const bool unicode = isUnicodeCodePage(codePage);
    const DWORD flags = unicode ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    QByteArray bytes;
    for (std::size_t start = 0; start < wide.size();) {
        // A piece must not end between the two halves of a surrogate pair.
        std::size_t end = std::min(wide.size(), start + std::size_t(pieceLimit));
        if (end < wide.size() && IS_HIGH_SURROGATE(wide[end - 1]))
            --end;
        const int size = int(end - start);
        const wchar_t *const piece = wide.data() + start;
        BOOL usedDefault = FALSE;
        BOOL *const report = unicode ? nullptr : &usedDefault;
        const int needed =
            WideCharToMultiByte(codePage, flags, piece, size, nullptr, 0, nullptr, report);
        if (needed <= 0 || usedDefault)
            return std::nullopt;
        const qsizetype old = bytes.size();
        bytes.resize(old + needed);
        if (WideCharToMultiByte(codePage, flags, piece, size, bytes.data() + old, needed, nullptr,
                                report) != needed ||
            usedDefault)
            return std::nullopt;
        start = end;
    }
    return bytes;
}

} // namespace

bool systemEncodingIsUtf8()
{
    return GetACP() == CP_UTF8;
}

std::optional<QByteArray> codePageToUtf8(QByteArrayView bytes)
{
    const UINT codePage = GetACP();
    const std::optional<std::wstring> wide = toWide(codePage, bytes);
    if (!wide || (!isUnicodeCodePage(codePage) && holdsC1Control(*wide)))
        return std::nullopt;
    return fromWide(CP_UTF8, *wide);
}

std::optional<QByteArray> utf8ToCodePage(QByteArrayView utf8)
{
    const UINT codePage = GetACP();
    const std::optional<std::wstring> wide = toWide(CP_UTF8, utf8);
    if (!wide || (!isUnicodeCodePage(codePage) && holdsC1Control(*wide)))
        return std::nullopt;
    return fromWide(codePage, *wide);
}
