#pragma once
#include "shell/BaseHelper.h"
#include <QString>

namespace inkora {

// The text mode of the drawing screen (typed, outlined text burned into the drawing).
class TextHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;

    // Enters text mode with the text (empty: none yet) and the fonts folder. Shows
    // nothing until the text feature fills it in.
    void startText(const QString& text, const QString& fontsPath);
};

} // namespace inkora
