#pragma once
// Stand-in for the image-source grid (ImageSourcePickerViewController) as the
// picker's import screen: one button that asks for a picture file and hands
// the picture to the home screen's finishImport, then goes back. To be replaced
// by the image sources when they are part of the program.
#include "color/VMColorPickerHomeViewController.h"
#include "platform/uikit/ViewController.h"

#include <QPointer>

#include <functional>

class QPushButton;
class QLabel;

namespace inkora {

class ColorPickerImportViewController : public platform::ViewController {
    Q_OBJECT
public:
    explicit ColorPickerImportViewController(std::weak_ptr<platform::ViewController> home);

    // Asks for a file (empty: none chosen); a file dialog by default.
    std::function<QString()> pickPictureFile;
    // Reads the chosen file and hands it on; a file that is no picture says so.
    void choose();
    QPushButton* chooseButton() const { return m_button; }
    QLabel* messageLabel() const { return m_message; }

    // Pushes the import screen onto `nav` under `title` (the import block).
    static void showImportView(platform::NavigationController* nav, VMColorPickerHomeViewController* home,
                               const QString& title);

protected:
    void viewDidLoad() override;
    // Like the picker's own pushed screens, it hides the container's toolbar.
    void viewWillAppear(bool animated) override;

private:
    std::weak_ptr<platform::ViewController> m_home;
    QPointer<QPushButton> m_button;
    QPointer<QLabel> m_message;
};

} // namespace inkora
