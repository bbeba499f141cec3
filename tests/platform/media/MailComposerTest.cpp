#include "TestSupport.h"

#include "platform/foundation/Paths.h"
#include "platform/media/ExternalOpener.h"
#include "platform/media/MailComposer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/time.h>

using namespace inkora::platform;

namespace {
QStringList mailFolders()
{
    return QDir(Paths::temporary()).entryList({QStringLiteral("mail-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}
} // namespace

// Attachments stay while the mail program may still read them; those of earlier
// mails older than a day go with the next mail, and a mail that could not be
// handed to a mail program leaves none.
TEST(MailComposer, AttachmentFilesAreCleanedUp)
{
    Paths::ensureDir(Paths::temporary());
    for (const QString& f : mailFolders())
        QDir(Paths::join(Paths::temporary(), f)).removeRecursively();
    // An attachment of a mail sent two days ago.
    const QString old = Paths::join(Paths::temporary(), QStringLiteral("mail-old"));
    Paths::ensureDir(old);
    {
        QFile f(Paths::join(old, QStringLiteral("picture.png")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const qint64 twoDaysAgo = QDateTime::currentSecsSinceEpoch() - 2 * 24 * 3600;
    const struct timeval times[2] = {{twoDaysAgo, 0}, {twoDaysAgo, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(old).constData(), times), 0);

    QStringList launched;
    ExternalOpener::setLauncher([&](const QString&, const QStringList& args) {
        launched = args;
        return true;
    });
    auto mail = MailComposer::create();
    mail->addAttachmentData("png", QStringLiteral("image/png"), QStringLiteral("drawing.png"));
    ASSERT_TRUE(mail->send());
    EXPECT_FALSE(QFileInfo::exists(old)) << "the old attachment went";
    ASSERT_EQ(mailFolders().size(), 1) << "this mail's stays for the mail program";
    const int at = int(launched.indexOf(QStringLiteral("--attach")));
    ASSERT_GE(at, 0);
    EXPECT_TRUE(QFile::exists(launched.value(at + 1)));

    // No mail program: nothing is left behind.
    ExternalOpener::setLauncher([](const QString&, const QStringList&) { return false; });
    auto failing = MailComposer::create();
    failing->addAttachmentData("png", QStringLiteral("image/png"), QStringLiteral("other.png"));
    EXPECT_FALSE(failing->send());
    EXPECT_EQ(mailFolders().size(), 1);
    ExternalOpener::setLauncher({});
}
