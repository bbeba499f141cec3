#pragma once
#include "base/Reader.h"
