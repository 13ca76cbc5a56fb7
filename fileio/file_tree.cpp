/*
 * Finds files by name with '?' wildcards, computes relative paths, filters path lists by rules on
 * metadata and content, and writes a text report of one entry. Name lookups take their candidates
 * from jxportdir::list_paths and compare them here. filter_by_rules loads a path's metadata into a
 * node, checks it against a rule, and only then runs the rule's content probes, which all search
 * blocks of one shared open file. The functions keep no state between calls.
 */
#include "fileio/file_tree.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "fileio/dir_walk.h"
#include "fileio/fileio.h"
#include "time/jx_time.h"
#include "time/jx_time_format.h"
#include "util/byte_search.h"
#include "util/text_case.h"

namespace {

const uint32 RANGE_BLOCK = 0x4000;
const uint32 MAX_TAIL = 0x3FFF;
const uint32 SECTOR = 512;

// An empty block or a failed read counts as "not found", so a probe that cannot read its bytes
// makes the rule fail.
bool searches(uni::fileio& file, ulong64 offset, uint32 len, const byte_array& pattern) {
  byte_array block;
  if (len == 0 || !file.read_bytes_at(block, len, offset)) return false;
  ulong64 hit = 0;
  return find_bytes_first(block.data(), static_cast<uint32>(block.size()), pattern, hit, 0, false);
}

bool range_probe(uni::fileio& file, ulong64 size, const file_rule& rule) {
  if (rule.m_range_start >= size || rule.m_range_end <= rule.m_range_start) return false;
  // The end is exclusive and clipped to the file size, and the last block shrinks to fit. A range
  // of 0 to 0x5000 in a file of 0x4800 bytes reads 0x4000 bytes at 0, then 0x800 at 0x4000.
  const ulong64 end = std::min<ulong64>(rule.m_range_end, size);
  for (ulong64 off = rule.m_range_start; off < end; off += RANGE_BLOCK) {
    if (searches(file, off, static_cast<uint32>(std::min<ulong64>(RANGE_BLOCK, end - off)), rule.m_range_pattern))
      return true;
  }
  return false;
}

// Searches just the first m_sector_length bytes of each 512-byte sector: with length 16, bytes 0
// to 15, 512 to 527 and so on. A length of 512 or more finds nothing.
bool sector_probe(uni::fileio& file, ulong64 size, const file_rule& rule) {
  if (rule.m_sector_length == 0 || rule.m_sector_length >= SECTOR) return false;
  for (ulong64 off = 0; off < size; off += SECTOR)
    if (searches(file, off, rule.m_sector_length, rule.m_sector_pattern)) return true;
  return false;
}

bool tail_probe(uni::fileio& file, ulong64 size, const file_rule& rule) {
  if (rule.m_tail_length == 0 || rule.m_tail_length > MAX_TAIL || size == 0) return false;
  // Limiting the length to the file size keeps size - len from wrapping; a 100-byte file with a
  // tail length of 4096 is searched whole from offset 0.
  const ulong64 len = std::min<ulong64>(rule.m_tail_length, size);
  return searches(file, size - len, static_cast<uint32>(len), rule.m_tail_pattern);
}

// An empty extension accepts any, and no case folding is done here. Both size limits are
// inclusive, and one of the two times at or after m_since is enough.
bool metadata_passes(const jxportdir::_DIR_NODE& node, const file_rule& rule) {
  if (!rule.m_ext.empty() && rule.m_ext != node.m_ext) return false;
  if (node.m_size < rule.m_min_size || node.m_size > rule.m_max_size) return false;
  return node.m_created >= rule.m_since || node.m_altered >= rule.m_since;
}

// A probe is active only when both its pattern and its end or length are set. An inactive probe is
// skipped, while an active one with unusable values fails the rule.
bool has_range_probe(const file_rule& r) { return !r.m_range_pattern.empty() && r.m_range_end != 0; }
bool has_sector_probe(const file_rule& r) { return !r.m_sector_pattern.empty() && r.m_sector_length != 0; }
bool has_tail_probe(const file_rule& r) { return !r.m_tail_pattern.empty() && r.m_tail_length != 0; }

void report_time(std::ostream& out, const char* label, ulong64 value) {
  // Relies on the stream already being set to hex with '0' fill, as file_report does.
  out << label << std::setw(16) << value << " [";
  write_time_short_year(out, jx::time(value, jx::tt_unix));
  out << "]\n";
}

}  // namespace

// ---------------------------------------------------------------- lookups

