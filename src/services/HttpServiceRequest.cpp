/*
 * Carries one HTTP exchange through the phases of a ServiceRequest. preExecute wires up progress
 * and content type, execute blocks until the reply is there, and postExecute passes on to
 * parseResult, which takes over the transport's error or checks the parsed JSON. The phases share
 * m_request, which stays null when the constructor refuses its arguments, so they test it first.
 */
#include "services/HttpServiceRequest.h"

#include "platform/foundation/Json.h"

#include <QFile>
#include <QUuid>

namespace inkora {

namespace {
platform::Error wrongClassError()
{
    platform::Error e;
    e.domain = platform::kURLErrorDomain;
    e.code = 500;
    e.description = QStringLiteral("The reply was not of the expected kind.");
    return e;
}
} // namespace

QString HttpServiceRequest::trackingQueryItem()
{
    return QStringLiteral("_id_=%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

HttpServiceRequest::HttpServiceRequest(ExpectedClass expected)
    : m_request(HttpRequest::create())
    , m_isJSON(true)
    , m_expectedClass(expected)
    , m_tracking(Tracking::Disabled)
{
}

HttpServiceRequest::HttpServiceRequest(const QUrl& url, ExpectedClass expected, Tracking tracking)
    : m_tracking(tracking)
{
    if (url.isEmpty() || expected == ExpectedClass::None)
        return;
    const QUrl target = tracking == Tracking::Enabled ? HttpRequest::URLByAppendingQueryString(trackingQueryItem(), url) : url;
    m_request = HttpRequest::requestWithURL(target);
    m_expectedClass = expected;
    m_isJSON = true;
}

// An invalid value fails even for Object, which otherwise takes any kind: the reply [1,2] passes
// as Object or Array but not as Dictionary.
bool HttpServiceRequest::valueHasExpectedClass(const QVariant& value, ExpectedClass expected)
{
    if (!value.isValid())
        return false;
    switch (expected) {
    case ExpectedClass::None:
        return false;
    case ExpectedClass::Object:
        return true;
    case ExpectedClass::Dictionary:
        return value.typeId() == QMetaType::QVariantMap;
    case ExpectedClass::Array:
        return value.typeId() == QMetaType::QVariantList;
    }
    return false;
}

void HttpServiceRequest::preExecute()
{
    ServiceRequest::preExecute();
    if (!m_request)
        return;
    // m_request keeps the block and this object keeps m_request, so a strong pointer here would
    // make a cycle that never frees either.
    std::weak_ptr<ServiceRequest> weak = weak_from_this();
    m_request->addProgressBlock([weak](const HttpRequest::Ptr&, double fraction) {
        if (auto self = weak.lock())
            self->notifyProgressOnMainThread(fraction);
    });
    if (m_isJSON)
        m_request->setContentType(QStringLiteral("application/json; charset=UTF-8"));
}

void HttpServiceRequest::execute()
{
    ServiceRequest::execute();
    if (!error() && m_request)
        m_request->makeSynchronousRequest();
}

void HttpServiceRequest::postExecute()
{
    ServiceRequest::postExecute();
    parseResult();
}

void HttpServiceRequest::parseResult()
{
    // A result or error set in an earlier phase wins over what the transport reports.
    if (result().isValid() || !m_request)
        return;
    if (!error())
        setError(m_request->error());
    // With JSON off the body is not looked at, so a successful download ends with neither result
    // nor error.
    if (error() || !m_isJSON)
        return;
    // A file that cannot be opened leaves data empty, which ends in the wrong-class error below.
    QByteArray data;
    if (!m_request->downloadPath().isEmpty()) {
        QFile f(m_request->downloadPath());
        if (f.open(QIODevice::ReadOnly))
            data = f.readAll();
    } else {
        data = m_request->responseData();
    }
    const QVariant object = data.isEmpty() ? QVariant() : platform::Json::read(data);
    if (valueHasExpectedClass(object, m_expectedClass)) {
        setResult(object);
    } else {
        setError(wrongClassError());
        m_request->setError(wrongClassError());
    }
}

void HttpServiceRequest::cancel()
{
    if (m_request)
        m_request->cancel();
    ServiceRequest::cancel();
}

} // namespace inkora
