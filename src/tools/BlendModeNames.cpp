/*
 * Maps blend-mode numbers to their string-table keys through one shared list, where the position
 * is the number.
 */
#include "tools/BlendModeNames.h"

namespace inkora {

const QStringList& GetBlendModeStrings()
{
    // Reordering or inserting a name would shift the number of those after it:
    // "kCGBlendModeScreen" is mode 2 because it stands third.
    static const QStringList names = {
        QStringLiteral("kCGBlendModeNormal"),     QStringLiteral("kCGBlendModeMultiply"),
        QStringLiteral("kCGBlendModeScreen"),     QStringLiteral("kCGBlendModeOverlay"),
        QStringLiteral("kCGBlendModeDarken"),     QStringLiteral("kCGBlendModeLighten"),
        QStringLiteral("kCGBlendModeColorDodge"), QStringLiteral("kCGBlendModeColorBurn"),
        QStringLiteral("kCGBlendModeSoftLight"),  QStringLiteral("kCGBlendModeHardLight"),
        QStringLiteral("kCGBlendModeDifference"), QStringLiteral("kCGBlendModeExclusion"),
        QStringLiteral("kCGBlendModeHue"),        QStringLiteral("kCGBlendModeSaturation"),
        QStringLiteral("kCGBlendModeColor"),      QStringLiteral("kCGBlendModeLuminosity"),
    };
    return names;
}

QString StringFromBlendMode(std::uint32_t blendMode)
{
    const QStringList& names = GetBlendModeStrings();
    // Comparing as unsigned needs one test for both ends: 16 fails it, and so does −1, which
    // arrives as 4294967295.
    if (blendMode >= static_cast<std::uint32_t>(names.size()))
        return QString();
    return names.at(static_cast<int>(blendMode));
}

} // namespace inkora
