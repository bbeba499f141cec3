#include "effects/StampOverlay.h"
