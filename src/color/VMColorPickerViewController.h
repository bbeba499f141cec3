#pragma once
// The full colour picker's container (a navigation stack whose root is the
// home screen) and the base of its screens.
//
// Colour-reporting contract: a screen pushed by the home screen gets a
// colorSelectedBlock at push time; calling it with (colour, screen) makes the
// colour the home screen's current colour and, unless the screen has set
// vmIsBeingDismissed, pops the screen. Colours pass between screens by
// reference; only the result handed to the caller is a copy.
#include "color/VMColorPickerColor.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewController.h"

#include <functional>
#include <memory>

namespace inkora {

class VMColorPickerHomeViewController;

// Fills a view with a picker background colour (a pattern colour tiles its picture).
void VMColorPickerPaintBackground(QWidget* view, const platform::Color& color);

class VMColorPickerBaseViewController : public platform::ViewController {
    Q_OBJECT
public:
    using ColorSelectedBlock = std::function<void(const VMColorPickerColor::Ptr&, VMColorPickerBaseViewController*)>;

    VMColorPickerBaseViewController();

    ColorSelectedBlock colorSelectedBlock;
    virtual VMColorPickerColor::Ptr color() const { return m_color; }
    virtual void setColor(const VMColorPickerColor::Ptr& color) { m_color = color; }
    bool vmIsBeingDismissed() const { return m_beingDismissed; }
    void setVmIsBeingDismissed(bool on) { m_beingDismissed = on; }

protected:
    void viewDidLoad() override;
    // Pushed screens hide the container's toolbar; the home screen shows it again.
    void viewWillAppear(bool animated) override;

private:
    VMColorPickerColor::Ptr m_color;
    bool m_beingDismissed = false;
};

class VMColorPickerViewController : public platform::NavigationController {
    Q_OBJECT
public:
    using Ptr = std::shared_ptr<VMColorPickerViewController>;

    // The only way to make a picker: a new container whose root home screen
    // shows `color`. (The constructor is private: a picker made any other way
    // would lack its home screen.)
    static Ptr newColorPickerWithColor(const VMColorPickerColor::Ptr& color);

    // The first screen when it is a home screen, else nullptr.
    VMColorPickerHomeViewController* rootViewController() const;
    std::shared_ptr<VMColorPickerHomeViewController> rootViewControllerPtr() const;

protected:
    void loadView() override;

private:
    friend class platform::ViewController;
    explicit VMColorPickerViewController(const platform::ViewController::Ptr& root);
};

} // namespace inkora
