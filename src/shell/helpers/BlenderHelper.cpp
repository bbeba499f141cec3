#include "shell/helpers/BlenderHelper.h"
