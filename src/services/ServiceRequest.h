#pragma once
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

namespace inkora {

// An object that can be sent as a JSON object: its declared properties, in
// declaration order, each a name and a value (an invalid QVariant is nil and is
// left out).
class JsonPropertySource {
public:
    virtual ~JsonPropertySource() = default;
    virtual QList<QPair<QString, QVariant>> jsonProperties() const = 0;
};

// Base of every remote operation. The life cycle (preExecute, execute and
// executeFinished unless preExecute failed, postExecute) runs off the main thread;
// the caller hears once, through the completion block, on the main thread.
class ServiceRequest : public std::enable_shared_from_this<ServiceRequest> {
public:
    using Ptr = std::shared_ptr<ServiceRequest>;
    using Block = std::function<void(const Ptr&)>;
    using ProgressBlock = std::function<void(const Ptr&, double)>;

    virtual ~ServiceRequest();

    // With a block: runs the life cycle on a new thread and returns at once; the
    // block is called later on the main thread. With an empty block: runs the whole
    // life cycle on the calling thread before returning.
    void makeRequestWithBlock(Block block);
    void makeSynchronousRequest();
    virtual void cancel();

    const QVariant& result() const { return m_result; }
    void setResult(const QVariant& result) { m_result = result; }
    const platform::OptionalError& error() const { return m_error; }
    void setError(const platform::OptionalError& error) { m_error = error; }

    void setProgressBlock(ProgressBlock block);
    bool hasProgressBlock() const;
    // Hands a fraction to the progress block on the main thread; only finite
    // values get there.
    void notifyProgressOnMainThread(double fraction);
    // Calls the block with this request on the main thread, without waiting.
    void executeBlockOnMainThread(Block block);

    virtual QVariant processResponseObject(const QVariant& object) { return object; }

    // JSON of an object's own declared properties.
    static QVariantMap getJSONDictionaryForObject(const JsonPropertySource& object);
    static QByteArray getJSONForObject(const JsonPropertySource& object);
    static QByteArray getJSONForObjects(const QList<const JsonPropertySource*>& objects);

    // The request's type name, for the diagnostics log.
    QString className() const;

protected:
    ServiceRequest();
    virtual void preExecute();
    virtual void execute();
    virtual void executeFinished();
    virtual void postExecute();

private:
    void makeRequestInBackground(Block block);

    QVariant m_result;
    platform::OptionalError m_error;
    std::shared_ptr<ProgressBlock> m_progressBlock;
    mutable std::mutex m_progressMutex;
};

} // namespace inkora
