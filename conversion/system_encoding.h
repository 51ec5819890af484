// The system's default text encoding, in which exports are read and converted
// logs are written. Inside the converter all text is UTF-8; only Windows can
// have a system code page that is something else. system_encoding_posix.cpp
// and system_encoding_win.cpp are the two sides.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// The process's encoding (on Windows the ANSI code page, or the one its
// manifest asks for) is UTF-8.
bool systemEncodingIsUtf8();

// The bytes of an export in the system encoding, as UTF-8. Strict: bytes the
// encoding does not define give nullopt, never a replacement character. Windows
// decodes those of a single-byte code page (0x81 in 1252) to C1 control
// characters without an error; a C1 control from a code page other than UTF-8
// is therefore taken for such a byte.
std::optional<QByteArray> codePageToUtf8(QByteArrayView bytes);

// UTF-8 text in the system encoding. Strict: a character the encoding cannot
// hold gives nullopt, never a best-fit letter or a '?'; so do invalid UTF-8 and,
// in a code page other than UTF-8, a C1 control character.
std::optional<QByteArray> utf8ToCodePage(QByteArrayView utf8);
