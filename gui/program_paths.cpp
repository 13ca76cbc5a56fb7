/*
 * Finds the program's folder from the executable's path or argv[0], then looks for the readme at
 * fixed places relative to it.
 */
#include "gui/program_paths.h"

#include "fileio/path_status.h"

namespace nesk_gui {

const char* const readme_file_name = "nesk_readme.htm";

bool folder_before_last_separator(const std::string& path, std::string& folder) {
  const size_t at = path.rfind('/');
  if (at == std::string::npos) return false;
  // A path directly under the root counts as found with an empty folder: "/prog" gives "", and the
  // first candidate becomes "/nesk_readme.htm".
  folder = path.substr(0, at);
  return true;
}

std::string derive_program_folder(const std::string& argv0, const std::string& exe_path) {
  std::string folder;
  if (folder_before_last_separator(exe_path, folder)) return folder;
  if (folder_before_last_separator(argv0, folder)) return folder;
  return ".";
}

std::vector<std::string> readme_candidates(const std::string& program_folder) {
  const std::string name = readme_file_name;
  return {program_folder + "/" + name, program_folder + "/../readme/" + name, program_folder + "/readme/" + name};
}

bool find_readme(const std::string& program_folder, std::string& found) {
  for (const std::string& candidate : readme_candidates(program_folder)) {
    struct stat64 st;
    // The first stat that succeeds ends the search; found stays unchanged when every candidate
    // fails.
    if (stat_path_raw(candidate.c_str(), &st) == 0) {
      found = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace nesk_gui
