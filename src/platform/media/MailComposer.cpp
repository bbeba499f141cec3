/*
 * Collects a mail's parts and hands them to xdg-email as command-line arguments. Attachments stay
 * in memory until arguments writes them to temporary folders, since the mail program takes file
 * paths. send builds the arguments, launches the program and then reports to the finish callback.
 */
#include "platform/media/MailComposer.h"

#include "platform/foundation/Paths.h"
#include "platform/media/ExternalOpener.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextDocumentFragment>
#include <QUuid>

namespace inkora::platform {

bool MailComposer::canSendMail()
{
    // An installed launcher counts as a mail program, so xdg-email need not exist then.
    return ExternalOpener::hasCustomLauncher() || !ExternalOpener::findProgram(QStringLiteral("xdg-email")).isEmpty();
}

void MailComposer::addAttachmentData(const QByteArray& data, const QString& mimeType, const QString& fileName)
{
    // Only the last path component is kept, with backslashes treated as separators: "a\b/c.txt"
    // becomes "c.txt". This keeps the file inside its own folder; names that leave nothing usable
    // become "attachment".
    QString name = QFileInfo(QString(fileName).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("attachment");
    m_attachments.append({data, mimeType, name});
}

void MailComposer::removeOldAttachments(qint64 olderThanSeconds)
{
    // The mail program reads the files after xdg-email has returned, so they stay
    // for a while; those of earlier mails go at the next one.
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-olderThanSeconds);
    // The "mail-" prefix must match the folder names made in arguments, or old folders would never
    // be found.
    QDir temp(Paths::temporary());
    for (const QFileInfo& info :
         temp.entryInfoList({QStringLiteral("mail-*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        if (info.lastModified().toUTC() < limit)
            QDir(info.absoluteFilePath()).removeRecursively();
}

// Deletes each file's whole folder, which works because no two attachments share one. Clearing the
// paths makes the next arguments call write the files again.
void MailComposer::removeAttachmentFiles()
{
    for (const QString& p : m_attachmentPaths)
        QDir(QFileInfo(p).absolutePath()).removeRecursively();
    m_attachmentPaths.clear();
}

QStringList MailComposer::arguments()
{
    QStringList args{QStringLiteral("--utf8")};
    if (!m_subject.isEmpty())
        args << QStringLiteral("--subject") << m_subject;
    if (!m_body.isEmpty())
        args << QStringLiteral("--body")
             << (m_html ? QTextDocumentFragment::fromHtml(m_body).toPlainText() : m_body);
    // Equal counts mean the files are already written, so a repeated call reuses them; after
    // another attachment is added, all are written anew.
    if (m_attachmentPaths.size() != m_attachments.size()) {
        m_attachmentPaths.clear();
        removeOldAttachments();
        // Each attachment in its own private folder, under the name it was given.
        for (const Attachment& a : m_attachments) {
            const QString dir = Paths::join(Paths::temporary(),
                                            QStringLiteral("mail-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
            Paths::ensureDir(dir);
            const QString path = Paths::join(dir, a.fileName);
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(a.data);
            m_attachmentPaths << path;
        }
    }
    for (const QString& p : m_attachmentPaths)
        args << QStringLiteral("--attach") << p;
    // Recipients come last; one that could read as an option is left out.
    for (const QString& to : m_to)
        if (!to.trimmed().isEmpty() && !to.trimmed().startsWith(QLatin1Char('-')))
            args << to.trimmed();
    return args;
}

bool MailComposer::send()
{
    const bool ok = ExternalOpener::launch(QStringLiteral("xdg-email"), arguments());
    if (!ok)
        removeAttachmentFiles(); // no mail program will read them
    // The callback runs before send returns, with failed attachments already removed. Sent only
    // means that the mail program was started, not that the user sent the mail.
    if (m_finished) {
        OptionalError error;
        if (!ok)
            error = Error{QStringLiteral("InkoraMailDomain"), 1, QStringLiteral("The mail program could not be started."), {}};
        m_finished(*this, ok ? Result::Sent : Result::Failed, error);
    }
    return ok;
}

} // namespace inkora::platform
