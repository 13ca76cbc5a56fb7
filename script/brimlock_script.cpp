/*
 * Turns the walker tab's settings and the window's source description into option text for the
 * command-line walker. compose_brimlock_script appends the sections in a fixed order to one
 * script_builder, while one value_check tests the values that come from outside and keeps the
 * first refusal. The text reaches the output stream only after all sections have passed and the
 * walker's own word check finds no fault in the whole of it. A refused script therefore leaves the
 * stream, the run folder and the results file as they were, though the source name in the input
 * may already be cleaned. The last functions help a spawned run: they write the text to a
 * descriptor, check the program and form the closing comment lines.
 */
#include "script/brimlock_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "script/brimlock_tab.h"
#include "script/target_words.h"
#include "time/jx_time.h"
#include "time/jx_time_format.h"
#include "walk/engine_options.h"

namespace {

const char* const HEADING = "// Options to use as a script file for brimlock";
const char* const DEFAULT_START = "00/00/0000 00:00:00";

// How a value sits in the script.
enum class value_form {
  quoted,     // between double quotes: the walker reads it back byte for byte
  list_item,  // a "-vmdk" path: between double quotes, and split by the walker at a list separator
  bare,       // a word of its own
};

// Why value cannot stand in the script in form; empty when it can. The
// walker's reader of script words says what a word carries; a "-vmdk" value
// is cut at the first of "|", "," and ";" it holds (and only then are its
// items trimmed).
std::string fault_of(const std::string& value, value_form form) {
  // The separator test comes before the general word test, because quotes do not stop the walker
  // from splitting this value. For "a,b.vmdk" the result is the text a ",", which
  // value_check::carried puts into its message.
  if (form == value_form::list_item) {
    const size_t separator = value.find_first_of("|,;");
    if (separator != std::string::npos) return std::string("a \"") + value[separator] + "\"";
  }
  return script_word_fault(value, form != value_form::bare);
}

// The items of one target list. Joined by " | ", or by "|" once an item is
// quoted: a blank after its closing quote would end the value in the
// walker's words.
struct item_list {
  std::vector<std::string> items;
  bool quoted = false;
  bool empty() const { return items.empty(); }
  // Items a and b give "a | b", or "a|b" when the quoted flag is set. One quoted item changes the
  // separator for the whole list, and the first item gets none.
  std::string joined() const {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? (quoted ? "|" : " | ") : "") + items[i];
    return out;
  }
};

// Collects the values of one script and remembers the first that cannot be
// carried.
struct value_check {
  std::string refused;
  // True only while nothing has been refused: after the first refusal every later value fails too,
  // so a caller must stop at the first false.
  bool ok(const std::string& what, const std::string& value, value_form form) {
    return carried(what, value, fault_of(value, form));
  }
  // Adds value to list as its item; false when it cannot be carried.
  bool add_item(const std::string& what, const std::string& value, item_list& list) {
    // The fault test runs before the item is turned into list text, so a refused value leaves the
    // list unchanged.
    if (!carried(what, value, list_item_fault(value))) return false;
    bool quoted = false;
    list.items.push_back(list_item_text(value, quoted));
    // The flag is only ever raised, so a plain item added after a quoted one keeps the tight
    // separator.
    list.quoted = list.quoted || quoted;
    return true;
  }
  // Remembers why value cannot be carried; false.
  bool refuse(const std::string& what, const std::string& value, const std::string& why) {
    // Only the first reason is kept; it is the one the caller of compose_brimlock_script gets to
    // see.
    if (refused.empty()) refused = what + " [" + value + "] " + why;
    return false;
  }

 private:
  bool carried(const std::string& what, const std::string& value, const std::string& fault) {
    if (!refused.empty()) return false;
    if (fault.empty()) return true;
    refused = what + " [" + value + "] holds " + fault + ", which a walker script cannot carry";
    return false;
  }
};

// Lower-case digits without a prefix, so callers put "0x" in front themselves: 32256 gives "7e00".
std::string hex_text(ulong64 n) {
  std::ostringstream s;
  s << std::hex << n;
  return s.str();
}

// Adds the quotes and escapes nothing, so a value from outside has to pass value_check first.
std::string quoted(const std::string& value) { return "\"" + value + "\""; }

