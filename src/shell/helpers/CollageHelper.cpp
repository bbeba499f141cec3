#include "shell/helpers/CollageHelper.h"

namespace inkora {

void CollageHelper::startCollage(const QString&) {}

} // namespace inkora
