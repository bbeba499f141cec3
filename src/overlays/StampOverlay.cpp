#include "overlays/StampOverlay.h"
