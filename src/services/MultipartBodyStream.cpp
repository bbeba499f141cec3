/*
 * Serves a form body as three consecutive ranges, head, content and tail, addressed by one running
 * offset. create() settles the content length before it builds the head and tail, so length() is
 * known before the first read, and readData() finds the current range from m_served alone. The
 * content has one source, m_data or m_file, and whether the file is open decides which is read.
 */
#include "services/MultipartBodyStream.h"

#include <algorithm>
#include <cstring>

namespace inkora {

QByteArray MultipartBodyStream::head(const QList<KeyValuePair>& keyValues, const QString& boundary,
                                     const QString& fileName, const QString& fileParamName,
                                     const QString& fileContentType, bool hasContent)
{
    QByteArray out;
    const QByteArray b = boundary.toUtf8();
    for (const KeyValuePair& kv : keyValues) {
        out += "--" + b + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + kv.key().toUtf8() + "\"\r\n\r\n";
        out += kv.value().toUtf8();
        out += "\r\n";
    }
    // A file part needs both a parameter name and a content type. create() tests the same pair, so
    // tail() closes a part only when one was begun here.
    if (fileParamName.isEmpty() || fileContentType.isEmpty())
        return out;
    out += "--" + b + "\r\n";
    if (!fileName.isEmpty())
        out += "Content-Disposition: form-data; name=\"" + fileParamName.toUtf8() + "\"; filename=\"" + fileName.toUtf8()
               + "\"\r\n";
    else
        out += "Content-Disposition: form-data; name=\"" + fileParamName.toUtf8() + "\"\r\n";
    out += "Content-Type: " + fileContentType.toUtf8() + "\r\n";
    if (hasContent)
        out += "Content-Transfer-Encoding: binary\r\n\r\n";
    return out;
}

QByteArray MultipartBodyStream::tail(const QString& boundary, bool hasContent)
{
    return hasContent ? "\r\n--" + boundary.toUtf8() + "--" : QByteArray();
}

std::shared_ptr<MultipartBodyStream> MultipartBodyStream::create(const QList<KeyValuePair>& keyValues,
                                                                 const QString& boundary, const QString& fileName,
                                                                 const QString& fileParamName,
                                                                 const QString& fileContentType,
                                                                 const QByteArray& fileData, const QString& filePath)
{
    std::shared_ptr<MultipartBodyStream> s(new MultipartBodyStream());
    const bool hasPart = !fileParamName.isEmpty() && !fileContentType.isEmpty();
    // Data in memory wins when both sources are given; the path is then not opened.
    const bool hasContent = hasPart && (!fileData.isEmpty() || !filePath.isEmpty());
    if (hasContent) {
        if (!fileData.isEmpty()) {
            s->m_data = fileData;
            s->m_contentLength = fileData.size();
        } else {
            s->m_file.setFileName(filePath);
            // Unbuffered: the reads go straight into the transfer's buffer.
            if (!s->m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                return nullptr;
            s->m_contentLength = s->m_file.size();
        }
    }
    s->m_head = head(keyValues, boundary, fileName, fileParamName, fileContentType, hasContent);
    s->m_tail = tail(boundary, hasContent);
    // Opens the base device, which is separate from m_file. Unbuffered mode keeps QIODevice from
    // reading ahead of the caller.
    s->QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    return s;
}

void MultipartBodyStream::close()
{
    m_file.close();
    QIODevice::close();
}

qint64 MultipartBodyStream::readData(char* data, qint64 maxSize)
{
    qint64 done = 0;
    // Copies what fits or what the range still has, whichever is less. The offset must lie inside
    // the range, which the branches below ensure.
    auto fromMemory = [&](const QByteArray& bytes, qint64 offset) {
        const qint64 n = std::min(maxSize - done, qint64(bytes.size()) - offset);
        std::memcpy(data + done, bytes.constData() + offset, size_t(n));
        done += n;
        m_served += n;
    };
    const qint64 headEnd = m_head.size(), contentEnd = headEnd + m_contentLength, end = length();
    // With a head of 100, content of 50 and tail of 20, a read of 120 takes 100 and 20; the next
    // takes 30 and 20 and returns 50.
    while (done < maxSize && m_served < end) {
        if (m_served < headEnd) {
            fromMemory(m_head, m_served);
        } else if (m_served < contentEnd) {
            if (!m_file.isOpen()) {
                fromMemory(m_data, m_served - headEnd);
                continue;
            }
            // Stopping at contentEnd keeps a file that has grown since create() from pushing the
            // body past length().
            const qint64 want = std::min(maxSize - done, contentEnd - m_served);
            const qint64 got = m_file.read(data + done, want);
            if (got <= 0) {
                // Unreadable or shorter than it was: the body cannot be completed.
                setErrorString(QStringLiteral("The file to send could not be read to its end."));
                // Bytes already copied are delivered first; -1 follows on the next call if the
                // file still gives nothing.
                return done > 0 ? done : -1;
            }
            done += got;
            m_served += got;
        } else {
            fromMemory(m_tail, m_served - contentEnd);
        }
    }
    return done;
}

} // namespace inkora
