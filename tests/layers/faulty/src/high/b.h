// Half of a circle.
#pragma once

#include "high/d.h"
