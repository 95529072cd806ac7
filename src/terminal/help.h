// HELP at the prompt. Everything it types comes from the command reference
// (doc/commands.md) that the build embeds: its quick reference, the rows of
// its tables for one command or match construct, or its index.
#pragma once

#include <cstdint>
#include <string_view>

// Answers the help request whose topic is start..end, the text typed after
// the letters HELP (spaces around it do not count): no topic types the quick
// reference, "INDEX" the index of commands, a command or match construct
// ("FS", "^EA", with Ctrl-E typed as itself or as a caret and E) its
// entries; anything else gets one line saying so. Always 0.
int ZHelp(const uint8_t* start, const uint8_t* end);

// The same with the reference given: a text in the layout of
// doc/commands.md ("## " sections, tables, the quick reference's block).
int TypeHelp(std::string_view reference, const uint8_t* start, const uint8_t* end);
