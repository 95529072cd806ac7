// Included from the right.
#pragma once
