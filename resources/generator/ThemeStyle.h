#pragma once
// The look of each theme as the generator draws it.
#include <QColor>
#include <QString>

namespace gen {

struct ThemeStyle {
    int number;
    QString folder;
    QString prefix;
    QColor ink;         // line work
    QColor accent;      // the second colour of an icon
    QColor shadow;      // pressed-in shadow under the ink (alpha 0: none)
    QColor barColour;   // what the icons lie on
    QColor background;  // the screen pattern's base
    double strokeWidth; // in the 24-unit box
    double tileRadius;  // share and source tiles, in parts of the side
    int tileGloss;      // percent lighter at the top, darker at the bottom
    QColor tileBorder;
    QColor sliderEmpty;
    QColor thumb;
    QColor thumbBorder;
    QColor thumbnailBorder;
};

const ThemeStyle& themeStyle(int theme);

} // namespace gen
