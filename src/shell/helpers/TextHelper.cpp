#include "shell/helpers/TextHelper.h"
