/*
 * Keeps the fixed look of the four themes in one table and hands out references into it, which
 * stay valid for the whole run.
 */
#include "ThemeStyle.h"

namespace gen {

const ThemeStyle& themeStyle(int theme)
{
    // Values follow the field order of ThemeStyle. Each row's number equals its index, and
    // drawBackground picks the pattern by that number.
    static const ThemeStyle styles[4] = {
        {0, "linen", "theme_linen_", QColor(0xf2ece0), QColor(0xe3a35e), QColor(0, 0, 0, 150), QColor(Qt::black),
         QColor(0x3a3631), 1.8, 0.22, 12, QColor(0, 0, 0, 90), QColor(0x5a554e), QColor(0xf2ece0), QColor(0x8c8070),
         QColor(0xd9cdb8)},
        {1, "modern", "theme_modern_", QColor(0xffffff), QColor(0x3fb6e6), QColor(0, 0, 0, 0), QColor(Qt::black),
         QColor(0x24272c), 1.5, 0.14, 0, QColor(0, 0, 0, 0), QColor(0x4a4f57), QColor(0xffffff), QColor(0x9aa0a8),
         QColor(0xffffff)},
        {2, "dark", "theme_dark_", QColor(0xdadada), QColor(0xff8a3d), QColor(0, 0, 0, 0), QColor(Qt::black),
         QColor(0x121212), 1.7, 0.22, 6, QColor(255, 255, 255, 40), QColor(0x3c3c3c), QColor(0xd8d8d8),
         QColor(0x202020), QColor(0x555555)},
        {3, "light", "theme_light_", QColor(0x3a3a3a), QColor(0x1e7ad6), QColor(0, 0, 0, 0), QColor(0xffffff),
         QColor(0xf1f1f1), 1.7, 0.22, 4, QColor(0, 0, 0, 35), QColor(0xc9c9c9), QColor(0xffffff), QColor(0xa8a8a8),
         QColor(0xbdbdbd)},
    };
    // An index outside 0 to 3, such as -1 or 4, gives linen.
    return styles[theme < 0 || theme > 3 ? 0 : theme];
}

} // namespace gen
