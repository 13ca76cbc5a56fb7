// Where the program lives and where its readme is looked for.
#pragma once

#include <string>
#include <vector>

namespace nesk_gui {

extern const char* const readme_file_name;  // "nesk_readme.htm"

// The part of a path before its last "/" (a "\" is a byte of a name like
// any other); false when it has none.
bool folder_before_last_separator(const std::string& path, std::string& folder);

// The program folder: the folder of the executable's own file (exe_path,
// the target of /proc/self/exe; empty when unreadable), so a link to the
// program or a name given as argv[0] by whoever started it never moves it;
// from argv[0] only when exe_path has no folder, else ".".
std::string derive_program_folder(const std::string& argv0, const std::string& exe_path);

// The places the readme is looked for, in order: all in or beside the
// program folder, so the working folder (a case folder) never supplies it.
std::vector<std::string> readme_candidates(const std::string& program_folder);

// The first candidate that exists; false when none does.
bool find_readme(const std::string& program_folder, std::string& found);

}  // namespace nesk_gui
