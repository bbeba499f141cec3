/*
 * Builds the picker's first screen: standard colours, the current swatch with its opacity slider,
 * and a toolbar that pushes the other screens. A standard colour goes straight to the home view,
 * while one picked on a pushed screen comes back through that screen's colorSelectedBlock, which
 * also pops it. Done first puts the colour into the Recent list on a worker, then
 * callDismissBlock() hands out a clone and runs the dismiss block; Cancel calls callDismissBlock()
 * at once. The owner's blocks are taken out of their members before they run, so a repeated call
 * finds them empty.
 */
#include "color/VMColorPickerHomeViewController.h"

#include "color/VMColorPickerGridViewController.h"
#include "color/VMColorPickerHueViewController.h"
#include "settings/VMColorPickerLook.h"
#include "color/VMColorPickerResources.h"
#include "color/VMColorPickerStore.h"
#include "color/VMColorPickerWheelViewController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/uikit/Animation.h"
#include "base/DeviceHardware.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace inkora {

namespace {

constexpr double kSwatch = 44;

QFont pickerFont()
{
    QFont f = VMColorPickerFont.value_or(QFont());
    // A configured font keeps its family and style, but its size is replaced so that fitText() has
    // a known start.
    f.setPixelSize(16);
    return f;
}

void styleLabel(QLabel* label)
{
    label->setFont(pickerFont());
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, VMColorPickerLabelColor.value_or(platform::Color::blackColor()).toQColor());
    label->setPalette(p);
    // Plain text keeps Qt from reading markup characters in a title as rich text.
    label->setTextFormat(Qt::PlainText);
}

// Shrinks the label's 16-pixel font until its text fits its width, not below
// `minimumScale` of it.
void fitText(QLabel* label, double minimumScale)
{
    // Starts from the full size each time, so a label shrunk for a long text grows back for a
    // shorter one. With a scale of 0.5 the sizes go from 16 down to 8 pixels; text that is still
    // too wide stays at the last size tried.
    QFont f = pickerFont();
    const double full = f.pixelSize();
    for (double px = full; px >= std::max(1.0, full * minimumScale); px -= 0.5) {
        f.setPixelSize(int(px));
        if (QFontMetricsF(f).horizontalAdvance(label->text()) <= label->width())
            break;
    }
    label->setFont(f);
}

void setCentre(QWidget* w, const QPointF& c)
{
    // Widgets sit on whole pixels, so the resulting centre can be half a pixel off the one asked
    // for. doLayout() therefore reads the swatch's centre back before it aligns others to it.
    w->move(int(std::lround(c.x() - w->width() / 2.0)), int(std::lround(c.y() - w->height() / 2.0)));
}

QPointF centreOf(const QWidget* w)
{
    // Goes through QRectF because QRect::center() works in integers: for a 44-pixel widget at 0 it
    // gives 21, not 22.
    return QRectF(w->geometry()).center();
}

// The busy indicator Done shows when its work takes a while: a spinner on a
// half-black veil that swallows touches.
class ActivityVeil : public QWidget {
public:
    explicit ActivityVeil(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("VMColorPickerActivityIndicator"));
        // Keeps mouse events from travelling up to the host widget under the veil.
        setAttribute(Qt::WA_NoMousePropagation);
        auto* bar = new QProgressBar(this);
        // With minimum and maximum both 0, Qt draws a busy indicator instead of a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        layout->addWidget(bar, 0, Qt::AlignCenter);
        layout->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 128));
    }
    void mousePressEvent(QMouseEvent*) override {}
};

} // namespace

// --- the picture button ---

VMColorPickerImageButton::VMColorPickerImageButton(QWidget* parent)
    : QAbstractButton(parent)
{
    resize(44, 44);
}

void VMColorPickerImageButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image.isNull())
        p.drawImage(QRectF(rect()), m_image);
    if (isDown())
        p.fillRect(rect(), QColor(0, 0, 0, 60));
}

// --- the home view ---