bool find_by_wildcard(const std::string& path, std::map<std::string, std::string>& out) {
  out.clear();
  if (path.empty()) return false;
  // A '\' is tried only when the path holds no '/'. A name without a folder is looked up in "./".
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) cut = path.rfind('\\');
  std::string folder, name;
  char sep = '/';
  if (cut == std::string::npos) {
    folder = "./";
    name = path;
  } else {
    sep = path[cut];
    folder = path.substr(0, cut + 1);
    name = path.substr(cut + 1);
  }
  to_lower(name);
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  const size_t first_q = name.find('?');
  const bool wildcard = first_q != std::string::npos;
  std::string prefix, suffix;
  if (wildcard) {
    const size_t last_q = name.rfind('?');
    // With a '?' behind the dot, as in "a.t?t", the extension is no fixed text to list by, so
    // files of any extension are listed and the suffix test decides.
    if (dot != std::string::npos && last_q > dot) ext.clear();
    prefix = name.substr(0, first_q);
    suffix = name.substr(last_q + 1);
  }
  std::vector<std::string> listed;
  jxportdir::list_paths(folder, ext.empty() ? "*.*" : "*." + ext, listed, true);
  for (const std::string& p : listed) {
    const size_t at = p.rfind(sep);
    std::string candidate = at == std::string::npos ? p : p.substr(at + 1);
    to_lower(candidate);
    bool fits;
    if (wildcard) {
      // The stretch from the first to the last '?' matches any text, even none: "rep?.txt" fits
      // "report.txt" and "rep.txt". The size test stops prefix and suffix from sharing characters,
      // so "ab?ba" does not fit "aba". A name ending in '?' fits nothing.
      fits = !suffix.empty() && candidate.size() >= prefix.size() + suffix.size() &&
             candidate.compare(0, prefix.size(), prefix) == 0 &&
             candidate.compare(candidate.size() - suffix.size(), suffix.size(), suffix) == 0;
    } else {
      fits = candidate == name;
    }
    // Keys are lower-cased, so of "A.txt" and "a.txt" only the one listed first is kept.
    if (fits) out.emplace(candidate, p);
  }
  return !out.empty();
}

bool relative_path(std::string& out, const std::string& base, const std::string& target, size_t max) {
  out.clear();
  if (base.size() < 4 || target.size() < 4 || base.size() > max || target.size() > max) return false;
  if (base[0] != target[0]) {
    out = target;
    return true;
  }
  // A drive ("C:/") is taken as equal once its letter is.
  const size_t from = (base[1] == ':' && target[1] == ':') ? 3 : 0;
  auto components = [from](const std::string& path) {
    std::vector<std::string> parts;
    size_t start = from;
    while (start <= path.size()) {
      // Empty components are dropped, so doubled and trailing slashes make no difference: "/a//b/"
      // gives a and b.
      size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      if (end > start) parts.push_back(path.substr(start, end - start));
      start = end + 1;
    }
    return parts;
  };
  const std::vector<std::string> b = components(base), t = components(target);
  size_t common = 0;
  while (common < b.size() && common < t.size() && b[common] == t[common]) ++common;
  std::string result;
  // base is taken as a folder, so each of its components past the common part costs one "..". From
  // "/a/b/c" to "/a/d/e" one component is shared, giving "../../d/e". The last ".." has no slash
  // when nothing of target follows.
  for (size_t i = common; i < b.size(); ++i) result += i + 1 < b.size() || common < t.size() ? "../" : "..";
  for (size_t i = common; i < t.size(); ++i) {
    result += t[i];
    if (i + 1 < t.size()) result += '/';
  }
  if (result.empty()) result = ".";
  // The steps up can make the result longer than either input, so the limit is checked again; out
  // is still empty on this failure.
  if (result.size() > max) return false;
  out = result;
  return true;
}

// Keeps, in their order, the paths that satisfy every rule. Without rules the list is returned as
// it is, with no path looked at.
bool filter_by_rules(std::vector<std::string>& paths, const std::vector<file_rule>& rules) {
  if (paths.empty()) return false;
  if (rules.empty()) return true;
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    jxportdir::_DIR_NODE node;
    if (!node.set_from_path(path.c_str())) continue;
    bool pass = true;
    uni::fileio file;
    bool opened = false;
    for (const file_rule& rule : rules) {
      if (!metadata_passes(node, rule)) {
        pass = false;
        break;
      }
      const bool range = has_range_probe(rule), sector = has_sector_probe(rule), tail = has_tail_probe(rule);
      if (!range && !sector && !tail) continue;
      // The file is opened at the first rule that needs its content and reused by later rules, so
      // purely metadata rules never open it. A path that cannot be opened is dropped.
      if (!opened && !(opened = file.open(path, false))) {
        pass = false;
        break;
      }
      const ulong64 size = file.cached_size();
      if ((range && !range_probe(file, size, rule)) || (sector && !sector_probe(file, size, rule)) ||
          (tail && !tail_probe(file, size, rule))) {
        pass = false;
        break;
      }
    }
    if (pass) kept.push_back(path);
  }
  paths.swap(kept);
  return !paths.empty();
}

// ---------------------------------------------------------------- reports

void file_report(const jxportdir::_DIR_NODE_STL& entry, std::string& out) {
  std::ostringstream text;
  text << std::setfill('0') << std::right << std::hex;
  text << "path:         " << entry.m_dir << "\n";
  text << "filename:     " << entry.m_name << "\n";
  text << "ext:          " << entry.m_ext << "\n";
  text << "file size     " << std::setw(8) << entry.m_size << "\n";
  // The upper four bits of the mode give the file type: 0x81a4 yields 0x8000, "regular". Types not
  // named here, such as a symbolic link (0xA000), print empty brackets.
  const uint32 kind = entry.m_mode & 0xF000;
  text << "flags:        " << std::setw(4) << entry.m_mode << " [";
  if (kind == 0x4000)
    text << "directory";
  else if (kind == 0x2000)
    text << "char special";
  else if (kind == 0x8000)
    text << "regular";
  text << "]\n";
  report_time(text, "created:      ", entry.m_created);
  report_time(text, "altered:      ", entry.m_altered);
  report_time(text, "mft changed:  ", entry.m_changed);
  report_time(text, "accessed:     ", entry.m_accessed);
  text << "permissions:  " << std::setw(8) << entry.m_permissions << "\n";
  out += text.str();
}

int clear_string(std::string& text) {
  text.clear();
  return 0;
}
