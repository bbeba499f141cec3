/*
 * Keeps the app group's name in one process-wide setting behind a mutex, so threads can read and
 * change it concurrently.
 */
#include "platform/foundation/AppGroup.h"

#include <mutex>

namespace inkora::platform {

namespace {

struct GroupSetting {
    std::mutex mutex;
    QString name = QStringLiteral("group.com.inkora.app");
};

GroupSetting& groupSetting()
{
    static GroupSetting g;
    return g;
}

} // namespace

QString AppGroup::name()
{
    GroupSetting& g = groupSetting();
    std::lock_guard lock(g.mutex);
    // The copy is made before the lock is released.
    return g.name;
}

void AppGroup::setName(const QString& groupName)
{
    GroupSetting& g = groupSetting();
    std::lock_guard lock(g.mutex);
    g.name = groupName;
}

} // namespace inkora::platform
