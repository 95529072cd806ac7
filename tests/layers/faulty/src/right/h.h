// Includes the left: no two modules circle, but the two folders do.
#pragma once

#include "left/k.h"
