#include "report/walker_outputs.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/mount_info.h"
#include "disk/raw_disk_io.h"
#include "fileio/path_text.h"
#include "fileio/text_conversions.h"
#include "util/text_split.h"
#include "walk/walker_word_table.h"

namespace {

// Deepest folders looked at for an output that does not exist yet.
const int PLACE_DEPTH_MAXIMUM = 4096;

bool is_stream_mode(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }

// Where an output lands: the file it names when that exists, else the
// deepest folder of its path that exists (device and inode) and the names
// below it, "." and ".." taken as written.
struct output_place {
  ulong64 m_device = 0;
  ulong64 m_inode = 0;
  std::string m_below;
  bool m_stream = false;

  bool operator==(const output_place& o) const {
    return m_device == o.m_device && m_inode == o.m_inode && m_below == o.m_below;
  }
};

bool place_of(const std::string& path, output_place& place) {
  std::string head = path;
  std::vector<std::string> below;
  for (int depth = 0; depth < PLACE_DEPTH_MAXIMUM && !head.empty(); ++depth) {
    struct stat st;
    if (::stat(head.c_str(), &st) == 0) {
      place.m_device = st.st_dev;
      place.m_inode = st.st_ino;
      place.m_stream = below.empty() && is_stream_mode(st.st_mode);
      place.m_below.clear();
      std::vector<std::string> names;
      for (auto it = below.rbegin(); it != below.rend(); ++it) {
        if (*it == "." || it->empty()) continue;
        if (*it == ".." && !names.empty())
          names.pop_back();
        else
          names.push_back(*it);
      }
      for (const std::string& name : names) place.m_below += "/" + name;
      return true;
    }
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    if (head == "/") return false;
    const size_t slash = head.rfind('/');
    below.push_back(slash == std::string::npos ? head : head.substr(slash + 1));
    head = slash == std::string::npos ? "." : slash == 0 ? "/" : head.substr(0, slash);
  }
  return false;
}

std::string output_named(const run_path& output) { return output.m_option + " " + output.m_path; }

// The input of "-partition" text, and for a mount point the device it is
// mounted from, through which it is read.
void add_partition_inputs(const std::string& text, std::vector<named_input>& inputs) {
  if (text.empty()) return;
  std::string device, why;
  inputs.push_back({"-partition", text, std::string()});
  if (mounted_volume_device(text, device, why) && device != text)
    inputs.push_back({"-partition", device, device + ", mounted on the input -partition " + text});
}

// The files of a "-vmdk" value: the value whole and split as the chain's
// list is ("a | b", "a,b", "a;b", blanks around an item taken off); a
// piece that names nothing is no input.
void add_vmdk_inputs(const std::string& value, std::vector<named_input>& inputs) {
  std::vector<std::wstring> pieces;
  split_at_first_found_w(pieces, wide_from_path_bytes(value), true, false, "|,;");
  inputs.push_back({"-vmdk", value, std::string()});
  for (const std::wstring& piece : pieces) {
    const std::string path = path_bytes_from_wide(piece);
    if (path != value) inputs.push_back({"-vmdk", path, std::string()});
  }
}

}  // namespace

std::vector<named_input> word_inputs(const std::vector<std::string>& words, const std::string& script) {
  std::vector<named_input> inputs;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const walker_word_rule* rule = walker_word_rule_of(words[i]);
    if (!rule || (rule->group != word_group::source && std::string(rule->name) != "-indxfile")) continue;
    const std::string name = rule->name, value = words[i + 1];
    word_value number;
    std::string why;
    if (name == "-drivenum") {
      if (read_word_value(*rule, value, number, why) && number.number <= 0xffffffffull)
        inputs.push_back({name, physical_drive_path(uint32(number.number)), std::string()});
    } else if (name == "-partition") {
      add_partition_inputs(value, inputs);
    } else if (name == "-vmdk") {
      add_vmdk_inputs(value, inputs);
    } else if (name == "-script") {
      continue;  // the script is named apart
    } else if (rule->kind == word_kind::path) {
      inputs.push_back({name, value, std::string()});
    }
  }
  if (!script.empty()) inputs.push_back({"-script", script, std::string()});
  return inputs;
}

