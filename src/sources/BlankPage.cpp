#include "sources/BlankPage.h"

#include "canvas/DrawableImageView.h"
#include "canvas/DrawingInfo.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "ui/DeviceHardware.h"
#include "ui/FreeFunctions.h"

#include <algorithm>
#include <cmath>

namespace inkora {

QSize BlankPage::blankSize()
{
    const auto& device = platform::DeviceProfile::current();
    const double scale = device.screenScale > 0 ? device.screenScale : 1.0;
    const double w = device.screenBounds.width() * scale;
    const double h = std::max(1.0, device.screenBounds.height() - kBarsHeight) * scale;
    const double side = DeviceHardware::maxSuggestedImageSize();
    const double fit = std::min(1.0, side / std::max(w, h));
    return QSize(std::max(1, int(std::floor(w * fit))), std::max(1, int(std::floor(h * fit))));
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
    props.remove(QStringLiteral("undoState"));
    platform::OptionalError error;
    if (canvas->info()->saveToFile(BlankPage::recentImagePath(), 0, props, &error))
        return true;
    INKORA_LOG(QStringLiteral("previous drawing not kept: ") + (error ? error->description : QString()));
    return false;
}

} // namespace inkora