VMColorPickerHomeView::VMColorPickerHomeView(QWidget* parent)
    : QWidget(parent)
{
    m_standardColors = new VMColorPickerGridView(this);
    m_alphaLabel = new QLabel(VMCPTR(QStringLiteral("Opacity"), {1.0}), this);
    m_alphaLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    styleLabel(m_alphaLabel);
    m_currentColorLabel = new QLabel(VMCPTR(QStringLiteral("CurrentColor")), this);
    m_currentColorLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    styleLabel(m_currentColorLabel);
    m_alphaSlider = new QSlider(Qt::Horizontal, this);
    // The slider counts in thousandths, so 350 stands for an alpha of 0.35. The start value is set
    // before the signal is connected and so does not call alphaSliderValueChanged().
    m_alphaSlider->setRange(0, 1000);
    m_alphaSlider->setValue(1000);
    connect(m_alphaSlider, &QSlider::valueChanged, this, [this](int v) { alphaSliderValueChanged(v / 1000.0); });
    m_currentColorView = new VMColorPickerColorView(QRect(0, 0, int(kSwatch), int(kSwatch)), this);
    m_currentColorView->setObjectName(QStringLiteral("VMColorPickerCurrentColor"));
    m_addToFavoritesButton = new VMColorPickerImageButton(this);
    m_addToFavoritesButton->setObjectName(QStringLiteral("VMColorPickerAddToFavorites"));
    connect(m_addToFavoritesButton, &QAbstractButton::clicked, this, [this] { addToFavoritesButtonTapped(); });
    m_topDivider = new QWidget(this);
    m_topDivider->setAutoFillBackground(true);
    QPalette dp = m_topDivider->palette();
    dp.setColor(QPalette::Window, QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3, 0.3));
    m_topDivider->setPalette(dp);
    doLayout();
}

void VMColorPickerHomeView::setColor(const VMColorPickerColor::Ptr& color)
{
    m_color = color;
    if (color) {
        // Without the blocker the slider's rounded value would be written back into the colour: an
        // alpha of 0.3337 sets the slider to 334 and would return as 0.334.
        const QSignalBlocker block(m_alphaSlider);
        m_alphaSlider->setValue(int(std::lround(color->alpha() * 1000)));
    }
    m_currentColorView->setColor(color);
}

void VMColorPickerHomeView::setShowAlphaSlider(bool on)
{
    m_showAlphaSlider = on;
    doLayout();
}

double VMColorPickerHomeView::margin()
{
    return DeviceHardware::isIPad() ? 10 : 4;
}

