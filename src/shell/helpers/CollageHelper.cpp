#include "shell/helpers/CollageHelper.h"
