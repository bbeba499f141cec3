#pragma once
#include <QString>

namespace inkora::platform {

// The diagnostics log: lines "<function> line <n> $ <message>" appended to
// Caches/diagnostics.log. Never written to the console.
class Log {
public:
    static void line(const char* function, int lineNumber, const QString& message);
    static QString filePath();
    // Writes a line only the first time `onceKey` is seen in this process.
    static void once(const QString& onceKey, const char* function, int lineNumber, const QString& message);
};

} // namespace inkora::platform

#define INKORA_LOG(message) ::inkora::platform::Log::line(__func__, __LINE__, (message))