// Works from top to bottom, each step reading the geometry the one before has set: label, swatch,
// button, slider, divider, grid. With the slider shown, width 320, margin 4 and 44-pixel swatch
// and button, the swatch centre is at (246, 54), the button's at (294, 54), the slider is 194
// wide, the divider lies at y 80 and the grid starts at 81.
void VMColorPickerHomeView::doLayout()
{
    if (!m_standardColors)
        return;
    const double m = margin();
    const double W = width(), H = height();
    const double bw = m_addToFavoritesButton->width(), sw = m_currentColorView->width(), sh = m_currentColorView->height();
    double dividerY = 0;
    if (m_showAlphaSlider) {
        m_alphaLabel->show();
        m_alphaSlider->show();
        m_alphaLabel->setGeometry(int(2 * m), int(m), 120, 24);
        m_currentColorLabel->setGeometry(int(W - 2 * m - 150), int(m), 150, 24);
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the edge: a
        // label at y 4 with height 24 has bottom 27 and ends at 28.
        const double labelBottom = m_currentColorLabel->geometry().bottom() + 1;
        setCentre(m_currentColorView, QPointF(W - m - bw - m - sw / 2, m + labelBottom + sh / 2));
        const QPointF swatch = centreOf(m_currentColorView);
        setCentre(m_addToFavoritesButton, QPointF(W - m - bw / 2, swatch.y()));
        const double left = m_currentColorView->geometry().left();
        m_alphaSlider->setGeometry(int(m), int(swatch.y() - 22), int(std::max(0.0, left - 30)), 44);
        dividerY = m + m_alphaSlider->geometry().bottom() + 1;
    } else {
        m_alphaLabel->hide();
        m_alphaSlider->hide();
        // Without the slider the row is grouped around the middle. At width 320 and margin 4 the
        // label ends at 156, the swatch starts at 164 and the button at 212.
        m_currentColorLabel->setGeometry(int(W / 2 - 150 - m), int(m), 150, 24);
        setCentre(m_currentColorView, QPointF(m + W / 2 + sw / 2, m + sh / 2));
        const QPointF swatch = centreOf(m_currentColorView);
        setCentre(m_currentColorLabel, QPointF(centreOf(m_currentColorLabel).x(), swatch.y()));
        setCentre(m_addToFavoritesButton, QPointF(m + (swatch.x() + sw / 2) + bw / 2, swatch.y()));
        dividerY = m + m_currentColorView->geometry().bottom() + 1;
    }
    // Fitting needs the label widths set above.
    fitText(m_alphaLabel, 0.5);
    fitText(m_currentColorLabel, 0.1);
    m_topDivider->setGeometry(0, int(dividerY), int(W), 1);
    const int gridTop = m_topDivider->geometry().bottom() + 1;
    m_standardColors->setGeometry(0, gridTop, int(W), int(std::max(0.0, H - gridTop)));
    // Comes last, because the number of standard colours follows from the grid's new size. Each
    // layout pass thus replaces the list.
    createStandardColors();
}

// Fills one page of n items: about two thirds hues, then greys, then the clear colour. For n = 12
// that is 8 hues at steps of 1/8, 3 greys at 0, 1/3 and 2/3, and clear. Hue 1 is left out because
// it equals hue 0. For n of 0 or 1 the list holds just the clear colour.
std::vector<VMColorPickerColor::Ptr> VMColorPickerHomeView::standardColorsFor(int n)
{
    std::vector<VMColorPickerColor::Ptr> list;
    const int k = 2 * (n / 3);
    if (n >= 3)
        for (int i = 0; i < k; ++i)
            list.push_back(VMColorPickerColor::initWithColor(platform::Color::hsb(double(i) / k, 1, 1, 1)));
    const int greys = n - k - 1;
    if (greys >= 1)
        for (int i = 0; i < greys; ++i)
            list.push_back(VMColorPickerColor::initWithColor(platform::Color::white(double(i) / greys, 1)));
    list.push_back(VMColorPickerColor::initWithColor(platform::Color::clearColor()));
    return list;
}

void VMColorPickerHomeView::createStandardColors()
{
    // Must run before itemsPerPage() is read, or the count would belong to the grid's former size.
    m_standardColors->prepareLayout();
    m_standardColors->setColors(standardColorsFor(m_standardColors->vmCollectionViewLayout().itemsPerPage()));
}

void VMColorPickerHomeView::alphaSliderValueChanged(double v)
{
    m_alphaLabel->setText(VMCPTR(QStringLiteral("Opacity"), {v}));
    fitText(m_alphaLabel, 0.5);
    if (!m_color)
        return;
    // Changes the object given to setColor(), not a copy, so other holders of that pointer see the
    // new alpha too. The swatch is then given the same pointer again to show it.
    m_color->setAlpha(v);
    m_currentColorView->setColor(m_color);
}

void VMColorPickerHomeView::addToFavoritesButtonTapped()
{
    if (m_color)
        VMColorPickerStore::sharedInstance().upsertColor(m_color, VMColorPickerStore::Favorites, true);
    animateAddToFavorites();
}