void hold_run_inputs(const std::vector<named_input>& inputs, input_files& held, write_guard& guard) {
  for (const named_input& input : inputs) {
    if (input.m_path.empty()) continue;
    int error = 0;
    held.hold(input.m_path, error);
  }
  // Each once, by the identity of what was opened (the script by the
  // descriptor its reader holds).
  const std::vector<input_files::held_file> files = held.held();
  std::vector<std::string> added;
  for (const named_input& input : inputs) {
    if (input.m_path.empty()) continue;
    bool seen = false;
    for (const std::string& path : added) seen = seen || path == input.m_path;
    if (seen) continue;
    added.push_back(input.m_path);
    int fd = -1;
    for (const input_files::held_file& file : files)
      if (file.m_path == input.m_path) fd = file.m_fd;
    if (fd >= 0)
      guard.add_opened_input(input.m_option, input.m_path, fd, input.m_found);
    else
      guard.add_input(input.m_option, input.m_path, input.m_found);
  }
}

std::vector<run_path> run_outputs(const mft_entries_ctx& ctx) {
  std::vector<run_path> outputs;
  if (!ctx.m_out_file.empty()) outputs.push_back({"-outfile", ctx.m_out_file});
  if (!ctx.m_debug_log_path.empty()) outputs.push_back({"-diags", ctx.m_debug_log_path});
  if (!ctx.m_copy_folder.empty()) outputs.push_back({"-action_copy_files", path_bytes_from_wide(ctx.m_copy_folder)});
  return outputs;
}

bool outputs_allowed(const std::vector<run_path>& outputs, const write_guard& guard, bool append,
                     std::string& refusal) {
  std::vector<output_place> places(outputs.size());
  std::vector<bool> placed(outputs.size(), false);
  for (size_t i = 0; i < outputs.size(); ++i) {
    struct stat st;
    if (::stat(outputs[i].m_path.c_str(), &st) == 0)
      if (const run_input* input = guard.input_at(st)) {
        refusal = input_refusal(output_named(outputs[i]), *input);
        return false;
      }
    placed[i] = place_of(outputs[i].m_path, places[i]);
    // What is written to a stream lands in no file system.
    if (placed[i] && !places[i].m_stream &&
        !guard.allows_file_system(places[i].m_device, output_named(outputs[i]), refusal))
      return false;
  }
  // A stream (a FIFO, a terminal, /dev/null) may take two outputs; a file
  // may not.
  for (size_t i = 0; i < outputs.size(); ++i)
    for (size_t j = i + 1; j < outputs.size(); ++j)
      if (placed[i] && placed[j] && places[i] == places[j] && !places[i].m_stream) {
        refusal = outputs[i].m_option + " " + outputs[i].m_path + " and " + outputs[j].m_option + " " +
                  outputs[j].m_path + " name one file, refused";
        return false;
      }
  if (append) return true;
  for (const run_path& output : outputs) {
    if (output.m_option == "-action_copy_files") continue;  // copies are added to a folder that is there
    struct stat st;
    if (::lstat(output.m_path.c_str(), &st) != 0 || is_output_stream(output.m_path)) continue;
    refusal = output.m_option + " " + output.m_path + " exists; an existing file is never replaced (-append adds " +
              (output.m_option == "-diags" ? "its lines" : "rows") + " after it)";
    return false;
  }
  return true;
}

bool descriptor_status(int fd, struct stat& st, std::string& name) {
  if (::fstat(fd, &st) != 0) return false;
  char target[PATH_MAX];
  const ssize_t got = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
  name = got > 0 && size_t(got) < sizeof target ? std::string(target, size_t(got))
                                                : "(descriptor " + std::to_string(fd) + ")";
  return true;
}

bool standard_output_allowed(const struct stat& st, const std::string& name, const std::vector<run_path>& outputs,
                             const write_guard& guard, std::string& refusal) {
  if (!guard.allows_status(st, "standard output " + name, refusal)) return false;
  if (is_stream_mode(st.st_mode)) return true;
  output_place place;
  place.m_device = st.st_dev;
  place.m_inode = st.st_ino;
  for (const run_path& output : outputs) {
    output_place other;
    if (!place_of(output.m_path, other) || !(other == place)) continue;
    refusal = "standard output " + name + " and " + output.m_option + " " + output.m_path + " name one file, refused";
    return false;
  }
  return true;
}

bool open_run_output(output_file& file, const run_path& output, bool append, const write_guard& guard,
                     std::string& why) {
  if (!file.open_output(output.m_path, append, why)) {
    why = output.m_option + " " + output.m_path + " " + why;
    return false;
  }
  struct stat st;
  if (!file.status(st) || !guard.allows_status(st, output_named(output), why)) {
    // Nothing has been written: a file made here goes again.
    file.remove_if_unused();
    file.close();
    return false;
  }
  if (!file.start_on_new_line(why)) {
    why = output.m_option + " " + output.m_path + ": " + why;
    file.close();
    return false;
  }
  return true;
}
