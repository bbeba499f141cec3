#pragma once
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace inkora::platform {

// A mail to be written in the user's mail client: recipients, subject, body
// (plain or HTML) and attachments. `send` hands it to the client through
// xdg-email; the client takes over from there. An HTML body is passed as its
// plain text (xdg-email carries text bodies only); attachments are written to
// private temporary files first.
class MailComposer {
public:
    using Ptr = std::shared_ptr<MailComposer>;
    enum class Result { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };
    // Called once the mail was handed over (Sent) or could not be (Failed).
    using Finished = std::function<void(MailComposer& composer, Result result, const OptionalError& error)>;

    static Ptr create() { return std::make_shared<MailComposer>(); }

    // Whether mail can be handed to a client here (xdg-email is installed, or a
    // test launcher stands in for it).
    static bool canSendMail();

    void setToRecipients(const QStringList& to) { m_to = to; }
    QStringList toRecipients() const { return m_to; }
    void setSubject(const QString& s) { m_subject = s; }
    QString subject() const { return m_subject; }
    void setMessageBody(const QString& body, bool isHTML)
    {
        m_body = body;
        m_html = isHTML;
    }
    QString messageBody() const { return m_body; }
    bool isBodyHTML() const { return m_html; }
    // The file name is reduced to its last part (no folders).
    void addAttachmentData(const QByteArray& data, const QString& mimeType, const QString& fileName);
    struct Attachment {
        QByteArray data;
        QString mimeType;
        QString fileName;
    };
    QList<Attachment> attachments() const { return m_attachments; }

    void setFinished(Finished f) { m_finished = std::move(f); }

    // The xdg-email argument list for this mail (attachment files written).
    QStringList arguments();
    // Hands the mail to the client and reports through the finished block.
    bool send();
    // Removes the attachment folders of earlier mails older than this (a day by
    // default); run before each mail's attachments are written.
    static void removeOldAttachments(qint64 olderThanSeconds = 24 * 3600);

private:
    void removeAttachmentFiles();
    QStringList m_to;
    QString m_subject;
    QString m_body;
    bool m_html = false;
    QList<Attachment> m_attachments;
    QStringList m_attachmentPaths;
    Finished m_finished;
};

} // namespace inkora::platform
