#pragma once
#include "services/HttpServiceRequest.h"

#include <memory>

namespace inkora {

// The body of an image upload: its property names are the JSON keys; unset
// values are left out.
class UploadImageRequestObject : public JsonPropertySource {
public:
    QString Token;
    QString Name;
    QString Title;
    QString Description;
    QString ImageBase64;

    QList<QPair<QString, QVariant>> jsonProperties() const override;
};

// Uploads a Base64 image to API base + "uploadimage" (POST, 300 s). While the
// server answers 449 the upload is sent again with the next "retryCount".
class UploadImageRequest : public HttpServiceRequest {
public:
    UploadImageRequest();

    std::shared_ptr<UploadImageRequestObject> image;

    const QString& imageId() const { return m_imageId; }
    quint8 imageType() const { return m_imageType; }
    const QString& imageUrl() const { return m_imageUrl; }

    // The server decides when to stop answering 449; past this many retries the
    // last answer stands.
    static constexpr int kMaxRetries = 10;
    // Tries and pause of the optional check that the uploaded image can be loaded.
    static void setValidationSchedule(int tries, double pauseSeconds);

protected:
    void preExecute() override;
    void execute() override;
    void postExecute() override;

private:
    QString m_imageId;
    quint8 m_imageType = 0;
    QString m_imageUrl;
};

} // namespace inkora
