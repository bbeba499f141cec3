#include "shell/helpers/StampHelper.h"

namespace inkora {

void StampHelper::startStamp(const QString&) {}

} // namespace inkora
