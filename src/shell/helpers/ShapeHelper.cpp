#include "shell/helpers/ShapeHelper.h"
