#pragma once
// The screen of the colour and size panel, with a cancel and a check button; the
// choice goes back through `dismissed` (cancelled YES or NO) and is read from the
// screen afterwards.
#include "tools/ColorAndSizeView.h"
#include "ui/BaseViewController.h"

#include <QPointer>

#include <QPushButton>

namespace inkora {

class ColorAndSizeViewController : public BaseViewController {
    Q_OBJECT
public:
    ColorAndSizeViewController();

    ColorAndSizeView* colorAndSizeView() const { return m_view; }
    bool hideColorPicker() const { return m_view->hideColorPicker(); }
    void setHideColorPicker(bool hide) { m_view->setHideColorPicker(hide); }
    bool hideSizePicker() const { return m_view->hideSizePicker(); }
    void setHideSizePicker(bool hide) { m_view->setHideSizePicker(hide); }
    const platform::Color& pickedColor() const { return m_view->pickedColor(); }
    void setPickedColor(const platform::Color& c) { m_view->setPickedColor(c); }
    double pickedSize() const { return m_view->pickedSize(); }
    void setPickedSize(double size) { m_view->setPickedSize(size); }

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* checkButton() const { return m_check; }

    void firstWillAppear() override;
    // Closed without either button (a press outside the popover): nothing picked.
    bool cancelByDefault() const override { return true; }

protected:
    void viewDidLayoutSubviews() override;

private:
    QPointer<ColorAndSizeView> m_view;
    QPointer<QPushButton> m_cancel;
    QPointer<QPushButton> m_check;
};

} // namespace inkora