// Flies a copy of the current swatch to the favourites button and then shrinks it away. The copy
// is a child of the button's parent, so both ends of the path are in that widget's coordinates.
// Without a target, or with one that has no parent, nothing is shown.
void VMColorPickerHomeView::animateAddToFavorites()
{
    QWidget* target = m_favoritesView;
    if (!target || !target->parentWidget())
        return;
    // A second tap during a flight replaces the first one. The old swatch is deleted here, and
    // callbacks that still refer to it find their QPointer null.
    m_pathAnimation.stop(false);
    m_shrinkAnimation.stop(false);
    delete m_animateView;
    QWidget* bar = target->parentWidget();
    auto* fly = new VMColorPickerColorView(m_currentColorView->geometry(), bar);
    fly->setObjectName(QStringLiteral("VMColorPickerFlyingSwatch"));
    fly->setColor(m_color);
    fly->show();
    fly->raise();
    m_animateView = fly;
    const QPointF S = bar->mapFromGlobal(mapToGlobal(centreOf(m_currentColorView).toPoint()));
    const QPointF E = centreOf(target);
    QPainterPath path(S);
    // The path bends up and to the left, then runs straight to the target. From (200, 100) the
    // curve ends at (150, 50), with its control point at (195, 50).
    path.quadTo(QPointF(S.x() - 5, S.y() - 50), QPointF(S.x() - 50, S.y() - 50));
    path.lineTo(E);
    QPointer<VMColorPickerColorView> flying(fly);
    m_pathAnimation = platform::Animation::animateValue(
        0.7, 0, 1,
        [flying, path](double t) {
            // pointAtPercent() accepts positions from 0 to 1, so a step outside that range is
            // clamped.
            if (flying)
                setCentre(flying, path.pointAtPercent(std::clamp(t, 0.0, 1.0)));
        },
        [this, flying](bool) {
            // Goes on to the shrinking step if this swatch is still the current one, not one that
            // a later tap has replaced.
            if (flying && flying == m_animateView)
                animationDidStop();
        });
}

void VMColorPickerHomeView::animationDidStop()
{
    QPointer<VMColorPickerColorView> flying = m_animateView;
    if (!flying)
        return;
    // Each step scales this first geometry, not the last one, so the factors do not multiply up. A
    // 44-pixel swatch ends at 4 pixels around the same centre, and the lower bound of 1 keeps it
    // from becoming empty.
    const QRect start = flying->geometry();
    m_shrinkAnimation = platform::Animation::animateValue(
        0.33, 1, 0.1,
        [flying, start](double s) {
            if (!flying)
                return;
            const QSize size(std::max(1, int(start.width() * s)), std::max(1, int(start.height() * s)));
            QRect r(QPoint(), size);
            r.moveCenter(start.center());
            flying->setGeometry(r);
        },
        [flying](bool) {
            if (flying)
                flying->deleteLater();
        });
}

// --- the home screen ---

VMColorPickerHomeViewController::VMColorPickerHomeViewController()
    : m_homeView(new VMColorPickerHomeView)
{
    m_homeView->setObjectName(QStringLiteral("VMColorPickerHomeView"));
    QPointer<VMColorPickerHomeView> view(m_homeView);
    m_homeView->standardColors()->colorSelectedBlock = [view](const VMColorPickerColor::Ptr& c) {
        if (view)
            view->setColor(c);
    };
}

VMColorPickerHomeViewController::~VMColorPickerHomeViewController()
{
    // Until viewDidLoad() gives the home view a parent, this screen is its owner and must delete
    // it.
    if (m_homeView && !m_homeView->parent())
        delete m_homeView.data();
}

void VMColorPickerHomeViewController::setAddToFavoritesImage(const QImage& image)
{
    m_addToFavoritesImage = image;
    if (m_homeView)
        m_homeView->setAddToFavoritesImage(image);
}

