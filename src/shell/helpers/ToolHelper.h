#pragma once
#include "shell/BaseHelper.h"

namespace inkora {

// The main toolbar and navigation bar of the drawing screen and their commands.
// For now it keeps only what the session needs of it: a start and a refresh from
// the settings.
class ToolHelper : public BaseHelper {
    Q_OBJECT
public:
    using BaseHelper::BaseHelper;

    // Hides the drawing screen's back button.
    void start();
    // Zoom, grid and tool state follow the settings.
    void refreshFromSettings();

    bool isStarted() const { return m_started; }
    int refreshCount() const { return m_refreshCount; }

private:
    bool m_started = false;
    int m_refreshCount = 0;
};

} // namespace inkora
