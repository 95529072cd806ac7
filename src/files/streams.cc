#include "files/streams.h"

StreamTable g_streams{};
