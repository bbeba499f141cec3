/*
 * Keeps a list of observers and calls those whose name and sender match a posted notification, in
 * the order they were added. The mutex guards the list but is not held while an observer runs, so
 * observers may add, remove or post from inside their call.
 */
#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/Dispatch.h"

#include <algorithm>
#include <memory>

namespace inkora::platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter c;
    return c;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* owner, Observer fn, const void* sender)
{
    std::lock_guard lock(m_mutex);
    // Tokens start at 1 and count up, so a removed observer's token is not handed out again.
    Token t = m_next++;
    m_entries.push_back({t, name, owner, sender, std::make_shared<Observer>(std::move(fn))});
    return t;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObserver(const void* owner)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const QString& name)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const Entry& e) { return e.owner == owner && e.name == name; });
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    // Works on a snapshot: observers added during the round wait for the next post, and the shared
    // pointer keeps a function alive while it runs even if it removes itself.
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& e : m_entries)
            if (e.name == name && (!e.sender || e.sender == object))
                targets.emplace_back(e.token, e.fn);
    }
    Notification n{name, object, userInfo};
    for (auto& target : targets) {
        const auto token = target.first;
        const auto& fn = target.second;
        // An observer removed by an earlier one in this round is not called.
        bool still;
        {
            std::lock_guard lock(m_mutex);
            still = std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.token == token; });
        }
        if (still && fn && *fn)
            (*fn)(n);
    }
}

void NotificationCenter::postAsync(const QString& name, const void* object, const QVariantMap& userInfo)
{
    // Name and userInfo are captured by value, the object just as an address. Observers are
    // matched when the task runs, so one added after this call can still receive the notification.
    Dispatch::main([this, name, object, userInfo] { post(name, object, userInfo); });
}

int NotificationCenter::observerCount(const QString& name) const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; }));
}

} // namespace inkora::platform
