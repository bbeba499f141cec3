#include "services/StringEncode.h"

#include <QUrl>

namespace inkora::StringEncode {

QString urlEncodedString(const QString& text)
{
    // QUrl leaves exactly the unreserved characters of RFC 3986 alone.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace inkora::StringEncode
