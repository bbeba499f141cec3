/*
 * Builds the picker as a navigation controller around a home screen and gives its screens a common
 * background and bar behaviour. The factory creates the home screen, wraps it and hands it the
 * colour; the views follow later in loadView. Both root accessors find the home screen again as
 * the first controller of the stack.
 */
#include "color/VMColorPickerViewController.h"

#include "color/VMColorPickerHomeViewController.h"
#include "settings/VMColorPickerLook.h"

#include <QBrush>
#include <QPalette>
#include <QWidget>

namespace inkora {

void VMColorPickerPaintBackground(QWidget* w, const platform::Color& color)
{
    // Without this flag Qt leaves a child widget's background unpainted, and the palette set below
    // would not show.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    if (color.isPattern() && color.patternImage())
        p.setBrush(QPalette::Window, QBrush(color.patternImage()->uprightQImage()));
    else
        p.setColor(QPalette::Window, color.toQColor());
    w->setPalette(p);
}

VMColorPickerBaseViewController::VMColorPickerBaseViewController()
{
    setEdgesForExtendedLayout(0);
    setExtendedLayoutIncludesOpaqueBars(false);
    setAutomaticallyAdjustsScrollViewInsets(false);
}

// With no background colour set, the view keeps its own look; the picker's loadView falls back to
// white instead.
void VMColorPickerBaseViewController::viewDidLoad()
{
    if (VMColorPickerBackgroundColor)
        VMColorPickerPaintBackground(view(), *VMColorPickerBackgroundColor);
}

// Hides the shared toolbar whenever such a screen appears, although the factory turns it on. A
// screen outside a navigation controller has none to hide.
void VMColorPickerBaseViewController::viewWillAppear(bool animated)
{
    if (auto* nav = navigationController())
        nav->setToolbarHidden(true, animated);
}

VMColorPickerViewController::VMColorPickerViewController(const platform::ViewController::Ptr& root)
    : platform::NavigationController(root)
{
}

VMColorPickerViewController::Ptr VMColorPickerViewController::newColorPickerWithColor(const VMColorPickerColor::Ptr& color)
{
    auto home = platform::ViewController::create<VMColorPickerHomeViewController>();
    auto picker = platform::ViewController::create<VMColorPickerViewController>(home);
    home->setColor(color);
    picker->setToolbarHidden(false);
    // The back swipe does not exist here: back is the bar's button only.
    return picker;
}

void VMColorPickerViewController::loadView()
{
    // The views are made when the picker is shown, after the bridge has set the
    // home screen up.
    platform::NavigationController::loadView();
    // Painted only after the base class has made the view.
    if (QWidget* v = viewIfLoaded())
        VMColorPickerPaintBackground(v, VMColorPickerBackgroundColor.value_or(platform::Color::whiteColor()));
}

// Gives nullptr for an empty stack or when the first controller is of another type, so callers
// must check. The pointer does not keep the screen alive; rootViewControllerPtr does.
VMColorPickerHomeViewController* VMColorPickerViewController::rootViewController() const
{
    const auto stack = viewControllers();
    return stack.isEmpty() ? nullptr : dynamic_cast<VMColorPickerHomeViewController*>(stack.first().get());
}

std::shared_ptr<VMColorPickerHomeViewController> VMColorPickerViewController::rootViewControllerPtr() const
{
    const auto stack = viewControllers();
    return stack.isEmpty() ? nullptr : std::dynamic_pointer_cast<VMColorPickerHomeViewController>(stack.first());
}

} // namespace inkora
