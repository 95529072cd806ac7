/*
 * Defines the shared file-name buffer, zeroed at start-up, so its length begins at 0.
 */
#include "text/file_name.h"

FileNameBuffer g_file_name;
