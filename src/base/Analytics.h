#pragma once
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace inkora {

// The one place through which the program reports usage: named events with small
// parameter dictionaries, and page views. Events are kept as JSON lines in
// Caches/"analytics.jsonl" ({"time", "event", "parameters"}); nothing leaves the
// machine. In the photo-editing program every call does nothing.
class Analytics {
public:
    // The notification every screen posts when it appears; the screen's name is
    // the text under kPageViewNameKey ("object") of the user info.
    static const QString kPageViewNotification;
    static const QString kPageViewNameKey;

    // Once per process: starts the session (with the product's short version) and
    // observes page views. Later calls do nothing. The key itself is not written.
    static void startWithAppId(const QString& appId);
    // Keys and values alternate; reading stops at the first missing (invalid)
    // key, or at a key whose value is missing.
    static void logEvent(const QString& name, const QVariantList& keysAndValues);
    static void logEventNoParameters(const QString& name);
    static void logEvent(const QString& name, const QVariantMap& parameters);
    static void trackPageViewWithName(const QString& name);
    static void trackPageView();

    // The events file (for diagnostics and tests). It grows to at most
    // kMaxFileBytes; then it becomes the previous file (filePath() + ".1",
    // replacing the one before) and a new one begins, so both together stay
    // under twice that size.
    static QString filePath();
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;
    // True once startWithAppId has run in this process.
    static bool isStarted();
    // Lets startWithAppId run again (tests: one process runs many).
    static void resetForTesting();

    // The parameter dictionary that logEvent(name, keysAndValues) reports.
    static QVariantMap parametersFromList(const QVariantList& keysAndValues);
};

// Turns the page-view notification into "PageView" events.
class AnalyticsPageViewObserver {
public:
    // Registers with the default notification centre (once per process).
    static void registerOnce();
};

} // namespace inkora