// Builds the script: option texts always, the comment lines and line ends in
// the commented form only.
class script_builder {
 public:
  explicit script_builder(bool commented) : m_commented(commented) {}

  // A comment or empty line (commented form only).
  void line(const std::string& text = std::string()) {
    if (m_commented) m_text += text + "\n";
  }
  // An option line: the option text (ending in a blank) and, commented, a
  // line end.
  void option(const std::string& text) {
    // Without comments the options are joined with nothing between them, so the blank that ends
    // each text is what keeps two options apart.
    m_text += text;
    if (m_commented) m_text += "\n";
  }
  // An empty line, the title, "//", the option line.
  void block(const std::string& title, const std::string& option_text) {
    // In the uncommented form the three line calls add nothing and only the option text remains.
    line();
    line("// " + title);
    line("//");
    option(option_text);
  }
  const std::string& text() const { return m_text; }

 private:
  bool m_commented;
  std::string m_text;
};

// The walker refuses a volume its source's end cuts unless told to read
// what the source holds, as the window does.
std::string cut_source_word(const brimlock_script_input& in) { return in.m_source_cut ? "-ignore_image_size " : ""; }

bool source_block(script_builder& b, const brimlock_script_input& in, value_check& check) {
  // With no source text the whole section is left out, the host name included, and this counts as
  // success.
  if (in.m_source_text.empty()) return true;
  b.line();
  b.line("// source data to analyze/extract data");
  b.line("//");
  // Only affects the commented form: the number of empty lines between the source option and the
  // host name section.
  int empty_lines = 1;
  switch (in.m_source_type) {
    case 1:
      // The value is written without quotes, so it is checked as a bare word, where a blank is
      // refused.
      if (!check.ok("the mounted volume", in.m_source_text, value_form::bare)) return false;
      b.option("-partition " + in.m_source_text + " ");
      break;
    case 2:
      // Numbers need no check. Drive 1 with offset 1048576 gives "-drivenum 1 -offset 0x100000 ".
      b.option("-drivenum " + std::to_string(in.m_drive_number) + " -offset 0x" + hex_text(in.m_volume_offset) + " " +
               cut_source_word(in));
      break;
    case 3:
      if (!check.ok("the source path", in.m_source_text, value_form::quoted)) return false;
      b.option("-image " + quoted(in.m_source_text) + " -offset 0x" + hex_text(in.m_volume_offset) + " " +
               cut_source_word(in));
      break;
    case 4:
      // Without an exported file no source option is written, but the section goes on to the host
      // name and succeeds.
      if (in.m_mft_file.empty()) {
        empty_lines = 2;
        break;
      }
      if (!check.ok("the exported $MFT file", in.m_mft_file, value_form::quoted)) return false;
      b.option("-mftfile " + quoted(in.m_mft_file) + " ");
      break;
    case 5:
      // Each file gets a "-vmdk" option of its own, in the order of the vector, and the first
      // refused path ends the composition.
      for (const std::wstring& file : in.m_vmdk_files) {
        const std::string path = wide_to_utf8(file);
        // The walker splits a "-vmdk" value as a list.
        if (!check.ok("the VMDK file", path, value_form::list_item)) return false;
        b.option("-vmdk " + quoted(path) + " ");
      }
      // Written only for a non-zero offset, unlike the drive and image cases, which write "0x0" as
      // well.
      if (in.m_volume_offset != 0) b.option("-offset " + quoted("0x" + hex_text(in.m_volume_offset)) + " ");
      if (in.m_source_cut) b.option(cut_source_word(in));
      empty_lines = 2;
      break;
    case 6:
      if (!check.ok("the shadow copy", in.m_source_text, value_form::bare)) return false;
      b.option("-vss " + in.m_source_text + " ");
      break;
    default:
      b.line("// unknown option");
      empty_lines = 2;
      break;
  }
  for (int i = 0; i < empty_lines; ++i) b.line();
  // The prefix is part of the quoted value, so the check is made on the joined text and not on the
  // host name alone.
  const std::string host = "script from " + in.m_host_name;
  if (!check.ok("the host name", host, value_form::quoted)) return false;
  b.line("// hostname that processed the data (or generated the script file)");
  b.line("//");
  b.option("-hostname " + quoted(host) + " ");
  return true;
}

