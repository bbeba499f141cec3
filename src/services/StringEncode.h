#pragma once
#include <QString>

namespace inkora {

// Percent-escaping of form and query values.
namespace StringEncode {

// The UTF-8 bytes of `text` with everything but A-Z, a-z, 0-9 and "-._~" written
// as "%" and two upper-case hexadecimal digits.
QString urlEncodedString(const QString& text);

} // namespace StringEncode
} // namespace inkora
