/*
 * Renders tool settings screens to PNG files for the pad and phone profiles in both themes, and
 * checks only that each grab gave an image. The table holds factories rather than screens, so a
 * screen is built after the profile and theme of its pass are set. With 14 entries, two profiles
 * and two themes, a run saves 56 pictures. The profile and the theme are shared state, which is
 * why they are set in the outer loops and the profile is put back at the end.
 */
#include "TestSupport.h"

#include "platform/device/DeviceProfile.h"
#include "platform/uikit/Animation.h"
#include "platform/uikit/Window.h"
#include "settings/Theme.h"
#include "settings/UserSettings.h"
#include "tools/BlendModesTableViewController.h"
#include "tools/BrushSettingsViewController.h"
#include "tools/ColorPickerSettingsViewController.h"
#include "tools/ScissorsSettingsViewController.h"
#include "tools/SoftSettingsViewController.h"

#include <gtest/gtest.h>

#include <functional>

using namespace inkora;
using platform::DeviceProfile;
using platform::ViewController;

namespace {

struct Screen {
    const char* name;
    std::function<ViewController::Ptr()> make;
};

// The screens as the tool panel fills them: from the stored defaults.
template <class T>
void fill(T& s)
{
    // A static in a template exists once per screen type and outlives the call, so a screen may go
    // on using it after fill returns.
    static UserSettings settings;
    // Screens without this method still compile, and fill then does nothing for them.
    if constexpr (requires { s.updateFromSettings(settings); })
        s.updateFromSettings(settings);
}

template <class T>
ViewController::Ptr plain()
{
    auto s = ViewController::create<T>();
    fill(*s);
    return s;
}

template <class T>
ViewController::Ptr withGlowAndTint()
{
    auto s = ViewController::create<T>();
    fill(*s);
    // Set after the fill, so the stored defaults do not have the last word on these two.
    s->setShowGlow(true);
    s->setShowTint(true);
    return s;
}

const Screen kScreens[] = {
    {"pen", withGlowAndTint<BrushSettingsViewController>},
    {"calligraphy", withGlowAndTint<CalligraphyPenSettingsViewController>},
    {"fill", plain<FloodFillSettingsViewController>},
    {"spray", plain<SpraySettingsViewController>},
    {"chalk", plain<ChalkSettingsViewController>},
    {"soft", plain<SoftSettingsViewController>},
    {"eraser", plain<EraserSettingsViewController>},
    {"clone", plain<CloneStampSettingsViewController>},
    {"blur", plain<BlurSettingsViewController>},
    {"smudge", plain<SmudgeSettingsViewController>},
    {"recolor", plain<RecolorSettingsViewController>},
    {"scissors-help", plain<ScissorsSettingsViewController>},
    {"eyedropper-help", plain<ColorPickerSettingsViewController>},
    {"blend-list",
     [] {
         auto l = ViewController::create<BlendModesTableViewController>(TableViewStyle::Grouped);
         l->setBlendMode(3);
         return l;
     }},
};

} // namespace

// Every tool screen in the pad and phone profiles, light and dark.
TEST(ToolSettingsScreenshots, EveryScreenInBothProfilesAndThemes)
{
    platform::Animation::ImmediateScope immediate;
    // The pad pass comes first because it uses the profile already current; only the phone pass
    // replaces it.
    for (bool phone : {false, true}) {
        if (phone) {
            DeviceProfile p = DeviceProfile::desktop();
            p.idiom = DeviceProfile::Idiom::Phone;
            p.screenBounds = QSizeF(375, 667);
            DeviceProfile::setCurrent(p);
        }
        // Theme 3 is saved as light and 2 as dark, as the file name below spells out.
        for (int theme : {3, 2}) {
            SetInkoraTheme(theme);
            test::runPending();
            for (const Screen& s : kScreens) {
                // Declared before the window, so the window is destroyed first and the screen
                // outlives it.
                ViewController::Ptr screen = s.make();
                platform::Window window;
                const bool list = QByteArray(s.name) == "blend-list";
                // The blend list keeps one narrow size in both profiles; the phone size equals the
                // screen bounds set above.
                window.resize(list ? QSize(300, 750) : phone ? QSize(375, 667) : QSize(540, 820));
                window.setRootViewController(screen);
                window.show();
                test::runPending();
                // For example "tool-settings-pen-phone-dark.png"; all three parts are needed to
                // keep the passes from overwriting each other.
                const QString name = QStringLiteral("tool-settings-%1-%2-%3.png")
                                         .arg(QString::fromLatin1(s.name), phone ? "phone" : "pad",
                                              theme == 2 ? "dark" : "light");
                const QImage shot = test::grabAndSave(&window, name);
                EXPECT_FALSE(shot.isNull()) << name.toStdString();
            }
        }
    }
    // The current profile is global, so tests that run later in this process would otherwise see a
    // phone.
    DeviceProfile::resetToDesktop();
}