void format_block(script_builder& b, const brimlock_tab& tab, const brimlock_script_input& in) {
  // Copying files overrides the chosen output format: the per-path form is used and
  // m_output_format is not looked at.
  if (tab.m_copy_files) {
    b.block("output format type", "-csvperpath ");
    return;
  }
  // Stays null for 68 and for a number without a case, and then no format block is written.
  const char* option = nullptr;
  switch (in.m_output_format) {
    case 69:
      option = "-csv -no_whitespace ";
      break;
    case 70:
      option = "-csvl2t -no_whitespace ";
      break;
    case 71:
      option = "-bodyfile -no_whitespace ";
      break;
    case 72:
      option = "-hashfile \"md5 | sha1\" -no_whitespace ";
      break;
    case 73:
      option = "-csvperpath -no_whitespace ";
      break;
  }
  if (option) b.block("output format type", option);
}

// The item of a row for the list of option; false, with the refusal in
// check, for a row that no list of this block takes.
bool row_item(const target_item& t, const std::string& shown, const char* const options[], size_t count,
              value_check& check, size_t& list, std::string& item) {
  std::string option;
  // On success list is the index of the matching entry in options. After a false return it must
  // not be used as an index: when no option matched, it equals count.
  if (target_words(t, option, item))
    for (list = 0; list < count; ++list)
      if (option == options[list]) return true;
  return check.refuse("the search target", shown, "has no option of the walker");
}

bool inode_blocks(script_builder& b, const brimlock_tab& tab, value_check& check) {
  // The positions here are also the positions in lists. A row goes to the list of the option that
  // target_words gives it, not to one fixed by the map it came from.
  static const char* const options[] = {"-filter_dir_inode", "-filter_inode"};
  item_list lists[2];
  for (const target_map* m : {&tab.m_dir_inode_targets, &tab.m_inode_targets})
    for (const auto& entry : *m) {
      size_t list = 0;
      std::string item;
      if (!row_item(entry.second, wide_to_utf8(entry.first), options, 2, check, list, item)) return false;
      if (!check.add_item("the stream of an inode target", item, lists[list])) return false;
    }
  // An empty list writes no block, so an option never appears with an empty value.
  if (!lists[0].empty())
    b.block("directory inodes to scan for", "-filter_dir_inode " + quoted(lists[0].joined()) + " ");
  if (!lists[1].empty()) b.block("file inodes to scan for", "-filter_inode " + quoted(lists[1].joined()) + " ");
  return true;
}

bool name_blocks(script_builder& b, const brimlock_tab& tab, value_check& check) {
  static const struct {
    const char* option;
    const char* title;
  } blocks[] = {
      {"-filter_ext", "extensions to scan for"},          {"-filter_name", "partial filenames to scan for"},
      {"-filter_fullname", "full filenames to scan for"}, {"-filter_file", "absolute path/filenames to scan for"},
      {"-filter_dir", "directories to pull files from"},
  };
  // The order of this table sets the order of the blocks in the script. The order of the maps
  // below only sets the order of items within a list and which faulty row is reported first.
  const size_t count = sizeof blocks / sizeof blocks[0];
  const char* options[count];
  for (size_t i = 0; i < count; ++i) options[i] = blocks[i].option;
  // Each map on its own: rows of two kinds may share their text, and each
  // is a target of its own.
  item_list lists[count];
  for (const target_map* m :
       {&tab.m_ext_targets, &tab.m_partial_targets, &tab.m_dir_targets, &tab.m_path_targets, &tab.m_fullname_targets})
    for (const auto& entry : *m) {
      size_t list = 0;
      std::string item;
      if (!row_item(entry.second, wide_to_utf8(entry.first), options, count, check, list, item)) return false;
      if (!check.add_item("the search target", item, lists[list])) return false;
    }
  for (size_t i = 0; i < count; ++i)
    if (!lists[i].empty())
      b.block(blocks[i].title, std::string(blocks[i].option) + " " + quoted(lists[i].joined()) + " ");
  return true;
}

