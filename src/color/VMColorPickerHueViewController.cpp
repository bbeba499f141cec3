/*
 * Shows a paged grid of generated shades above a hue bar and keeps the two in step. Scrolling the
 * grid moves the indicator along the bar, and a tap or pan on the bar scrolls the grid to the
 * matching page. Each resize lays out the grid first, then generates colours for the rows and
 * columns that fit, then restores the page. The controller builds the view when it first appears
 * and passes a picked colour on to its own block.
 */
#include "color/VMColorPickerHueViewController.h"

#include "settings/VMColorPickerLook.h"
#include "color/VMColorPickerResources.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/GestureRecognizer.h"

#include <QGraphicsDropShadowEffect>
#include <QResizeEvent>

#include <cmath>

namespace inkora {

VMColorPickerHueView::VMColorPickerHueView(QWidget* parent)
    : QWidget(parent)
{
    m_hueGrid = new VMColorPickerGridView(this);
    // The blocks hold a guarded pointer, which turns null when the view is deleted, so a late
    // scroll or gesture does nothing.
    QPointer<VMColorPickerHueView> self(this);
    m_hueGrid->scrolledBlock = [self] {
        if (self)
            self->updatePage();
    };
    m_hueBar = new QLabel(this);
    m_hueBar->setObjectName(QStringLiteral("VMColorPickerHueBar"));
    m_hueBar->setScaledContents(true);
    m_hueBar->setPixmap(QPixmap::fromImage(VMColorPickerQImage(QStringLiteral("images/common/vmcolorpicker-color-bar.png"))));
    auto onBar = [self](platform::GestureRecognizer& g) {
        if (self)
            self->scrollFromColorBarPoint(g.locationInView(self->m_hueBar));
    };
    platform::addGestureRecognizer(m_hueBar, new platform::TapGestureRecognizer(onBar));
    platform::addGestureRecognizer(m_hueBar, new platform::PanGestureRecognizer(onBar));
    m_hueIndicator = new QLabel(this);
    m_hueIndicator->setObjectName(QStringLiteral("VMColorPickerHueIndicator"));
    m_hueIndicator->setScaledContents(true);
    // The indicator lies over the bar; letting mouse events through means a press on it still
    // reaches the bar's recognizers.
    m_hueIndicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QImage guide = VMColorPickerQImage(QStringLiteral("images/common/vmcolorpicker-brightnessguide.png"), QSize(16, 48));
    m_hueIndicator->setPixmap(QPixmap::fromImage(guide));
    // Converts image pixels to points: a guide 32 pixels wide at ratio 2 becomes 16 wide.
    m_hueIndicator->resize(QSize(guide.width(), guide.height()) / std::max(1.0, guide.devicePixelRatio()));
    auto* shadow = new QGraphicsDropShadowEffect(m_hueIndicator);
    shadow->setColor(QColor(0, 0, 0, 204));
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(2);
    m_hueIndicator->setGraphicsEffect(shadow);
    handleFrameChange();
}

void VMColorPickerHueView::resizeEvent(QResizeEvent*)
{
    // The page shown before the change is shown after it.
    if (m_hueGrid)
        m_lastPage = m_hueGrid->page();
    handleFrameChange();
}

void VMColorPickerHueView::handleFrameChange()
{
    if (!m_hueGrid)
        return;
    const int page = m_lastPage;
    const int W = width(), H = height();
    // The bar is 44 high with a margin of 10, and the grid ends 10 above it: at height 400 the bar
    // starts at 346 and the grid is 336 high.
    m_hueBar->setGeometry(10, H - 10 - 44, std::max(0, W - 20), 44);
    m_hueGrid->setGeometry(0, 0, W, std::max(0, H - 10 - 44 - 10));
    // The order matters: createDataSource reads the rows and columns of this layout, and the
    // offset below is a multiple of the new grid width.
    m_hueGrid->prepareLayout();
    createDataSource();
    m_hueGrid->setContentOffset(QPointF(double(page) * m_hueGrid->width(), 0), false);
    QPointer<VMColorPickerHueView> self(this);
    platform::Dispatch::mainAfter(0.1, [self] {
        if (self)
            self->updatePage();
    });
}

std::vector<VMColorPickerColor::Ptr> VMColorPickerHueView::hueColorsFor(int R, int C, int n)
{
    std::vector<VMColorPickerColor::Ptr> out;
    // A grid with no room for a swatch gets no colours; this also keeps C and R from being zero
    // divisors below.
    if (R < 1 || C < 1 || n < 1)
        return out;
    out.reserve(size_t(12 * n));
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < n; ++j) {
            // Saturation runs from 0.25 to just under 0.75 and brightness from 1 to just above
            // 0.5. With 6 columns and 4 rows, j = 7 is column 1, row 1: saturation 0.333,
            // brightness 0.875.
            const int column = j % C, row = j / C;
            const double hue = (30.0 * i) / 360.0;
            const double saturation = 0.25 + column * 1.0 / (2.0 * C);
            const double brightness = 1.0 - row * 1.0 / (2.0 * R);
            out.push_back(VMColorPickerColor::initWithColor(platform::Color::hsb(hue, saturation, brightness, 1)));
        }
    return out;
}

