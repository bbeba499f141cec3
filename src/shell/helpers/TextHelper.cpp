#include "shell/helpers/TextHelper.h"

namespace inkora {

void TextHelper::startText(const QString&, const QString&) {}

} // namespace inkora