bool signature_block(script_builder& b, const brimlock_tab& tab, value_check& check) {
  if (tab.m_sig_targets.empty()) return true;
  static const char* const options[] = {"-filter_sig"};
  // There is one option only, so row_item can succeed with index 0 alone and the items go straight
  // into this single list.
  item_list names;
  for (const auto& entry : tab.m_sig_targets) {
    size_t list = 0;
    std::string item;
    if (!row_item(entry.second, wide_to_utf8(entry.first), options, 1, check, list, item)) return false;
    if (!check.add_item("the signature", item, names)) return false;
  }
  b.block("signatures to scan for (w/i the data)", "-filter_sig " + quoted(names.joined()) + " ");
  return true;
}

}  // namespace

// "C: disk 1/a" becomes "C_disk1_a". Only the space character is dropped, not tabs, and cleaning a
// cleaned name changes nothing.
void clean_source_name(std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == ' ') continue;
    out += (c == ',' || c == ':' || c == '/' || c == '\\') ? '_' : c;
  }
  name.swap(out);
}

std::string brimlock_run_folder(const std::string& results_folder, const std::string& cleaned_name, ulong64 filetime) {
  std::string folder = results_folder.empty() ? std::string(".") : results_folder;
  // A results folder of "/" becomes empty here and gets its slash back on the next line, so the
  // root folder still works.
  if (!results_folder.empty() && folder.back() == '/') folder.pop_back();
  folder += "/";
  if (!cleaned_name.empty()) folder += cleaned_name + "/";
  std::ostringstream stamp;
  write_stamp_underscored(stamp, filetime, true);
  return folder + stamp.str() + "_brimlock";
}

