/*
 * Frames the colour and size panel with a cancel button at the left and a check button at the
 * right. The panel is built in the constructor, the buttons when the screen first appears; a later
 * layout pass fits the panel and the check button to the new width.
 */
#include "tools/ColorAndSizeViewController.h"

#include "base/FreeFunctions.h"

#include <QPushButton>

namespace inkora {

namespace {

QPushButton* iconButton(const QString& image, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setFlat(true);
    b->setFixedSize(44, 44);
    if (platform::ImagePtr icon = KRIMG(image))
        b->setIcon(QIcon(QPixmap::fromImage(icon->uprightQImage())));
    else
        b->setText(image.startsWith(QLatin1Char('x')) ? QStringLiteral("✕") : QStringLiteral("✓"));
    b->setIconSize(QSize(40, 40));
    return b;
}

} // namespace

ColorAndSizeViewController::ColorAndSizeViewController()
{
    // The panel exists from the start: the caller sets its values before showing it.
    m_view = new ColorAndSizeView(view());
}

void ColorAndSizeViewController::firstWillAppear()
{
    BaseViewController::firstWillAppear();
    QWidget* v = view();
    // The 44 points left free at both sides are the buttons' places: a view 400 wide gives the
    // panel x 44 to 356.
    m_view->setGeometry(v->rect().adjusted(44, 0, -44, 0));
    m_view->show();
    m_cancel = iconButton(QStringLiteral("x-icon.png"), v);
    m_cancel->move(0, 0);
    connect(m_cancel.data(), &QPushButton::clicked, this, [this] { cancelTapped(); });
    m_check = iconButton(QStringLiteral("check-mark-icon.png"), v);
    m_check->move(v->width() - 44, 0);
    connect(m_check.data(), &QPushButton::clicked, this, [this] { doneTapped(); });
    m_cancel->show();
    m_check->show();
}

void ColorAndSizeViewController::viewDidLayoutSubviews()
{
    BaseViewController::viewDidLayoutSubviews();
    QWidget* v = viewIfLoaded();
    if (!v)
        return;
    if (m_view)
        m_view->setGeometry(v->rect().adjusted(44, 0, -44, 0));
    // A layout pass before firstWillAppear finds no buttons yet. The cancel button sits at the
    // origin and needs no move.
    if (m_check)
        m_check->move(v->width() - 44, 0);
}

} // namespace inkora
