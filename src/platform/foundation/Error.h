#pragma once
#include <QString>
#include <QVariantMap>
#include <optional>

namespace inkora::platform {

// A failure that travels back to a caller: domain, code, a readable description
// and free-form details.
struct Error {
    QString domain;
    int code = 0;
    QString description;
    QVariantMap userInfo;

    bool operator==(const Error& o) const { return domain == o.domain && code == o.code; }
};

using OptionalError = std::optional<Error>;

// Domains used across the program.
inline const QString kURLErrorDomain = QStringLiteral("NSURLErrorDomain");
inline const QString kCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");

} // namespace inkora::platform
