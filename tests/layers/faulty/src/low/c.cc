#include "low/c.h"

#include "high/b.h"      // goes up
#include "loose/made.h"  // generated, in no layer
#include "low/made.h"    // generated, in a layer: known

#include <high/d.h>  // goes up, in angle brackets