void VMColorPickerHomeViewController::viewDidLoad()
{
    VMColorPickerBaseViewController::viewDidLoad();
    // Defaults fill in just the images that are still null, so those the owner set before loading
    // are kept.
    auto fill = [](QImage& image, const char* name) {
        if (image.isNull())
            image = VMColorPickerQImage(QLatin1String(name));
    };
    if (m_addToFavoritesImage.isNull())
        setAddToFavoritesImage(VMColorPickerQImage(QStringLiteral("images/default/vmcolorpicker-addtofavorites.png")));
    fill(favoritesImage, "images/default/vmcolorpicker-favorites.png");
    fill(hueImage, "images/default/vmcolorpicker-hue.png");
    fill(wheelImage, "images/default/vmcolorpicker-wheel.png");
    fill(importImage, "images/default/vmcolorpicker-import.png");
    // Has to follow the image defaults, since the buttons take their pictures while the toolbar is
    // built.
    buildToolbar();
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    // The screen holds the bar buttons and they hold these handlers, so a strong pointer here
    // would be a cycle that keeps the screen alive.
    auto self = [weak] { return std::static_pointer_cast<VMColorPickerHomeViewController>(weak.lock()); };
    m_cancelButton = platform::BarButtonItem::withSystemItem(platform::BarButtonItem::SystemItem::Cancel,
                                                             [self](platform::BarButtonItem&) {
                                                                 if (auto s = self())
                                                                     s->cancelTapped();
                                                             });
    m_doneButton = platform::BarButtonItem::withSystemItem(platform::BarButtonItem::SystemItem::Done,
                                                           [self](platform::BarButtonItem&) {
                                                               if (auto s = self())
                                                                   s->doneTapped();
                                                           });
    navigationItem().setLeftBarButtonItem(m_cancelButton);
    navigationItem().setRightBarButtonItem(m_doneButton);
    setTitle(VMCPTR(QStringLiteral("Colors")));
    m_homeView->setParent(view());
    m_homeView->setGeometry(view()->rect());
    m_homeView->show();
}

void VMColorPickerHomeViewController::viewDidLayoutSubviews()
{
    if (m_homeView && isViewLoaded())
        m_homeView->setGeometry(view()->rect());
}

void VMColorPickerHomeViewController::buildToolbar()
{
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    auto button = [this, weak](const QString& name, const QImage& image, QWidget* hosted,
                               void (VMColorPickerHomeViewController::*action)()) {
        auto* b = new VMColorPickerImageButton;
        b->setObjectName(QStringLiteral("VMColorPicker-") + name);
        b->resize(44, 44);
        b->setFixedSize(44, 44);
        if (!image.isNull())
            b->setImage(image);
        else if (hosted) {
            hosted->setParent(b);
            // Lets clicks on the hosted swatch reach the button that contains it.
            hosted->setAttribute(Qt::WA_TransparentForMouseEvents);
            hosted->lower();
        }
        // With the button as context, the connection ends when the button is destroyed.
        QObject::connect(b, &QAbstractButton::clicked, b, [weak, action] {
            if (auto s = std::static_pointer_cast<VMColorPickerHomeViewController>(weak.lock()))
                ((*s).*action)();
        });
        m_toolbarButtons.append(b);
        return platform::BarButtonItem::withCustomView(b);
    };
    // A 30-pixel swatch at offset 7 is centred in the 44-pixel button: 7 + 30 + 7 = 44.
    auto* recent = new VMColorPickerColorView(QRect(7, 7, 30, 30));
    recent->setColor(color());
    m_recentColorView = recent;
    platform::BarButtonItems items;
    items << platform::BarButtonItem::flexibleSpace();
    m_favoritesButton = button(QStringLiteral("favorites"), favoritesImage, nullptr, &VMColorPickerHomeViewController::favoritesTapped);
    items << m_favoritesButton << platform::BarButtonItem::fixedSpace(4);
    items << button(QStringLiteral("recent"), QImage(), recent, &VMColorPickerHomeViewController::recentTapped);
    items << platform::BarButtonItem::fixedSpace(4);
    items << button(QStringLiteral("hue"), hueImage, nullptr, &VMColorPickerHomeViewController::hueTapped);
    items << platform::BarButtonItem::fixedSpace(4);
    items << button(QStringLiteral("wheel"), wheelImage, nullptr, &VMColorPickerHomeViewController::wheelTapped);
    // Tested while the toolbar is built, so importBlock must be set before the view loads for the
    // button to appear.
    if (importBlock) {
        items << platform::BarButtonItem::fixedSpace(4);
        items << button(QStringLiteral("import"), importImage, nullptr, &VMColorPickerHomeViewController::importTapped);
    }
    items << platform::BarButtonItem::flexibleSpace();
    setToolbarItems(items);
}

