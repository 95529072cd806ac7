/*
 * Holds the single search string that searches and Q-registers share.
 */
#include "text/search_text.h"

// Static storage starts zeroed, so length is 0 before any search.
SearchString g_search_string;
