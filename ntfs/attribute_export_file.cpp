// Export of an attribute to a file named after its entry number, its name
// and the MD5 of its data, with its side file moved beside it.
//
// The file is written under a fresh name made exclusively in the folder and
// then renamed without replacing anything; nothing outside the folder is
// written and an export that fails leaves nothing behind.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "disk/write_guard.h"
#include "fileio/output_file.h"
#include "fileio/read_open.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_export.h"
#include "ntfs/ntfs.h"
#include "ntfs/volume_inputs.h"
#include "util/digests.h"
#include "util/hex_text.h"
#include "util/random_text.h"

namespace {

// The longest file name the folder takes, in bytes.
const size_t NAME_MAX_BYTES = 255;
// What surrounds the name part: 16 digits and "_" before it, "_" and the 32
// digest digits after it, and the side file's "_meta.txt".
const size_t NAME_FRAME_BYTES = 17 + 33 + 9;
// "~" and 8 digest digits that end a shortened name part.
const size_t NAME_CUT_MARK_BYTES = 9;
// Tries at a free temporary name.
const int TEMP_TRIES = 64;
const size_t WRITE_BUFFER = 1 << 20;

bool needs_escape(unsigned char c) { return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%'; }

void append_escape(std::string& out, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 0x0F];
}

// Splits a path at its last '/': folder ("." when there is none) and name.
void split_at_last_slash(const std::string& path, std::string& folder, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
    return;
  }
  folder = slash == 0 ? "/" : path.substr(0, slash);
  name = path.substr(slash + 1);
}

bool has_parent_step(const std::string& folder) {
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    if (folder.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

// Creates a new file in the folder under a name nobody has, "_" and hex
// digits, as the guard allows.
int create_temporary(int folder, const output_guard& guard, std::string& name) {
  for (int i = 0; i < TEMP_TRIES; ++i) {
    name = "_" + random_hex_string(12);
    std::string why;
    const int fd = create_new_file_at(folder, name, NEW_FILE_WRITE, guard, name, why);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Moves the side file made at path (in the folder it lies in, held) to
// name in folder; linked, its first name is taken back there while it
// still leads to the file moved.
bool place_side_file(const std::string& path, int folder, const std::string& name, const output_guard& guard) {
  int from = -1, error = 0;
  std::string from_name;
  if (!open_parent_folder(AT_FDCWD, path, from, from_name, error)) return false;
  struct stat side;
  bool linked = false;
  std::string why;
  const bool ok = fstatat(from, from_name.c_str(), &side, AT_SYMLINK_NOFOLLOW) == 0 &&
                  place_new_file(from, from_name, folder, name, guard, name, linked, why) == 0;
  if (ok && linked) remove_if_still(from, from_name, side.st_dev, side.st_ino, false);
  close(from);
  return ok;
}

bool export_to_named_file(const std::string& out_path, const char* meta_path, CNtfs* volume, attrib_info& attr,
                          bool use_allocated, bool sort_runs, ulong64 number, cmd_params& opts) {
  std::string folder_path, requested;
  split_at_last_slash(out_path, folder_path, requested);
  if (requested.empty() || has_parent_step(folder_path)) return false;
  const int folder = open_to_read(folder_path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  // Written only where the guard allows with the volume's source as its
  // input.
  write_guard guard;
  add_volume_inputs(guard, volume);
  std::string temporary;
  const int fd = create_temporary(folder, guard, temporary);
  if (fd < 0) {
    close(folder);
    return false;
  }
  // What was made, to take back only while its name still leads to it.
  struct stat made;
  const bool known = fstat(fd, &made) == 0;
  std::string md5_hex;
  bool ok = known;
  if (known) {
    __gnu_cxx::stdio_filebuf<char> buf(fd, std::ios::out | std::ios::binary, WRITE_BUFFER);
    std::ostream out(&buf);
    std::ostringstream scratch;
    ok = volume->export_attribute_ex(attr, out, scratch, use_allocated, sort_runs, true, md5_hex, opts) &&
         !md5_hex.empty() && out.flush();
    ok = buf.close() != nullptr && ok;  // closes fd
  } else {
    close(fd);
  }
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", (unsigned long long)number);
  const std::string final_name = std::string(digits) + "_" + export_file_name(requested) + "_" + md5_hex;
  bool linked = false;
  std::string why;
  if (ok) ok = place_new_file(folder, temporary, folder, final_name, guard, final_name, linked, why) == 0;
  // Renamed, the temporary name is gone; linked (or not placed), it goes.
  if ((!ok || linked) && known) remove_if_still(folder, temporary, made.st_dev, made.st_ino, false);
  if (ok && meta_path) ok = place_side_file(meta_path, folder, final_name + "_meta.txt", guard);
  close(folder);
  return ok;
}

}  // namespace

std::string export_file_name(const std::string& name) {
  if (name.empty()) return "%00";
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  std::string out;
  // Where each source character starts in out, to cut on a boundary.
  std::vector<size_t> starts;
  for (unsigned char c : name) {
    if ((c & 0xC0) != 0x80) starts.push_back(out.size());
    if (needs_escape(c))
      append_escape(out, c);
    else
      out += char(c);
  }
  const size_t room = NAME_MAX_BYTES - NAME_FRAME_BYTES;
  if (out.size() <= room) return out;
  size_t cut = 0;
  for (size_t s : starts) {
    if (s > room - NAME_CUT_MARK_BYTES) break;
    cut = s;
  }
  byte digest[16] = {};
  md5_buffer(name.data(), uint32(name.size()), digest);
  std::string hex;
  bytes_to_hex(hex, digest, 4, false);
  return out.substr(0, cut) + "~" + hex;
}

bool export_attribute_to_file(const char* out_path, const char* meta_path, CNtfs* volume, attrib_info& attr,
                              bool use_allocated, bool sort_runs, ulong64 number, cmd_params& opts) {
  if (!out_path || !volume) return false;
  return export_to_named_file(out_path, meta_path, volume, attr, use_allocated, sort_runs, number, opts);
}

bool export_attribute_to_file_w(const wchar_t* out_path, const wchar_t* meta_path, CNtfs* volume, attrib_info& attr,
                                bool use_allocated, bool sort_runs, ulong64 number, cmd_params& opts) {
  if (!out_path || !volume) return false;
  const std::string meta = meta_path ? wide_to_utf8(meta_path) : std::string();
  return export_to_named_file(wide_to_utf8(out_path), meta_path ? meta.c_str() : nullptr, volume, attr, use_allocated,
                              sort_runs, number, opts);
}
