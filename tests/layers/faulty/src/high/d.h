// The other half.
#pragma once

#include "high/b.h"
