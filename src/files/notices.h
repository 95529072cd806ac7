// The "%" lines of the files layer: what the file layer found out while it
// opened, wrote and closed files (platform/file_io.h returns it as facts),
// told to the user. A notice informs and changes nothing; a failure is an
// error and goes through ReportError instead.
#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/file_io.h"

// Types one "%" line made of the pieces, in order. Every notice of the
// files layer goes through it.
void TypeNotice(std::initializer_list<std::string_view> pieces);

// What an open for output found beside the target: the files an editor
// that has ended left there, named up to four and the others counted.
void TellLeftovers(const Leftovers& found);
// A name too long to take ".bak": which name the backup gets instead.
void TellShortenedBackup(const OutputFile& file);
// What closing an output found another program had done to its target.
void TellTargetChange(const TargetChange& change);
// The attributes of the old file that the new one could not be given: the
// first named, the others counted, and why.
void TellLostAttributes(const AttributeLoss& lost);
// The file that holds the text of an output that could not be put in place.
void TellOutputKeptIn(const char* name);
// What an editor that has ended left beside a file just opened (path, with
// symbolic links followed; empty when unknown): a copy into the file cut
// short, edits saved at a hangup.
void TellWorkBeside(const char* path);
