#include "shell/helpers/InsertHelper.h"
