#pragma once
#include <QByteArray>
#include <QVariant>

#include <optional>

namespace inkora::platform {

// JSON <-> QVariant with the semantics the program relies on: the top level is an
// object or an array; true/false read back as booleans (which count as numbers
// for the typed readers); integers stay integers (also a whole number written
// as "1.0"); null reads as QVariant::fromValue(nullptr); "\/" and a UTF-8
// byte-order mark are accepted; floats are written by their shortest text.
class Json {
public:
    // Compact JSON text, or nullopt when the value is not an object/array or holds
    // something JSON cannot carry (dates, raw bytes, NaN, ...).
    static std::optional<QByteArray> write(const QVariant& value, bool pretty = false);
    // The parsed object or array; an invalid QVariant on any error.
    static QVariant read(const QByteArray& data);
    // True when the variant is one JSON can hold (recursively).
    static bool isRepresentable(const QVariant& value);
};

} // namespace inkora::platform
