// The two programs of one product share one settings suite, whichever edition is
// installed: editions of the application and the photo-editing program, each a
// real process of its own over one home folder, read what the one before wrote.
#include "TestSupport.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Paths.h"
#include "settings/EditionSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace inkora;

namespace {

// Installs `bundle` as the edition for the child processes (the user's edition
// file of the shared home); install conversions go to a closed loopback port.
void installEdition(const QString& home, const QString& bundle)
{
    const QVariantMap edition{
        {QStringLiteral("bundleIdentifier"), bundle},
        {QStringLiteral("installConversion"), QVariantMap{{QStringLiteral("host"), QStringLiteral("http://127.0.0.1:9")}}}};
    const QString path = platform::Paths::join(home, QStringLiteral("config/edition.json"));
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(*platform::Json::write(edition));
}

struct ProbeRun {
    QString group;
    QString width;
};

// Runs a probe in the home; it prints the group and the width it read.
ProbeRun runProbe(const QString& program, const QString& home, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("INKORA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    ProbeRun r;
    for (const QString& part : QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '))) {
        if (part.startsWith(QLatin1String("group=")))
            r.group = part.mid(6);
        else if (part.startsWith(QLatin1String("width=")))
            r.width = part.mid(6);
    }
    return r;
}

} // namespace

TEST(SharedSuiteProcesses, EveryEditionAndThePhotoEditingProgramShareOneSuite)
{
    const QString app = QStringLiteral(INKORA_SUITE_PROBE);
    const QString photoEdit = QStringLiteral(INKORA_SUITE_PROBE_PHOTO_EDIT);
    if (photoEdit.isEmpty())
        GTEST_SKIP() << "the photo-editing program is not built";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString product = EditionSettings::current().product.bundleIdentifier;
    ASSERT_FALSE(product.isEmpty());
    const QString group = QStringLiteral("group.") + product;

    struct Step {
        const char* who;
        QString edition; // empty: the photo-editing program
        QString writes;
        QString reads;   // what the one before wrote
    };
    const QString pictavo = EditionSettings::current().sibling.bundleIdentifier;
    const std::vector<Step> steps = {
        {"free edition", product, QStringLiteral("11.0"), QString()},
        {"photo-editing program", QString(), QStringLiteral("12.0"), QStringLiteral("11.0")},
        {"pro edition", product + QStringLiteral("pro"), QStringLiteral("13.0"), QStringLiteral("12.0")},
        {"photo-editing program", QString(), QStringLiteral("14.0"), QStringLiteral("13.0")},
        {"ads edition", product + QStringLiteral("ads"), QStringLiteral("15.0"), QStringLiteral("14.0")},
        {"sibling's free edition", pictavo + QStringLiteral("free"), QStringLiteral("16.0"), QStringLiteral("15.0")},
        {"photo-editing program", QString(), QStringLiteral("17.0"), QStringLiteral("16.0")},
        {"free edition", product, QString(), QStringLiteral("17.0")},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.who);
        const bool photo = s.edition.isEmpty();
        if (!photo)
            installEdition(home.path(), s.edition);
        QStringList args;
        if (!s.writes.isEmpty())
            args << QStringLiteral("write") << s.writes;
        const ProbeRun r = runProbe(photo ? photoEdit : app, home.path(), args);
        EXPECT_EQ(r.group, group);
        if (!s.reads.isEmpty()) {
            EXPECT_EQ(r.width, s.reads);
        }
    }
    // One container for all of them.
    QDir groups(platform::Paths::join(home.path(), QStringLiteral("AppGroup")));
    EXPECT_EQ(groups.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{group});
}
