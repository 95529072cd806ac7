// Low.
#pragma once

#include "nowhere.h"  // names no file
