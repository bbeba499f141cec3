#pragma once
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

namespace inkora::platform {

struct Notification {
    QString name;
    const void* object = nullptr; // the sender, compared by address only
    QVariantMap userInfo;
};

// Named notifications, delivered synchronously (post) or queued to the main
// thread (postAsync). Observers are removed by token or by owner.
class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;
    using Token = quint64;

    static NotificationCenter& defaultCenter();

    // `owner` identifies the observer for removeObserver(owner); `sender`, when not
    // null, restricts delivery to notifications posted with that object.
    Token addObserver(const QString& name, const void* owner, Observer fn, const void* sender = nullptr);
    void removeObserver(Token token);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const QString& name);

    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});
    void postAsync(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

    int observerCount(const QString& name) const;

private:
    struct Entry {
        Token token;
        QString name;
        const void* owner;
        const void* sender;
        std::shared_ptr<Observer> fn;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    Token m_next = 1;
};

} // namespace inkora::platform
