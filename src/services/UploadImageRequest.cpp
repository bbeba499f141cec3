/*
 * Uploads an image object as JSON, repeats the transfer while the server answers 449, and takes
 * the image's id, type and address from the reply. The body is set during preparation, and execute
 * keeps a copy of it for the repeats. If the reply asks for validation, postExecute then blocks
 * its thread until the image can be loaded or the tries run out. The schedule for that wait is
 * shared by all uploads.
 */
#include "services/UploadImageRequest.h"

#include "services/ApplicationServer.h"

#include <QImage>

#include <atomic>
#include <chrono>
#include <thread>

namespace inkora {

namespace {
std::atomic<int> s_validationTries{20};
std::atomic<double> s_validationPause{3.0};
} // namespace

QList<QPair<QString, QVariant>> UploadImageRequestObject::jsonProperties() const
{
    // A null string becomes an invalid value, which counts as unset; an empty string stays a
    // value.
    auto text = [](const QString& s) { return s.isNull() ? QVariant() : QVariant(s); };
    return {
        {QStringLiteral("Token"), text(Token)},
        {QStringLiteral("Name"), text(Name)},
        {QStringLiteral("Title"), text(Title)},
        {QStringLiteral("Description"), text(Description)},
        {QStringLiteral("ImageBase64"), text(ImageBase64)},
    };
}

void UploadImageRequest::setValidationSchedule(int tries, double pauseSeconds)
{
    s_validationTries = tries;
    s_validationPause = pauseSeconds;
}

UploadImageRequest::UploadImageRequest()
    : HttpServiceRequest(ApplicationServer::apiURL(QStringLiteral("uploadimage")), ExpectedClass::Dictionary)
{
    if (request()) {
        request()->setMethod(QStringLiteral("POST"));
        request()->setTimeout(300);
    }
}

void UploadImageRequest::preExecute()
{
    HttpServiceRequest::preExecute();
    if (request() && image)
        request()->setRequestData(getJSONForObject(*image));
}

void UploadImageRequest::execute()
{
    if (!request()) {
        HttpServiceRequest::execute();
        return;
    }
    const QByteArray body = request()->requestData();
    request()->setUrl(HttpRequest::URLByAppendingQueryString(QStringLiteral("retryCount=0"), request()->url()));
    HttpServiceRequest::execute();
    // The first transfer carries retryCount=0 and the repeats 1 to 10, so there are at most 11.
    for (int retry = 1; request()->statusCode() == 449 && retry <= kMaxRetries; ++retry) {
        // Clears what the 449 answer left behind, so that a repeat that succeeds is not reported
        // as failed.
        setError(std::nullopt);
        QString text = request()->url().toString(QUrl::FullyEncoded);
        // Cutting at the last "retryCount" replaces the number instead of adding a second one:
        // "?retryCount=0" becomes "?retryCount=1".
        const qsizetype at = text.lastIndexOf(QStringLiteral("retryCount"));
        if (at >= 0)
            text.truncate(at);
        text += QStringLiteral("retryCount=%1").arg(retry);
        request()->setUrl(QUrl(text, QUrl::TolerantMode));
        request()->setRequestData(body); // the finished transfer released its body
        HttpServiceRequest::execute();
    }
}

void UploadImageRequest::postExecute()
{
    HttpServiceRequest::postExecute();
    const QVariantMap map = result().toMap();
    if (map.value(QStringLiteral("Id")).typeId() == QMetaType::QString)
        m_imageId = map.value(QStringLiteral("Id")).toString();
    m_imageType = static_cast<quint8>(map.value(QStringLiteral("Type")).toInt());
    if (map.value(QStringLiteral("Url")).typeId() == QMetaType::QString)
        m_imageUrl = map.value(QStringLiteral("Url")).toString();
    if (!map.value(QStringLiteral("ValidateUrl")).toBool() || m_imageUrl.isEmpty())
        return;
    const int tries = s_validationTries.load();
    for (int i = 0; i < tries; ++i) {
        HttpRequest::Ptr probe = HttpRequest::requestWithURL(QUrl(m_imageUrl));
        probe->makeSynchronousRequest();
        // The probe counts only if its data decodes as an image. Running out of tries sets no
        // error.
        if (!QImage::fromData(probe->responseData()).isNull())
            return;
        // No pause follows the last try, so the default 20 tries wait 19 times 3 s, 57 s plus the
        // transfers.
        if (i + 1 < tries)
            std::this_thread::sleep_for(std::chrono::duration<double>(s_validationPause.load()));
    }
}

} // namespace inkora
