#include "shell/helpers/EffectHelper.h"
