// The mount table reader: hostile text parsed whole with no crash, each
// overlay's folders read from what it keeps; and a round trip: a mount
// built from the input, printed as the kernel prints a mountinfo line (its
// fields escaped "\ooo", an overlay's folders one option each or in the
// legacy list with the overlay's own escapes), reads back as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk/mount_info.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

// seq_escape's octal form of each byte of escaped in text.
std::string kernel_escaped(const std::string& text, const std::string& escaped) {
  static const char digits[] = "01234567";
  std::string out;
  for (const char c : text) {
    if (escaped.find(c) == std::string::npos) {
      out += c;
      continue;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    out += '\\';
    out += digits[(u >> 6) & 7];
    out += digits[(u >> 3) & 7];
    out += digits[u & 7];
  }
  return out;
}

const std::string FIELD_ESCAPED(" \t\n\\", 4);
const std::string OPTION_ESCAPED(",= \t\n\\", 6);

// A name as typed in the legacy list: '\' before each '\' and ':'.
std::string typed_in_list(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == '\\' || c == ':') out += '\\';
    out += c;
  }
  return out;
}

void check_round_trip(fuzz_input& in) {
  host_mount m;
  m.m_id = in.u32() % 1000000000u;
  m.m_parent_id = in.u32() % 1000000000u;
  m.m_major = in.u8();
  m.m_minor = in.u32() % 1000000000u;
  m.m_root = in.text(40);
  m.m_mount_point = in.text(40);
  m.m_fs_type = in.text(12);
  m.m_source = in.text(40);
  const bool legacy = in.u8() & 1;
  const size_t count = in.u8() % 6;
  std::vector<overlay_layer> layers;
  std::string options = "rw";
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    overlay_layer layer;
    layer.m_kind = overlay_layer::layer_kind(in.u8() % 4);
    layer.m_path = in.text(30);
    if (layer.m_path.empty()) continue;  // the kernel takes no empty name
    if (legacy) {
      // Upper and work folders as options; the others in one list, lower
      // ones before data ones.
      if (layer.m_kind == overlay_layer::UPPER || layer.m_kind == overlay_layer::WORK) continue;
      if (!layers.empty() && layers.back().m_kind == overlay_layer::DATA) layer.m_kind = overlay_layer::DATA;
      if (!layers.empty())
        list += layer.m_kind == overlay_layer::DATA && layers.back().m_kind == overlay_layer::LOWER ? "::" : ":";
      list += typed_in_list(layer.m_path);
      layers.push_back(layer);
      continue;
    }
    layers.push_back(layer);
  }
  if (legacy && !layers.empty()) {
    if (layers.front().m_kind == overlay_layer::DATA) return;  // a list starts with a lower layer
    options += ",lowerdir=" + kernel_escaped(list, OPTION_ESCAPED);
  } else {
    // Printed as the overlay prints them: upper and work, then lower, then
    // data.
    std::vector<overlay_layer> ordered;
    for (const overlay_layer::layer_kind kind :
         {overlay_layer::UPPER, overlay_layer::WORK, overlay_layer::LOWER, overlay_layer::DATA})
      for (const overlay_layer& layer : layers)
        if (layer.m_kind == kind) ordered.push_back(layer);
    layers = ordered;
    static const char* const names[] = {"upperdir", "workdir", "lowerdir+", "datadir+"};
    for (const overlay_layer& layer : layers)
      options += std::string(",") + names[layer.m_kind] + "=" + kernel_escaped(layer.m_path, OPTION_ESCAPED);
  }
  m.m_super_options = options;
  const std::string line =
      std::to_string(m.m_id) + " " + std::to_string(m.m_parent_id) + " " + std::to_string(m.m_major) + ":" +
      std::to_string(m.m_minor) + " " + kernel_escaped(m.m_root, FIELD_ESCAPED) + " " +
      kernel_escaped(m.m_mount_point, FIELD_ESCAPED) + " rw" + (in.u8() & 1 ? " shared:1 master:2" : "") + " - " +
      kernel_escaped(m.m_fs_type, FIELD_ESCAPED) + " " + kernel_escaped(m.m_source, FIELD_ESCAPED) + " " +
      m.m_super_options + "\n";
  std::vector<host_mount> parsed;
  parse_mountinfo("1 0 0:1 / / rw - ext4 /dev/x rw\n" + line, parsed);
  if (parsed.size() != 2) abort();
  const host_mount& p = parsed[1];
  if (p.m_id != m.m_id || p.m_parent_id != m.m_parent_id || p.m_major != m.m_major || p.m_minor != m.m_minor ||
      p.m_root != m.m_root || p.m_mount_point != m.m_mount_point || p.m_fs_type != m.m_fs_type ||
      p.m_source != m.m_source || p.m_super_options != m.m_super_options)
    abort();
  std::vector<overlay_layer> read;
  overlay_layers(p, read);
  if (read.size() != layers.size()) abort();
  for (size_t i = 0; i < read.size(); ++i)
    if (read[i].m_kind != layers[i].m_kind || read[i].m_path != layers[i].m_path) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<host_mount> mounts;
  parse_mountinfo(text, mounts);
  std::vector<overlay_layer> layers;
  for (const host_mount& m : mounts) {
    overlay_layers(m, layers);
    if (mount_with_id(mounts, m.m_id) == nullptr) abort();
  }
  fuzz_input in(data, size);
  check_round_trip(in);
  return 0;
}
