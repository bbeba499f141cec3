#pragma once
// A multipart form body read on demand: the fields and the file part's headers
// from memory, then the file's bytes straight from its file (or from memory),
// then the closing delimiter. Nothing is copied to a spool file first, so an
// upload of any size starts at once and keeps memory flat.
#include "services/KeyValuePair.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>

#include <memory>

namespace inkora {

class MultipartBodyStream : public QIODevice {
    Q_OBJECT
public:
    // The bytes before and after the file part's content (the same layout as
    // HttpRequest::createMultipartFormPostToStream writes). With neither data nor
    // path the body ends after the part's headers, without a closing delimiter.
    static QByteArray head(const QList<KeyValuePair>& keyValues, const QString& boundary, const QString& fileName,
                           const QString& fileParamName, const QString& fileContentType, bool hasContent);
    static QByteArray tail(const QString& boundary, bool hasContent);

    // An open, read-only body; nullptr when the file at `filePath` cannot be read.
    // The file's length is taken now: a file that shrinks while it is sent ends
    // the read with an error.
    static std::shared_ptr<MultipartBodyStream> create(const QList<KeyValuePair>& keyValues, const QString& boundary,
                                                       const QString& fileName, const QString& fileParamName,
                                                       const QString& fileContentType, const QByteArray& fileData,
                                                       const QString& filePath);

    // The whole body's length in bytes.
    qint64 length() const { return m_head.size() + m_contentLength + m_tail.size(); }

    bool isSequential() const override { return true; }
    qint64 size() const override { return length(); }
    qint64 bytesAvailable() const override { return length() - m_served + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_served >= length() && QIODevice::bytesAvailable() == 0; }
    void close() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    MultipartBodyStream() = default;

    QByteArray m_head;
    QByteArray m_data; // the content when it is in memory
    QFile m_file;      // else the content's file
    QByteArray m_tail;
    qint64 m_contentLength = 0;
    qint64 m_served = 0;
};

} // namespace inkora
