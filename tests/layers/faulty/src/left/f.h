// Left of a pair of folders in one layer: includes the right.
#pragma once

#include "right/g.h"
