// The walker's option script: what the walker tab and the window's source
// and settings turn into for the command-line walker (read back by its
// "-script" option), the time-stamped run folder it names, and the steps of
// a spawned run that need no display (the script written, the walker
// program checked; the run folder is made by script/run_folder.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "util/jx_types.h"

struct brimlock_tab;

// What the script is written from besides the walker tab: the window's
// source description, host name and display settings.
struct brimlock_script_input {
  std::string m_source_text;
  int m_source_type = 0;
  uint32 m_drive_number = 0;
  ulong64 m_volume_offset = 0;
  bool m_source_cut = false;  // the source ends before its volume does: read what it holds
  std::string m_mft_file;
  std::vector<std::wstring> m_vmdk_files;
  std::string m_host_name;
  std::string m_source_name;  // cleaned in place for the run folder
  bool m_hex_display = true;
  std::string m_date_format = "yyyy-mm-dd";
  std::string m_time_format = "hh:mm:ss.xxx";
  int32 m_output_format = 68;  // 68 to 73: Default, CSV, Log2Timeline, Bodyfile, Hashfile, CSVPerPath
  uint32 m_scan_mode = 150;    // 150 to 154
};

// Removes every blank from name and turns ",", ":", "/" and "\" into "_".
void clean_source_name(std::string& name);

// The run folder: the results folder as its bytes ("." when empty, one
// trailing "/" dropped; "\" is a byte of a name like any other), "/", the
// cleaned source name and "/" when there is one, the UTC stamp of filetime
// (YYYY_MM_DD_hhmm_ss_mmm) and "_brimlock".
std::string brimlock_run_folder(const std::string& results_folder, const std::string& cleaned_name, ulong64 filetime);

// Writes the script (commented: with its title lines; else one line of
// options) to out, and gives the run folder and the results file it names.
// The stamp is the current time of the time library's clock. The source
// name of in is cleaned in place. False, with nothing written and refused
// telling which value and why, when a value cannot be carried by the script
// as the walker's reader of script words reads it (script_word_fault: a
// line break or a zero byte anywhere; a double quote before a blank in a
// quoted value; a blank, or a double quote first, in an unquoted one: the
// mounted volume, the shadow copy, the date and time formats); ",", ";" or
// "|" in a VMDK file (the walker splits a "-vmdk" value at them); what
// list_item_fault refuses in an item of a target list; a row of the tab
// that no option of the walker carries. Every row of the tab becomes its
// own item (rows of two kinds may share their text). Last, the script's
// words go through the walker's own check of words: a script brimlock32
// would refuse ("brimlock32 would refuse the script:" and its reasons, a
// line each) is not written either.
bool compose_brimlock_script(const brimlock_tab& tab, brimlock_script_input& in, std::ostream& out,
                             std::string& run_folder, std::string& results_file, bool commented, std::string& refused);

// Writes all of text to fd; false on a failed write.
bool write_all(int fd, const std::string& text);

// Whether path is a regular file this process may execute (links followed).
bool is_executable_file(const std::string& path);

// The walker program in the program folder: folder + "/" + "brimlock32".
std::string brimlock_program_path(const std::string& program_folder);

// The two comment lines that end a spawned run's script: a line end,
// "// cmd:    " + the quoted program path, "// params: " + the parameters,
// each with its line end.
std::string brimlock_spawn_trailer(const std::string& program_path, const std::string& params);
