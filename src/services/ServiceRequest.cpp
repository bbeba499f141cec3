/*
 * Runs a request's life cycle, either on a detached thread or on the caller's own, and brings its
 * reports back to the main thread. Subclasses fill in the steps, while makeRequestInBackground
 * fixes their order and the moment the completion block is posted. The progress block is shared
 * between threads and therefore guarded by a mutex. The JSON helpers turn an object's declared
 * properties into request bodies.
 */
#include "services/ServiceRequest.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/uikit/Application.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <typeinfo>

namespace inkora {

using platform::Dispatch;

ServiceRequest::ServiceRequest() = default;
ServiceRequest::~ServiceRequest() = default;

QString ServiceRequest::className() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    // Only the part after the last "::" is kept, so inkora::PackageImagesRequest gives
    // PackageImagesRequest.
    const qsizetype colon = name.lastIndexOf(QStringLiteral("::"));
    return colon >= 0 ? name.mid(colon + 2) : name;
}

void ServiceRequest::makeRequestWithBlock(Block block)
{
    if (!block) {
        makeRequestInBackground(nullptr);
        return;
    }
    // The thread holds the request until its block has been handed to the main thread.
    Ptr self = shared_from_this();
    // shared_from_this needs a shared_ptr owner, so a request started with a block must not live
    // on the stack.
    std::thread([self, block = std::move(block)]() mutable { self->makeRequestInBackground(std::move(block)); }).detach();
}

void ServiceRequest::makeSynchronousRequest()
{
    makeRequestWithBlock(nullptr);
}

void ServiceRequest::makeRequestInBackground(Block block)
{
    // The work may finish after the program leaves the foreground (or starts to quit).
    const int task = platform::Application::sharedApplication().beginBackgroundTask();
    // An error set by now skips the work itself, but postExecute and the completion block still
    // run, so the caller hears of failures too.
    preExecute();
    if (!m_error) {
        execute();
        executeFinished();
    }
    postExecute();
    if (block)
        executeBlockOnMainThread(std::move(block));
    {
        // Dropping the block releases whatever it captured. Reports already queued hold their own
        // reference and can still arrive.
        std::lock_guard lock(m_progressMutex);
        m_progressBlock.reset();
    }
    // Posted after the completion block and then delayed 2 seconds, which gives that block time to
    // run before the background task ends.
    Dispatch::main([task] {
        Dispatch::mainAfter(2.0, [task] { platform::Application::sharedApplication().endBackgroundTask(task); });
    });
}

void ServiceRequest::cancel() {}

void ServiceRequest::preExecute()
{
    INKORA_LOG(QStringLiteral("preExecute service request type %1").arg(className()));
}

void ServiceRequest::execute() {}

void ServiceRequest::executeFinished() {}

void ServiceRequest::postExecute()
{
    INKORA_LOG(QStringLiteral("postExecute service request type %1").arg(className()));
}

void ServiceRequest::setProgressBlock(ProgressBlock block)
{
    std::lock_guard lock(m_progressMutex);
    // An empty block is stored as a null pointer, which is what hasProgressBlock tests.
    m_progressBlock = block ? std::make_shared<ProgressBlock>(std::move(block)) : nullptr;
}

bool ServiceRequest::hasProgressBlock() const
{
    std::lock_guard lock(m_progressMutex);
    return m_progressBlock != nullptr;
}

void ServiceRequest::notifyProgressOnMainThread(double fraction)
{
    // The block is taken now: the request drops it when its work ends, which may
    // come before the main thread gets to this report.
    std::shared_ptr<ProgressBlock> block;
    {
        std::lock_guard lock(m_progressMutex);
        block = m_progressBlock;
    }
    if (!block)
        return;
    // The block receives the nearest float, for example about 0.100000001 for 0.1.
    const float boxed = static_cast<float>(fraction);
    // A queued report does not keep the request alive; if the request is gone by then, the report
    // is dropped.
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    Dispatch::main([weak, boxed, block] {
        Ptr self = weak.lock();
        if (!self || !std::isfinite(boxed))
            return;
        if (*block)
            (*block)(self, static_cast<double>(boxed));
    });
}

void ServiceRequest::executeBlockOnMainThread(Block block)
{
    if (!block)
        return;
    Ptr self = shared_from_this();
    // The strong reference keeps the request alive until its block has run.
    Dispatch::main([self, block = std::move(block)] { block(self); });
}

QVariantMap ServiceRequest::getJSONDictionaryForObject(const JsonPropertySource& object)
{
    QVariantMap map;
    // The map sorts by key, so declaration order is lost, and a repeated name keeps its last
    // value.
    for (const auto& [name, value] : object.jsonProperties())
        if (value.isValid() && !value.isNull())
            map.insert(name, value);
    return map;
}

QByteArray ServiceRequest::getJSONForObject(const JsonPropertySource& object)
{
    // A failed write gives an empty array, not an error.
    return platform::Json::write(getJSONDictionaryForObject(object)).value_or(QByteArray());
}

QByteArray ServiceRequest::getJSONForObjects(const QList<const JsonPropertySource*>& objects)
{
    QVariantList list;
    // Null pointers are skipped, so the JSON array can be shorter than the list passed in.
    for (const JsonPropertySource* o : objects)
        if (o)
            list.append(getJSONDictionaryForObject(*o));
    return platform::Json::write(list).value_or(QByteArray());
}

} // namespace inkora
