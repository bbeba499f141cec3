#include "shell/helpers/StampHelper.h"
