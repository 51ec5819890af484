// The system encoding where it is always UTF-8, as on every platform but
// Windows: converting to and from it only checks that the bytes are UTF-8.
#include "system_encoding.h"

bool systemEncodingIsUtf8()
{
    return true;
}

std::optional<QByteArray> codePageToUtf8(QByteArrayView bytes)
{
    if (!bytes.isValidUtf8())
        return std::nullopt;
    return bytes.toByteArray();
}

std::optional<QByteArray> utf8ToCodePage(QByteArrayView utf8)
{
    return codePageToUtf8(utf8);
}
