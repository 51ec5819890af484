// The system's default text encoding, in which exports are read and converted
// logs are written. Inside the converter all text is UTF-8; only Windows can
// have a system code page that is something else.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

#ifdef Q_OS_WIN

// The process's code page (the ANSI code page, or the one its manifest asks for) is UTF-8.
bool systemEncodingIsUtf8();

// The bytes of an export in the system code page, as UTF-8. Strict: bytes the
// code page does not define give nullopt, never a replacement character. Windows
// decodes those of a single-byte code page (0x81 in 1252) to C1 control
// characters without an error; a C1 control from a code page other than UTF-8
// is therefore taken for such a byte.
std::optional<QByteArray> codePageToUtf8(QByteArrayView bytes);

// UTF-8 text in the system code page. Strict: a character the code page cannot
// hold gives nullopt, never a best-fit letter or a '?'; so do invalid UTF-8 and,
// in a code page other than UTF-8, a C1 control character.
std::optional<QByteArray> utf8ToCodePage(QByteArrayView utf8);

#else

// Qt's system encoding is UTF-8 on every platform but Windows.
constexpr bool systemEncodingIsUtf8()
{
    return true;
}

#endif
