#pragma once
#include "shell/Helper.h"
