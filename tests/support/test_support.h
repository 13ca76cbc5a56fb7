// Helpers shared by the test programs: where the generated images are, and
// running an outside tool (an oracle such as fls/istat/icat) to capture its
// output. Programs are started with an argument vector, never a shell.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace nesk_test {

// Folder of the generated test images (NESK_IMAGES_DIR in the environment,
// else the build's default).
std::string images_dir();

// Full path of a generated image, e.g. image_path("feature.img").
std::string image_path(const std::string& name);

// Runs argv[0] (looked up on PATH) with the arguments, captures its standard
// output into out (standard error is passed through). Returns the exit
// status, or -1 when the program could not be started.
int run_capture(const std::vector<std::string>& argv, std::string& out);

// Same, discarding standard error and feeding nothing on standard input.
int run_capture_quiet(const std::vector<std::string>& argv, std::string& out);

// run_capture_quiet for an oracle whose output depends only on its
// arguments and on the files they name (istat, fls, ... on a kit image):
// a successful run's output is kept under the images folder, keyed by the
// arguments and each named file's size and modification time, and later
// calls (from any test program) read it back instead of running the tool.
// The image kit empties that store when it rebuilds.
int run_oracle_cached(const std::vector<std::string>& argv, std::string& out);

// Runs argv[0] (a path, or looked up on PATH) with the arguments, nothing on
// standard input, its standard output into the file out_path and its
// standard error into err_path (made or emptied; "/dev/null" discards).
// Returns the exit status, or -1 when it could not be started or did not
// exit.
int run_to_files(const std::vector<std::string>& argv, const std::string& out_path, const std::string& err_path);
// The same with standard output and error gathered into out and err.
int run_program(const std::vector<std::string>& argv, std::string& out, std::string& err);

// Path of the nesk_probe test driver.
std::string probe_path();

// Path of the nesk program (in the build folder, above the tests folder).
std::string nesk_path();

// Runs the drive script at script (bash) with the arguments on a virtual
// screen of its own (1280 x 1024) and captures its output; returns its exit
// status. The script waits for each step with a deadline of its own; the
// run as a whole is stopped after 15 minutes.
int run_drive(const std::string& script, const std::vector<std::string>& args, std::string& out);

// Splits text into lines (without their line feeds).
std::vector<std::string> split_lines(const std::string& text);

// Whether text begins with head.
inline bool starts_with(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

// Splits a line at every sep (an empty line gives one empty field).
std::vector<std::string> split_fields(const std::string& line, char sep);

// The code points of UTF-8 text, an unpaired surrogate's 3-byte form read
// as that surrogate (as ntfsls and the walker write it).
std::u32string code_points(const std::string& text);

// One name line of fls ("r/r * 64-128-2:\tdir/name"): the entry number
// of its address ("64"), whether the name is deleted ("*") and the name or
// path after the tab. False for a line without a tab.
struct fls_name {
  std::string entry;
  bool deleted = false;
  std::string path;
};
bool parse_fls_line(const std::string& line, fls_name& out);

// The clusters of the unnamed $DATA stream an istat report lists, in order
// (the $MFT's own, from istat of entry 0).
std::vector<unsigned long long> istat_data_clusters(const std::string& istat);

// The whole content of the file at path (empty when it cannot be read).
std::string file_contents(const std::string& path);

// Writes length bytes of data (none for null data) as the whole file at
// path, made or emptied, after making the folders above it that are
// missing. False when a folder cannot be made or the file not written.
bool write_file(const std::string& path, const void* data, size_t length);
bool write_file(const std::string& path, const std::string& data);

// The paths of the regular files below folder, at any depth (none when it
// does not exist).
std::vector<std::string> files_below(const std::string& folder);

// Makes a fresh empty folder under the system's temporary folder.
std::string make_temp_dir(const std::string& prefix);

// Whether anything (a link included, not followed) is at path.
bool path_exists(const std::string& path);

// Every path below dir (files, folders and links, none followed), each as
// "/" and its path relative to dir, sorted.
std::vector<std::string> tree_of(const std::string& dir);

}  // namespace nesk_test
