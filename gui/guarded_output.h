// The window's writes ask the write guard (report/write_guard.h) with the
// open source as its input, and make new files only: what is opened is
// looked at by identity before a byte is written.
#pragma once

#include <string>

class CNtfs;
class write_guard;

// Adds the files and devices the volume reads (by their open descriptors)
// to guard as inputs, named shown in refusals.
void add_source_inputs(write_guard& guard, const CNtfs* volume, const std::string& shown);
// Creates path as a new file (create_new_file, fileio/output_file.h) the
// guard allows: an existing path the guard refuses (the open source, a hard
// link to it) is refused with the guard's reason, any other existing one as
// never replaced. fd is the new file's descriptor; -1 and false with why
// (the path named in it) otherwise, nothing made.
bool create_guarded_file(const write_guard& guard, const std::string& path, int& fd, std::string& why);
// bytes as a new file at path, made by create_guarded_file; a write that
// fails takes the file back. False with why.
bool write_new_file(const write_guard& guard, const std::string& path, const std::string& bytes, std::string& why);
