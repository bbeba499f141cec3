/*
 * Carries a picture file from disk to the colour picker's home screen: showImportView pushes the
 * screen, a click on its button runs choose(), and choose() reads the file, hands the picture over
 * and pops the screen. The home screen is held weakly, so an open import screen does not keep it
 * alive. The file question sits in a replaceable function, so choose() can also run without a
 * dialog.
 */
#include "color/ColorPickerImportViewController.h"

#include "color/VMColorPickerLook.h"
#include "platform/graphics/ImageIO.h"
#include "platform/uikit/NavigationController.h"

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace inkora {

ColorPickerImportViewController::ColorPickerImportViewController(std::weak_ptr<platform::ViewController> home)
    : m_home(std::move(home))
{
    // Title and window are looked up when the button is clicked, not here: showImportView sets the
    // title after the constructor has run.
    pickPictureFile = [this] {
        return QFileDialog::getOpenFileName(isViewLoaded() ? view()->window() : nullptr, title(), QString(),
                                            QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.jp2)"));
    };
}

void ColorPickerImportViewController::viewDidLoad()
{
    if (VMColorPickerBackgroundColor)
        VMColorPickerPaintBackground(view(), *VMColorPickerBackgroundColor);
    auto* layout = new QVBoxLayout(view());
    m_button = new QPushButton(title(), view());
    m_button->setObjectName(QStringLiteral("VMColorPickerImportChoose"));
    m_message = new QLabel(view());
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    layout->addStretch();
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    layout->addWidget(m_message);
    layout->addStretch();
    connect(m_button, &QPushButton::clicked, this, [this] { choose(); });
}

void ColorPickerImportViewController::viewWillAppear(bool animated)
{
    if (auto* nav = navigationController())
        nav->setToolbarHidden(true, animated);
}

void ColorPickerImportViewController::choose()
{
    const QString path = pickPictureFile ? pickPictureFile() : QString();
    if (path.isEmpty())
        return;
    auto image = platform::ImageIO::readFile(path);
    // An unreadable file leaves the screen up with the message, so another one can be chosen.
    if (!image || image->isNull()) {
        if (m_message)
            m_message->setText(tr("That file is not a picture that can be read."));
        return;
    }
    // If the home screen is gone or of another class the picture is dropped, but the screen still
    // goes back.
    auto home = std::dynamic_pointer_cast<VMColorPickerHomeViewController>(m_home.lock());
    if (home)
        home->finishImport(image);
    if (auto* nav = navigationController())
        nav->popViewController(true);
}

void ColorPickerImportViewController::showImportView(platform::NavigationController* nav,
                                                     VMColorPickerHomeViewController* home, const QString& title)
{
    if (!nav || !home)
        return;
    auto screen = platform::ViewController::create<ColorPickerImportViewController>(home->weak_from_this());
    screen->setTitle(title);
    nav->pushViewController(screen, true);
}

} // namespace inkora
