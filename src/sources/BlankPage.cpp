/*
 * Sizes a new blank drawing from the screen and saves the current drawing as the previous one.
 * blankSizeFor is plain arithmetic on a BlankGeometry, while currentGeometry gathers that geometry
 * from the device and the root view. blankRect, blankSize and whitePage all measure afresh, so
 * their answer follows a change in the root view's shape.
 */
#include "sources/BlankPage.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "base/DeviceHardware.h"
#include "base/FreeFunctions.h"
#include "ui/PopupManager.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace inkora {

QSize BlankPage::blankSizeFor(const BlankGeometry& g)
{
    const double bar = (!g.phone || g.portrait || g.phone5_5Inch) ? 44 : 32;
    const double a = g.screenPoints.width(), b = g.screenPoints.height();
    double w = g.portrait ? std::min(a, b) : std::max(a, b);
    // For 375 by 667 points at scale 2 on a phone in portrait, h is 667 - 88 = 579. The pixels are
    // 750 by 1158, the factor for maxSide 2048 is about 1.769, and the result is 1326 by 2048.
    double h = (g.portrait ? std::max(a, b) : std::min(a, b)) - 2 * bar;
    const double scale = g.scale > 0 ? g.scale : 1.0;
    w = std::max(1.0, w * scale);
    h = std::max(1.0, h * scale);
    const double d = std::max(1, g.maxSide);
    // The smaller ratio makes the longer side meet maxSide and keeps the other within it. It
    // enlarges as well as shrinks.
    const double factor = std::min(d / w, d / h);
    // Rounded halves away from zero, then truncated; never below 1 by 1.
    const int fw = int(std::round(w * factor));
    const int fh = int(std::round(h * factor));
    return QSize(std::max(1, fw), std::max(1, fh));
}

BlankPage::BlankGeometry BlankPage::currentGeometry()
{
    const auto& device = platform::DeviceProfile::current();
    BlankGeometry g;
    g.screenPoints = device.screenBounds;
    g.scale = device.screenScale;
    g.phone = DeviceHardware::isPhone();
    g.phone5_5Inch = DeviceHardware::isPhone5_5Inch();
    g.maxSide = DeviceHardware::maxSuggestedImageSize();
    // Portrait follows the root screen's view; without one, the screen itself.
    QSizeF bounds = device.screenBounds;
    if (auto root = PopupManager::sharedInstance().rootViewController())
        if (QWidget* view = root->viewIfLoaded(); view && view->width() > 0 && view->height() > 0)
            bounds = QSizeF(view->size());
    // A square view counts as landscape, since the height has to be strictly greater.
    g.portrait = bounds.height() > bounds.width();
    return g;
}

QRect BlankPage::blankRect()
{
    return QRect(QPoint(0, 0), blankSizeFor(currentGeometry()));
}

QSize BlankPage::blankSize()
{
    return blankRect().size();
}

platform::ImagePtr BlankPage::whitePage()
{
    return ImageFromColorAndSize(platform::Color::whiteColor(), QSizeF(blankSize()));
}

QString BlankPage::recentImagePath()
{
    return platform::Paths::join(DocumentsDirectory(), QStringLiteral("recent1.img"));
}

bool saveRecentImage(DrawableImageView* canvas)
{
    if (!canvas || !canvas->info())
        return false;
    QVariantMap props = canvas->info()->props();
    // Removed from a local copy of the map, so the open document keeps its own entry.
    props.remove(QStringLiteral("undoState"));
    platform::OptionalError error;
    if (canvas->info()->saveToFile(BlankPage::recentImagePath(), 0, props, &error))
        return true;
    INKORA_LOG(QStringLiteral("previous drawing not kept: ") + (error ? error->description : QString()));
    return false;
}

} // namespace inkora
