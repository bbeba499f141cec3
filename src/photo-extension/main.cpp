#include "platform/foundation/Paths.h"
#include "settings/AppConstants.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv)
{
    // Its own folders, set before anything reads a path.
    inkora::platform::Paths::setExtensionProgram(true);
    QApplication app(argc, argv);
    // The settings, textures and fonts shared with the application lie in the
    // product's app group.
    inkora::AppConstants::setupAppGroup();
    QApplication::setApplicationName(QStringLiteral("Inkora Photo Edit"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Inkora Photo Edit"));
    window.resize(800, 600);
    window.show();
    if (QCoreApplication::arguments().contains(QStringLiteral("--quit-after-start")))
        QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