QAbstractButton* VMColorPickerHomeViewController::toolbarButton(const QString& name) const
{
    for (const auto& b : m_toolbarButtons)
        if (b && b->objectName() == QStringLiteral("VMColorPicker-") + name)
            return b;
    return nullptr;
}

void VMColorPickerHomeViewController::viewWillAppear(bool animated)
{
    VMColorPickerBaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController())
        nav->setToolbarHidden(false, animated);
}

void VMColorPickerHomeViewController::viewDidAppear(bool)
{
    // Gives the add-to-favourites animation its end point; while this is null the animation is
    // skipped.
    if (m_homeView)
        m_homeView->setFavoritesView(m_favoritesButton ? m_favoritesButton->view() : nullptr);
}

void VMColorPickerHomeViewController::favoritesTapped()
{
    auto grid = platform::ViewController::create<VMColorPickerGridViewController>();
    grid->setTitle(VMCPTR(QStringLiteral("Favorites")));
    // The mode is set before the list, so the colours are laid out in it from the start and not
    // placed twice.
    grid->gridView()->setContentMode(VMColorPickerGridView::ContentMode::Top);
    grid->setList(VMColorPickerStore::Favorites);
    pushViewController(grid);
}

void VMColorPickerHomeViewController::recentTapped()
{
    auto grid = platform::ViewController::create<VMColorPickerGridViewController>();
    grid->setTitle(VMCPTR(QStringLiteral("Recent")));
    grid->gridView()->setContentMode(VMColorPickerGridView::ContentMode::Top);
    grid->setList(VMColorPickerStore::Recent);
    pushViewController(grid);
}

void VMColorPickerHomeViewController::hueTapped()
{
    auto hue = platform::ViewController::create<VMColorPickerHueViewController>();
    hue->setColor(color());
    pushViewController(hue);
}

void VMColorPickerHomeViewController::wheelTapped()
{
    auto wheel = platform::ViewController::create<VMColorPickerWheelViewController>();
    wheel->setColor(color());
    pushViewController(wheel);
}

void VMColorPickerHomeViewController::importTapped()
{
    if (importBlock)
        importBlock(navigationController(), this, VMCPTR(QStringLiteral("LoadTexture")));
}

void VMColorPickerHomeViewController::pushViewController(const std::shared_ptr<VMColorPickerBaseViewController>& vc)
{
    auto* nav = navigationController();
    if (!vc || !nav)
        return;
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    vc->colorSelectedBlock = [weak](const VMColorPickerColor::Ptr& c, VMColorPickerBaseViewController* screen) {
        auto self = std::static_pointer_cast<VMColorPickerHomeViewController>(weak.lock());
        if (!self)
            return;
        self->setColor(c);
        // A screen already on its way out is not popped again, since a second pop could remove a
        // different one.
        if (!(screen && screen->vmIsBeingDismissed()))
            if (auto* n = self->navigationController())
                n->popViewController(true);
    };
    nav->pushViewController(vc, true);
}

void VMColorPickerHomeViewController::finishImport(const platform::ConstImagePtr& image)
{
    if (!image)
        return;
    // If no colour can be made from the image, the current one stays.
    if (auto c = VMColorPickerColor::initWithImage(image))
        setColor(c);
}

platform::ImagePtr VMColorPickerHomeViewController::image() const
{
    // A plain colour has an rgbColor() and gives null here, as does having no colour; what remains
    // is a colour made from an image.
    const auto c = color();
    return c && !c->rgbColor() ? c->image() : nullptr;
}

void VMColorPickerHomeViewController::cancelTapped()
{
    callDismissBlock(true);
}

