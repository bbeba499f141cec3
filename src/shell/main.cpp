#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include "platform/foundation/Defaults.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Inkora"));
    QApplication::setApplicationVersion(QStringLiteral("5.0"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Inkora"));
    window.resize(1024, 768);
    window.show();

    if (QCoreApplication::arguments().contains(QStringLiteral("--quit-after-start")))
        QTimer::singleShot(0, &app, &QApplication::quit);

    int rc = app.exec();
    inkora::platform::Defaults::synchronizeAll();
    return rc;
}
