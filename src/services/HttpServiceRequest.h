#pragma once
#include "services/HttpRequest.h"
#include "services/ServiceRequest.h"

#include <QUrl>

namespace inkora {

// The HTTP form of a remote operation: one HttpRequest, run synchronously on the
// operation's own thread, whose reply is parsed as JSON into a value of an
// expected kind.
class HttpServiceRequest : public ServiceRequest {
public:
    // The kind the parsed reply must have. None accepts nothing (every reply fails).
    enum class ExpectedClass { None, Object, Dictionary, Array };
    enum class Tracking { Enabled, Disabled };

    // A request over an HttpRequest without URL (the subclass sets it, without
    // tracking parameter), expecting `expected`, JSON on.
    explicit HttpServiceRequest(ExpectedClass expected = ExpectedClass::None);
    // A request for `url` plus "_id_=<new UUID>" (unless tracking is disabled),
    // JSON on. With an empty URL or ExpectedClass::None no HttpRequest is made and
    // JSON stays off.
    HttpServiceRequest(const QUrl& url, ExpectedClass expected, Tracking tracking = Tracking::Enabled);

    const HttpRequest::Ptr& request() const { return m_request; }
    bool isJSON() const { return m_isJSON; }
    void setIsJSON(bool on) { m_isJSON = on; }
    ExpectedClass expectedClass() const { return m_expectedClass; }
    void setExpectedClass(ExpectedClass c) { m_expectedClass = c; }
    bool disableTracking() const { return m_tracking == Tracking::Disabled; }

    void cancel() override;

    // The "_id_" query item with a fresh UUID (36 upper-case characters).
    static QString trackingQueryItem();
    static bool valueHasExpectedClass(const QVariant& value, ExpectedClass expected);

protected:
    void preExecute() override;
    void execute() override;
    void postExecute() override;
    virtual void parseResult();

private:
    HttpRequest::Ptr m_request;
    bool m_isJSON = false;
    ExpectedClass m_expectedClass = ExpectedClass::None;
    Tracking m_tracking = Tracking::Enabled;
};

} // namespace inkora