void VMColorPickerHomeViewController::doneTapped()
{
    // Disabling both buttons prevents a second tap while the work runs. willRelease() also reads
    // the disabled state as a sign that Done has been handled.
    if (m_cancelButton)
        m_cancelButton->setEnabled(false);
    if (m_doneButton)
        m_doneButton->setEnabled(false);
    QWidget* host = navigationController() ? navigationController()->view() : view();
    auto* veil = new ActivityVeil(host);
    veil->setGeometry(host->rect());
    veil->hide();
    m_indicator = veil;
    std::weak_ptr<platform::ViewController> weak = weak_from_this();
    QPointer<QWidget> shown(veil);
    // Work that finishes within 0.15 s shows no veil: finish() has cleared m_indicator by then, so
    // the test below fails.
    platform::Dispatch::mainAfter(0.15, [weak, shown] {
        auto self = std::static_pointer_cast<VMColorPickerHomeViewController>(weak.lock());
        if (!self || !shown || self->m_indicator != shown)
            return;
        // It fades in over 0.25 s.
        auto* fade = new QGraphicsOpacityEffect(shown);
        fade->setOpacity(0);
        shown->setGraphicsEffect(fade);
        shown->show();
        shown->raise();
        // The veil owns its effect and may be deleted during the fade, so each step checks the
        // veil and looks the effect up again.
        platform::Animation::animateValue(0.25, 0, 1, [shown](double a) {
            if (shown)
                if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(shown->graphicsEffect()))
                    e->setOpacity(a);
        });
    });
    // The colour is prepared on a worker and placed in the list on the main
    // thread, where the grids read it; the screen is held until then.
    auto self = std::static_pointer_cast<VMColorPickerHomeViewController>(shared_from_this());
    const auto current = color();
    auto finish = [self] {
        if (self->m_indicator)
            self->m_indicator->deleteLater();
        self->m_indicator = nullptr;
        self->callDismissBlock(false);
    };
    if (!current) {
        // Posted, not called directly, so that doneTapped() returns before the owner's dismiss
        // block runs.
        platform::Dispatch::main(finish);
        return;
    }
    VMColorPickerStore::sharedInstance().upsertColorAsync(current, VMColorPickerStore::Recent,
                                                          [finish](VMColorPickerColor::Ptr) { finish(); });
}

void VMColorPickerHomeViewController::callDismissBlock(bool cancelled)
{
    m_cancel = cancelled;
    if (!cancelled && colorSelectedBlock) {
        const auto current = color();
        // A moved-from std::function has no guaranteed state, so the member is also set to null.
        // It is empty before the call, and the block may therefore set a new one.
        auto block = std::move(colorSelectedBlock);
        colorSelectedBlock = nullptr;
        // The receiver gets a clone, not the object whose alpha the slider edits.
        block(current ? VMColorPickerColor::initWithClone(*current) : nullptr, this);
    }
    DismissBlock dismiss = std::move(dismissBlock);
    dismissBlock = nullptr;
    // Settings are saved before the dismiss block runs. That call comes last because it may let go
    // of this screen, after which no member may be touched.
    VMColorPickerStore::sharedInstance().saveColorSettings();
    if (dismiss)
        dismiss(cancelled);
}

// Handles a screen that goes away without Done or Cancel. If callDoneTappedInDealloc is set and
// the dismiss block has not been used, it acts like Done, but with the store's direct call and no
// veil. Otherwise it just saves the settings.
void VMColorPickerHomeViewController::willRelease()
{
    // Buttons that were not made, because the view never loaded, count as enabled, so such a
    // screen can still finish as Done.
    const bool buttonsEnabled = (!m_cancelButton || m_cancelButton->isEnabled()) && (!m_doneButton || m_doneButton->isEnabled());
    if (buttonsEnabled && callDoneTappedInDealloc && dismissBlock && !m_cancel) {
        if (const auto current = color())
            VMColorPickerStore::sharedInstance().upsertColor(current, VMColorPickerStore::Recent, true);
        callDismissBlock(false);
    } else {
        VMColorPickerStore::sharedInstance().saveColorSettings();
    }
}

} // namespace inkora
