#include "search/search_string.h"

SearchString g_search_string;
