// Included from the left.
#pragma once
