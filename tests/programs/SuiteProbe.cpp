// A child process for the shared-settings tests: starts the settings the way the
// program it is built into does (the application: the edition set-up; the
// photo-editing program: its app group), prints the group and the brush width it
// reads, and with "write <width>" stores a new width and saves, as a program does
// when it leaves the foreground or ends an edit. With "font-picker" it prints what
// the font picker offers in that program instead.
#include "services/AppStartup.h"
#include "settings/AppConstants.h"
#include "settings/UserSettings.h"
#include "text/FontHelper.h"
#include "text/FontPickerViewController.h"
#include "base/FreeFunctions.h"

#include <QApplication>
#include <QLocale>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
#ifdef INKORA_EXTENSION
    inkora::AppConstants::setupAppGroup();
#else
    inkora::AppStartup::setup();
#endif
    inkora::UserSettings& settings = inkora::UserSettings::sharedInstance();
    std::printf("group=%s width=%s\n", qPrintable(inkora::AppGroupName()),
                qPrintable(QLocale::c().toString(settings.brushWidth(), 'f', 1)));
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 2 && args[1] == QLatin1String("font-picker")) {
        auto picker = inkora::platform::ViewController::create<inkora::FontPickerViewController>();
        picker->firstWillAppear();
        const int fonts = int(inkora::FontHelper::sharedInstance().fontInfo().size());
        std::printf("rows=%d fonts=%d button=%d\n", picker->numberOfRowsInSection(*picker->tableView(), 0), fonts,
                    picker->navigationItem().rightBarButtonItem() ? 1 : 0);
        std::fflush(stdout);
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("write")) {
        bool ok = false;
        const double width = QLocale::c().toDouble(args[2], &ok);
        if (!ok)
            return 2;
        settings.setBrushWidth(static_cast<float>(width));
        settings.save();
    }
    std::fflush(stdout);
    return 0;
}
