#include "low/c.h"

#include "high/b.h"      // goes up
#include "low/made.h"    // generated, in a layer: known
#include "loose/made.h"  // generated, in no layer