void VMColorPickerHueView::createDataSource()
{
    auto& layout = m_hueGrid->vmCollectionViewLayout();
    // Passing itemsPerPage as the count makes each hue fill exactly one page, which is what ties
    // the pages to the twelve segments of the bar.
    m_hueColors = hueColorsFor(layout.rows(), layout.columns(), layout.itemsPerPage());
    m_hueGrid->setColors(m_hueColors);
    updatePage();
}

void VMColorPickerHueView::updatePage()
{
    const QSizeF content = m_hueGrid->contentSize();
    const double gw = m_hueGrid->width();
    // With no more than one page there is nothing to scroll, and the division below would be by
    // zero or nearly so.
    if (content.width() <= 0 || content.height() <= 0 || content.width() < gw + 1)
        return;
    const QRectF bar = m_hueBar->geometry();
    const double s = bar.width() / 12;
    // The scrolled fraction maps to segment centres. For a bar 300 wide at x = 10, s is 25: the
    // first page gives 22.5 and the last 275 + 12.5 + 10 = 297.5.
    const double x = m_hueGrid->contentOffset().x() / (content.width() - gw) * (bar.width() - s) + s / 2 + bar.x();
    const QSizeF is = m_hueIndicator->size();
    m_hueIndicator->move(int(std::lround(x - is.width() / 2)), int(std::lround(bar.center().y() - is.height() / 2)));
    m_hueIndicator->raise();
}

void VMColorPickerHueView::scrollFromColorBarPoint(const QPointF& p)
{
    const double segment = m_hueBar->width() / 12.0;
    if (segment <= 0)
        return;
    // On a bar 300 wide, x = 130 gives 130 / 25 = 5.2, so page 5. Truncation goes towards zero, so
    // a finger 10 left of the bar still means page 0.
    const int page = int(std::trunc(p.x() / segment));
    m_hueGrid->scrollRectToVisible(QRectF(page * double(m_hueGrid->width()), 0, m_hueGrid->width(), m_hueGrid->height()), true);
}

void VMColorPickerHueViewController::viewWillAppear(bool animated)
{
    VMColorPickerBaseViewController::viewWillAppear(animated);
    // The screen can appear many times; the view and its scroll position are kept from the first.
    if (m_hueView)
        return;
    setTitle(VMCPTR(QStringLiteral("Hue")));
    auto* hue = new VMColorPickerHueView(view());
    hue->setGeometry(view()->rect());
    if (VMColorPickerHighlightLastHue)
        hue->hueGrid()->setHighlightColor(color());
    // A weak pointer, so the block stored in the grid does not keep the controller alive.
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    hue->hueGrid()->colorSelectedBlock = [weak](const VMColorPickerColor::Ptr& c) {
        auto self = std::static_pointer_cast<VMColorPickerHueViewController>(weak.lock());
        if (!self)
            return;
        self->setColor(c);
        if (self->colorSelectedBlock)
            self->colorSelectedBlock(c, self.get());
    };
    // Qt does not show a child added to an already visible parent by itself.
    hue->show();
    m_hueView = hue;
}

void VMColorPickerHueViewController::viewDidLayoutSubviews()
{
    if (m_hueView)
        m_hueView->setGeometry(view()->rect());
}

} // namespace inkora
