#include "shell/helpers/InsertHelper.h"

namespace inkora {

void InsertHelper::startInsert() {}

void InsertHelper::startInsertWithImage(const platform::ImagePtr&, bool) {}

void InsertHelper::startInsertWithView(QWidget*) {}

} // namespace inkora
