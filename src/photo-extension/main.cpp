/*
 * Runs the photo editor as a program of its own: it reads the command line into Options, opens the
 * GUI application, prepares the shared settings and hands over to PhotoEditProgram. Mistakes on
 * the command line, help and version all end the program before a display is needed. The order
 * matters: the folders are chosen first, and the temporary core application must be gone before
 * the QApplication is made.
 */
#include "extensions/PhotoEditProgram.h"
#include "platform/foundation/Paths.h"
#include "settings/AppConstants.h"
#include "sources/ScreenScrollView.h"

#include <QApplication>
#include <QCommandLineParser>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    using namespace inkora;
    // Its own folders, set before anything reads a path.
    platform::Paths::setExtensionProgram(true);
    QCoreApplication::setApplicationName(QStringLiteral("Inkora Photo Edit"));
    QCoreApplication::setApplicationVersion(QStringLiteral("5.0"));

    // Declared outside the block so that the choices outlive the reader. Qt allows one application
    // object at a time, and the closing brace destroys the reader before QApplication is
    // constructed.
    PhotoEditProgram::Options options;
    {
        // Read before any display opens, so that --help and a mistyped option
        // work without one.
        QCoreApplication reader(argc, argv);
        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral(
            "Draw and write on one photo (JPEG or PNG). Done saves \"<name>-edited.jpg\" beside it.\n"
            "Exit status: 0 saved, 1 cancelled, 2 failed."));
        parser.addHelpOption();
        parser.addVersionOption();
        const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Write the edited photo to FILE."),
                                        QStringLiteral("FILE"));
        const QCommandLineOption adjustment(QStringLiteral("adjustment"),
                                            QStringLiteral("Write the edit's description (JSON) to FILE."),
                                            QStringLiteral("FILE"));
        const QCommandLineOption quitAfterStart(QStringLiteral("quit-after-start"),
                                                QStringLiteral("Start, then quit at once."));
        parser.addOption(output);
        parser.addOption(adjustment);
        parser.addOption(quitAfterStart);
        parser.addPositionalArgument(QStringLiteral("PHOTO"), QStringLiteral("The photo to edit."));
        // The core application does not consume these GUI options, so the parser has to know them
        // or it would reject them as unknown. Each is declared with a value: in "--platform
        // offscreen" the second word belongs to the option and is not counted as a photo.
        for (const char* name : {"platform", "display", "style", "qwindowgeometry"}) {
            QCommandLineOption qtOption(QString::fromLatin1(name), QString(), QStringLiteral("value"));
            qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
            parser.addOption(qtOption);
        }
        // parse is used instead of process, which would end the program itself with status 1 on a
        // mistake, and 1 means cancelled here. The price is that help and version have to be
        // answered by hand below.
        if (!parser.parse(QCoreApplication::arguments())) {
            std::fprintf(stderr, "inkora-photo-edit: %s\n", qPrintable(parser.errorText()));
            return PhotoEditProgram::Failed;
        }
        if (parser.isSet(QStringLiteral("help"))) {
            std::printf("%s", qPrintable(parser.helpText()));
            return 0;
        }
        if (parser.isSet(QStringLiteral("version"))) {
            std::printf("inkora-photo-edit 5.0\n");
            return 0;
        }
        options.quitAfterStart = parser.isSet(quitAfterStart);
        options.output = parser.value(output);
        options.adjustment = parser.value(adjustment);
        const QStringList photos = parser.positionalArguments();
        if (photos.size() > 1) {
            std::fprintf(stderr, "inkora-photo-edit: one photo at a time\n");
            return PhotoEditProgram::Failed;
        }
        if (!photos.isEmpty())
            options.photo = photos.first();
        // A missing photo is accepted only together with --quit-after-start, which the early
        // return further down relies on.
        if (photos.isEmpty() && !options.quitAfterStart) {
            std::fprintf(stderr, "inkora-photo-edit: no photo given (see --help)\n");
            return PhotoEditProgram::Failed;
        }
        // A comma-separated list from the environment; empty parts are dropped, so "a,,b" gives
        // two entries.
        const QString script = qEnvironmentVariable("INKORA_PHOTO_EDIT_SCRIPT");
        if (!script.isEmpty())
            options.script = script.split(QLatin1Char(','), Qt::SkipEmptyParts);
    }

    // A file-size limit makes a write fail (and be reported) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setDesktopFileName(QStringLiteral("inkora-photo-edit"));
    // The settings, textures and fonts shared with the application lie in the
    // product's app group.
    AppConstants::setupAppGroup();
    installImageScrollViewForScreens();
    if (options.photo.isEmpty())
        return 0; // --quit-after-start alone: the program starts and ends
    PhotoEditProgram program(options);
    // A status from start ends the program without entering the event loop, and a status of 0
    // counts as well, since the test is for the presence of a value. Otherwise the exit status is
    // the one the event loop returns.
    if (const auto status = program.start())
        return *status;
    return app.exec();
}
