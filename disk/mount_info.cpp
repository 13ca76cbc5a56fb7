#include "disk/mount_info.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/input_kind.h"
#include "fileio/read_open.h"

const char* const MOUNTED_VOLUME_FORMS =
    "a block device (such as /dev/sdb1) or the folder a volume is mounted on (such as /mnt/evidence)";

namespace {

const size_t MOUNTINFO_MAXIMUM = 16u << 20;

// "\ooo" escapes (blank, tab, line end, backslash) undone.
std::string unescaped(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += char((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The fields of a line parted by single blanks, an empty one kept (the
// kernel writes an empty source as nothing between two blanks).
void fields_of(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  size_t from = 0;
  for (;;) {
    const size_t to = line.find(' ', from);
    if (to == std::string::npos) break;
    fields.push_back(line.substr(from, to - from));
    from = to + 1;
  }
  fields.push_back(line.substr(from));
}

bool read_number(const std::string& text, uint32& n) {
  if (text.empty() || text.size() > 9) return false;
  n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint32(c - '0');
  }
  return true;
}

bool read_id(const std::string& text, ulong64& id) {
  uint32 n = 0;
  if (!read_number(text, n)) return false;
  id = n;
  return true;
}

// The mount id of an open descriptor as /proc/self/fdinfo gives it.
bool fdinfo_mount_id(int fd, ulong64& id) {
  const int info = open_to_read("/proc/self/fdinfo/" + std::to_string(fd), O_RDONLY | O_CLOEXEC);
  if (info < 0) return false;
  char buffer[4096];
  size_t have = 0;
  while (have < sizeof buffer - 1) {
    const ssize_t got = ::read(info, buffer + have, sizeof buffer - 1 - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += size_t(got);
  }
  ::close(info);
  const std::string text(buffer, have);
  const std::string key = "mnt_id:";
  size_t at = text.compare(0, key.size(), key) == 0 ? 0 : text.find("\n" + key);
  if (at == std::string::npos) return false;
  at += at == 0 ? key.size() : key.size() + 1;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return read_id(text.substr(at, end - at), id);
}

// A layer list of the legacy "lowerdir" option, its escapes undone: as the
// overlay reads it, '\' takes the next byte as it is, an unescaped ':'
// parts two layers, "::" puts the data layers after it.
void legacy_lower_layers(const std::string& list, std::vector<overlay_layer>& out) {
  overlay_layer layer;
  layer.m_kind = overlay_layer::LOWER;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == '\\') {
      if (++i < list.size()) layer.m_path += list[i];
    } else if (list[i] == ':') {
      out.push_back(layer);
      layer.m_path.clear();
      if (i + 1 < list.size() && list[i + 1] == ':') {
        layer.m_kind = overlay_layer::DATA;
        ++i;
      }
    } else {
      layer.m_path += list[i];
    }
  }
  out.push_back(layer);
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "C:", "C:\", "C:/", "\\.\C:", "\\?\C:\".
bool is_drive_letter_form(const std::string& text) {
  std::string t = text;
  if (t.size() >= 4 && t[0] == '\\' && t[1] == '\\' && (t[2] == '.' || t[2] == '?') && t[3] == '\\') t = t.substr(4);
  if (t.size() < 2 || t.size() > 3 || !is_letter(t[0]) || t[1] != ':') return false;
  return t.size() == 2 || t[2] == '\\' || t[2] == '/';
}

// The device can be opened for reading; otherwise why says what stops it.
bool readable(const std::string& device, std::string& why) {
  const int fd = open_to_read(device, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  const int e = errno;
  if ((e == EACCES || e == EPERM) && geteuid() != 0)
    why = "cannot read " + device + ": permission denied; reading a volume's device needs root (run as root)";
  else
    why = "cannot read " + device + ": " + std::strerror(e);
  return false;
}

// readable, its refusal said after the text the volume was given as
// ("TEXT: cannot read DEVICE: ..."), as every refusal of mounted_volume_device
// begins.
bool readable_as_given(const std::string& text, const std::string& device, std::string& why) {
  if (readable(device, why)) return true;
  why = text + ": " + why;
  return false;
}

}  // namespace

bool read_major_minor(const std::string& text, uint32& major_number, uint32& minor_number) {
  const size_t colon = text.find(':');
  return colon != std::string::npos && read_number(text.substr(0, colon), major_number) &&
         read_number(text.substr(colon + 1), minor_number);
}

void parse_mountinfo(const std::string& text, std::vector<host_mount>& out) {
  out.clear();
  std::vector<std::string> w;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    fields_of(text.substr(from, end - from), w);
    from = end + 1;
    // id, parent, major:minor, root, mount point, options, optional
    // fields up to "-", then type, source and the super options, the last
    // field.
    size_t dash = 6;
    while (dash < w.size() && w[dash] != "-") ++dash;
    if (dash + 4 != w.size()) continue;
    // The kernel writes no empty mount options or optional field.
    bool empty_field = false;
    for (size_t i = 5; i < dash; ++i) empty_field = empty_field || w[i].empty();
    if (empty_field) continue;
    host_mount m;
    if (!read_id(w[0], m.m_id) || !read_id(w[1], m.m_parent_id) || !read_major_minor(w[2], m.m_major, m.m_minor))
      continue;
    m.m_root = unescaped(w[3]);
    m.m_mount_point = unescaped(w[4]);
    m.m_fs_type = unescaped(w[dash + 1]);
    m.m_source = unescaped(w[dash + 2]);
    m.m_super_options = w[dash + 3];
    out.push_back(m);
  }
}

const host_mount* mount_with_id(const std::vector<host_mount>& mounts, ulong64 id) {
  for (const host_mount& m : mounts)
    if (m.m_id == id) return &m;
  return nullptr;
}

bool descriptor_mount_id(int fd, ulong64& id) {
  struct statx sx = {};
  if (fd >= 0 && ::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) == 0 && (sx.stx_mask & STATX_MNT_ID)) {
    id = sx.stx_mnt_id;
    return true;
  }
  return fd >= 0 && fdinfo_mount_id(fd, id);
}

bool mount_option(const host_mount& mount, const std::string& name, std::string& value) {
  std::vector<std::string> values;
  mount_option_values(mount, name, values);
  if (values.empty()) return false;
  value = values.front();
  return true;
}

void mount_option_values(const host_mount& mount, const std::string& name, std::vector<std::string>& values) {
  values.clear();
  // Options are split at commas; a comma (or '=', a blank, a backslash)
  // inside a value is written as an octal escape.
  const std::string& options = mount.m_super_options;
  size_t from = 0;
  while (from <= options.size()) {
    size_t to = options.find(',', from);
    if (to == std::string::npos) to = options.size();
    const std::string option = options.substr(from, to - from);
    if (option.size() > name.size() && option.compare(0, name.size(), name) == 0 && option[name.size()] == '=')
      values.push_back(unescaped(option.substr(name.size() + 1)));
    from = to + 1;
  }
}

const char* overlay_layer_kind_text(overlay_layer::layer_kind kind) {
  switch (kind) {
    case overlay_layer::UPPER:
      return "upper layer";
    case overlay_layer::WORK:
      return "work folder";
    case overlay_layer::DATA:
      return "data layer";
    default:
      return "lower layer";
  }
}

void overlay_layers(const host_mount& mount, std::vector<overlay_layer>& out) {
  out.clear();
  const struct {
    const char* name;
    overlay_layer::layer_kind kind;
  } whole[] = {{"upperdir", overlay_layer::UPPER},
               {"workdir", overlay_layer::WORK},
               {"lowerdir+", overlay_layer::LOWER},
               {"datadir+", overlay_layer::DATA}};
  std::vector<std::string> values;
  for (const auto& option : whole) {
    mount_option_values(mount, option.name, values);
    for (const std::string& value : values) out.push_back({option.kind, value});
  }
  mount_option_values(mount, "lowerdir", values);
  for (const std::string& list : values) legacy_lower_layers(list, out);
}

bool read_host_mounts_from(int fd, std::vector<host_mount>& out) {
  out.clear();
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  std::string text;
  char buffer[65536];
  while (text.size() < MOUNTINFO_MAXIMUM) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    text.append(buffer, size_t(got));
  }
  parse_mountinfo(text, out);
  return true;
}

bool mounted_volume_device(const std::string& text, const std::vector<host_mount>& mounts, std::string& device,
                           std::string& why) {
  device.clear();
  why.clear();
  const std::string forms = std::string("give ") + MOUNTED_VOLUME_FORMS;
  if (text.empty()) {
    why = "no mounted volume was given (the name is empty): " + forms;
    return false;
  }
  // What the text leads to, as the input rule says (the file held when the
  // run holds it).
  input_shape shape;
  int error = 0;
  const bool exists = input_shape_of(text, -1, shape, error);
  if (is_drive_letter_form(text) || (!exists && text.size() == 1 && is_letter(text[0]))) {
    why = text + ": a drive letter, which this system does not have: " + forms;
    return false;
  }
  if (text.compare(0, 2, "\\\\") == 0 && !exists) {
    why = text + ": a Windows device path: " + forms;
    return false;
  }
  if (!exists) {
    why = text + ": " + std::strerror(error) + ": " + forms;
    return false;
  }
  if (shape.is_device()) {
    device = text;
    return readable_as_given(text, device, why);
  }
  if (shape.is_stream() && shape.pipe) {
    why = text + ": " + stream_refusal(shape);
    return false;
  }
  if (!shape.is_folder()) {
    why = text + ": neither a block device nor a folder a volume is mounted on: " + forms;
    return false;
  }
  char real[PATH_MAX];
  if (!::realpath(text.c_str(), real)) {
    why = text + ": " + std::strerror(errno);
    return false;
  }
  const host_mount* found = nullptr;
  for (const host_mount& m : mounts)
    if (m.m_mount_point == real) found = &m;
  if (!found) {
    why = text + ": a folder no volume is mounted on: " + forms;
    return false;
  }
  input_shape source;
  const bool source_exists =
      !found->m_source.empty() && found->m_source[0] == '/' && input_shape_of(found->m_source, -1, source, error);
  // A block device must be the one the table names (a device file of the
  // same name may stand for another device in this process's view).
  const bool device_matches =
      source_exists && source.is_device() &&
      (found->m_major == 0 || (major(source.number) == found->m_major && minor(source.number) == found->m_minor));
  if (!device_matches && !(source_exists && source.is_file())) {
    why = text + ": mounted from " + found->m_source + " (" + found->m_fs_type +
          "), which is not a device that can be read";
    return false;
  }
  device = found->m_source;
  return readable_as_given(text, device, why);
}
