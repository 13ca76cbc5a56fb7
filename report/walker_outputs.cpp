#include "report/walker_outputs.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

#include "disk/mount_info.h"
#include "disk/mount_table.h"
#include "disk/raw_disk_io.h"
#include "fileio/path_text.h"
#include "fileio/text_conversions.h"
#include "util/engine_options.h"
#include "util/text_split.h"
#include "walk/walker_word_table.h"

namespace {

bool is_stream_mode(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode); }

// The copy folder is a folder; the other outputs are files.
bool is_folder_output(const run_path& output) { return output.m_option == "-action_copy_files"; }

// Where output lands, by the walk that holds it (no guard asked).
bool place_of(const run_path& output, place_identity& place) {
  held_place held;
  held.hold(output, is_folder_output(output), nullptr);
  return held.identity(place);
}

std::string output_named(const run_path& output) { return output.m_option + " " + output.m_path; }

// The input of "-partition" text, and for a mount point the device it is
// mounted from, through which it is read.
void add_partition_inputs(const std::string& text, mount_table& mounts, std::vector<named_input>& inputs) {
  if (text.empty()) return;
  std::string device, why;
  inputs.push_back({"-partition", text, std::string()});
  if (mounted_volume_device(text, mounts, device, why) && device != text)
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

std::vector<named_input> word_inputs(const std::vector<std::string_view>& words, const std::string& script,
                                     mount_table& mounts) {
  std::vector<named_input> inputs;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const walker_word_rule* rule = walker_word_rule_of(words[i]);
    if (!rule || (rule->group != word_group::source && std::string(rule->name) != "-indxfile")) continue;
    const std::string name = rule->name, value(words[i + 1]);
    word_value number;
    std::string why;
    if (name == "-drivenum") {
      if (read_word_value(*rule, value, number, why) && number.number <= 0xffffffffull)
        inputs.push_back({name, physical_drive_path(uint32(number.number)), std::string()});
    } else if (name == "-partition") {
      add_partition_inputs(value, mounts, inputs);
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
  std::unordered_set<std::string> added;
  for (const named_input& input : inputs) {
    if (input.m_path.empty() || !added.insert(input.m_path).second) continue;
    const int fd = held.held_descriptor(input.m_path);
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
                     std::vector<held_place>& held, std::string& refusal) {
  held.clear();
  // "-" is standard output to -outfile (which then names nothing here);
  // a log is sent there by a name the kernel gives it.
  for (const run_path& output : outputs)
    if (output.m_option == "-diags" && output.m_path == STANDARD_OUTPUT_WORD) {
      refusal =
          "-diags - names no file: the log goes to standard output as -diags /dev/stdout, to standard error "
          "as -diags /dev/stderr, refused";
      return false;
    }
  held.resize(outputs.size());
  std::vector<place_identity> places(outputs.size());
  std::vector<bool> placed(outputs.size(), false);
  for (size_t i = 0; i < outputs.size(); ++i) {
    // The guard judges the place held: the output itself when it is there,
    // else the folder it is made in.
    held[i].hold(outputs[i], is_folder_output(outputs[i]), &guard);
    if (!held[i].refusal().empty()) {
      refusal = held[i].refusal();
      return false;
    }
    placed[i] = held[i].identity(places[i]);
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
  for (size_t i = 0; i < outputs.size(); ++i) {
    const run_path& output = outputs[i];
    if (is_folder_output(output)) continue;  // copies are added to a folder that is there
    if (!held[i].name_taken() || (placed[i] && places[i].m_stream)) continue;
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

bool standard_output_allowed(int fd, const struct stat& st, const std::string& name,
                             const std::vector<run_path>& outputs, const write_guard& guard, std::string& refusal) {
  if (!guard.allows_descriptor(fd, "standard output " + name, refusal)) return false;
  if (is_stream_mode(st.st_mode)) return true;
  place_identity place;
  place.m_device = st.st_dev;
  place.m_inode = st.st_ino;
  for (const run_path& output : outputs) {
    place_identity other;
    if (!place_of(output, other) || !(other == place)) continue;
    refusal = "standard output " + name + " and " + output.m_option + " " + output.m_path + " name one file, refused";
    return false;
  }
  return true;
}

bool open_run_output(output_file& file, const run_path& output, bool append, const write_guard& guard,
                     std::string& why) {
  held_place place;
  place.hold(output, false, nullptr);
  return open_run_output(file, output, place, append, guard, why);
}

bool open_run_output(output_file& file, const run_path& output, const held_place& place, bool append,
                     const write_guard& guard, std::string& why) {
  int folder = -1, error = 0;
  std::string name;
  if (!place.file_at(folder, name, error)) {
    why = output_named(output) + " " + output_open_refusal(error);
    return false;
  }
  // Asked of the guard by the writer before a byte is written.
  if (!file.open_output_at(folder, name, append, guard, output_named(output), why)) return false;
  if (!file.start_on_new_line(why)) {
    why = output.m_option + " " + output.m_path + ": " + why;
    file.close();
    return false;
  }
  return true;
}
