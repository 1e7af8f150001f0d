#include "PlainFileName.h"

#include "PlainFileNameRule.h"

#include <string_view>

bool isPlainFileName(const QString& name)
{
    // UTF-8 keeps "/", "." and NUL as the bytes they are and puts them in no
    // other character, so the bytes answer as the text would.
    const QByteArray bytes = name.toUtf8();
    return isPlainFileName(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}