bool compose_brimlock_script(const brimlock_tab& tab, brimlock_script_input& in, std::ostream& out,
                             std::string& run_folder, std::string& results_file, bool commented, std::string& refused) {
  // Cleared first, so a text left from an earlier call cannot be taken for a refusal of this one.
  refused.clear();
  value_check check;
  script_builder b(commented);
  b.line(HEADING);
  b.line("//");
  if (!source_block(b, in, check)) {
    refused = check.refused;
    return false;
  }
  format_block(b, tab, in);
  if (!inode_blocks(b, tab, check) || !name_blocks(b, tab, check) || !signature_block(b, tab, check)) {
    refused = check.refused;
    return false;
  }

  const std::string start = tab.m_start_time.text();
  const std::string stop = tab.m_stop_time.text();
  // The tab's default start time means no lower limit and writes no filter. The stop time is
  // compared with no default, so any non-empty stop time is written.
  if (!start.empty() && start != DEFAULT_START) {
    if (!check.ok("the start time", start, value_form::quoted)) {
      refused = check.refused;
      return false;
    }
    b.block("date start [filter]", "-filter_start_time " + quoted(start) + " ");
  }
  if (!stop.empty()) {
    if (!check.ok("the stop time", stop, value_form::quoted)) {
      refused = check.refused;
      return false;
    }
    b.block("date stop [filter]", "-filter_stop_time " + quoted(stop) + " ");
  }
  if (!in.m_date_format.empty()) {
    // Written without quotes, so a format that contains a blank is refused.
    if (!check.ok("the date format", in.m_date_format, value_form::bare)) {
      refused = check.refused;
      return false;
    }
    b.block("date format", "-dateformat " + in.m_date_format + " ");
  }
  if (!in.m_time_format.empty()) {
    if (!check.ok("the time format", in.m_time_format, value_form::bare)) {
      refused = check.refused;
      return false;
    }
    b.block("time format", "-timeformat " + in.m_time_format + " ");
  }

  clean_source_name(in.m_source_name);
  // The clock is read once, and both the copy folder and the results file are built from this one
  // string, so they share a stamp.
  const std::string folder =
      brimlock_run_folder(tab.m_results_folder.text(), in.m_source_name, jx::time::now().m_filetime);
  // When files are copied the results file ends in ".txt" whatever the format. Otherwise 69, 70
  // and 73 give "brimlock_results.csv", and 72 gives "brimlock_hash_results.txt".
  const bool csv =
      !tab.m_copy_files && (in.m_output_format == 69 || in.m_output_format == 70 || in.m_output_format == 73);
  const std::string results = folder + "/" + (in.m_output_format == 72 ? "brimlock_hash_results" : "brimlock_results") +
                              (csv ? ".csv" : ".txt");
  // Checking the folder covers the results path too, since that only adds a slash and a fixed name
  // without blanks or quotes.
  if (!check.ok("the results folder", folder, value_form::quoted)) {
    refused = check.refused;
    return false;
  }
  b.block("output directory", "-outfile " + quoted(results) + " ");

  if (!in.m_hex_display) b.block("use base10 notation for sizes and offsets", "-base10 ");
  if (tab.m_record_offset) b.block("include volume offset of filerecord in output", "-filerecord_offset ");
  b.line();
  b.line("// Scan this");
  if (tab.m_copy_files) {
    std::string title = "// copy files that pass the filter test(s) and have data";
    if (tab.m_raw) title += " [don't translate and include slack space]";
    if (tab.m_copy_sparse) title += " [copy sparse clusters]";
    b.line();
    b.line(title);
    b.line("//");
    b.line();
    std::string option = "-action_copy_files " + quoted(folder) + " ";
    if (tab.m_raw) option += "-raw ";
    // The option stands for the box being off: sparse clusters are skipped unless their copying
    // was asked for.
    if (!tab.m_copy_sparse) option += "-skip_sparse_clusters ";
    b.option(option);
    b.line();
  }
  if (tab.m_cluster_runs) {
    b.block("include cluster runs in results file", "-action_include_clusterinfo ");
    b.line();
  }
  if (tab.m_md5) {
    b.block("include MD5 hash in results file", "-action_hash \"MD5\" ");
    b.line();
  }
  // Appending ".bin" writes no option, only comment lines; it is keeping the original extension
  // that needs one. This choice does not depend on m_copy_files.
  if (tab.m_append_bin) {
    b.line();
    b.line("// append .bin as extension");
    b.line("//");
    b.line();
  } else {
    b.option("-use_orig_ext ");
    b.line();
  }
  static const struct {
    uint32 id;
    const char* comment;
    const char* option;
  } modes[] = {
      {150, "// using default option of scanning all FileRecords in the $MFT", nullptr},
      {151, "// using scanning all FileRecords in the $MFT & unalloc space", "-filter_all_clusters "},
      {152, "// using option of scanning FileRecords marked for deletion in $MFT", "-filter_deleted_files "},
      {153, "// using option of scanning FileRecords present in unallocated clusters", "-filter_unalloc_clusters "},
      {154, "// using option of scanning FileRecords present in both the $MFT and unallocated clusters",
       "-filter_deleted_files_all "},
  };
  // A scan mode that is not in the table falls back to entry 0, the default scan, which writes no
  // option.
  size_t mode = 0;
  for (size_t i = 0; i < sizeof modes / sizeof modes[0]; ++i)
    if (modes[i].id == in.m_scan_mode) mode = i;
  b.line(modes[mode].comment);
  b.line("//");
  if (modes[mode].option) {
    b.option(modes[mode].option);
    b.line();
  }

  // What the walker's own check of words refuses is never written.
  const std::string faults = walker_word_faults(b.text());
  if (!faults.empty()) {
    refused = "brimlock32 would refuse the script:\n" + faults;
    return false;
  }
  // The first point where the caller's stream and result strings are touched; no refusal can
  // follow.
  out << b.text();
  run_folder = folder;
  results_file = results;
  return true;
}

// A short write moves done forward and the loop sends the rest. An empty text succeeds without a
// call, and a failure may come after part of the text has been written.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // Tested before the general failure, because a write interrupted before it moved any byte is
    // simply tried again.
    if (n < 0 && errno == EINTR) continue;
    // A result of zero counts as failure, since repeating it could loop without progress.
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool is_executable_file(const std::string& path) {
  struct stat st;
  // The mode is read only after stat has succeeded. The regular-file test is needed because
  // directories can carry execute permission as well.
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::access(path.c_str(), X_OK) == 0;
}

std::string brimlock_program_path(const std::string& program_folder) {
  return program_folder + "/" + "brimlock" + "32";
}

std::string brimlock_spawn_trailer(const std::string& program_path, const std::string& params) {
  // The leading line end puts the first comment on a line of its own even after the one-line form,
  // where it would otherwise follow the last option.
  return "\n// cmd:    \"" + program_path + "\"\n// params: " + params + "\n";
}
