#include "shell/helpers/ToolHelper.h"

#include "shell/MainViewController.h"

namespace inkora {

void ToolHelper::start()
{
    m_started = true;
    vc()->navigationItem().setHidesBackButton(true);
}

void ToolHelper::refreshFromSettings()
{
    ++m_refreshCount;
}

} // namespace inkora
