/*
 * Turns an already parsed entry into report text. For the header info, the stream groups come
 * first, then the record-wide numbers; each piece is appended with its trailing divider, and the
 * surplus divider is cut once the group or the whole text ends. For the path lines, each file name
 * is joined to its parent's path from the entry's own map, and ctx is asked only whether a name's
 * holding record can be read. Nothing is kept between calls.
 */
#include "report/header_info.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string_view>
#include <vector>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/mft_record.h"
#include "util/byte_span.h"
#include "util/guid_text.h"
#include "util/hex_text.h"
#include "util/number_text.h"
#include "util/printers.h"
#include "util/text_lines.h"

namespace {

const char* const GROUP_END = " : ";
// Must stay the length of GROUP_END: take_off cuts this many characters to drop a group's last
// divider.
const uint32 GROUP_END_LENGTH = 3;
const char* const ROOT_PREFIX = "[root]";
const char* const PATH_CORRUPTED = "<path corrupted>";

bool all_zero(const byte* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// A digest of all zero bytes counts as not computed and is left out, so a stream without digests
// adds nothing.
void append_digests(const stream_digest& d, std::string& text) {
  if (!all_zero(d.md5, sizeof d.md5)) text.append("md5_hash: ").append(guid_to_string(d.md5, true)) += GROUP_END;
  if (!all_zero(d.sha1, sizeof d.sha1))
    text.append("sha1_hash ").append(bytes_to_hex_list(byte_array(d.sha1, d.sha1 + sizeof d.sha1), "")) += GROUP_END;
  if (!all_zero(d.sha256, sizeof d.sha256))
    text.append("sha256_hash ").append(bytes_to_hex_list(byte_array(d.sha256, d.sha256 + sizeof d.sha256), "")) +=
        GROUP_END;
}

// head, "0x" and the hex digits of value zero-filled to width, then tail,
// added to text at once (as append_hex_field between them).
void append_hex_group(std::string& text, std::string_view head, ulong64 value, uint32 width, std::string_view tail) {
  char digits[48];
  const size_t n = size_t(hex_field_digits(digits, value, width));
  char buf[128];
  // Short pieces are joined on the stack and appended once; longer ones go straight to text. Value
  // 0x1234 with head "sz: " and tail " : " takes 4 + 2 + 4 + 3 = 13 bytes.
  if (head.size() + tail.size() + 2 + n > sizeof buf) {
    text.append(head).append("0x").append(digits, n).append(tail);
    return;
  }
  size_t at = 0;
  std::memcpy(buf, head.data(), head.size());
  at += head.size();
  buf[at++] = '0';
  buf[at++] = 'x';
  std::memcpy(buf + at, digits, n);
  at += n;
  std::memcpy(buf + at, tail.data(), tail.size());
  at += tail.size();
  text.append(buf, at);
}

// Takes the last n characters off text (all of a shorter one).
void take_off(std::string& text, size_t n) { text.resize(text.size() > n ? text.size() - n : 0); }

// The UTF-8 text of a name or path with its line breaks marked.
std::string line_safe(const std::wstring& text) {
  std::string out = wide_to_utf8(text);
  mark_all_newlines(out);
  return out;
}

}  // namespace

void append_header_info(std::string& text, const mft_entry_info& entry, const std::string& separator, bool omit_runs,
                        bool digests) {
  // Marks where the caller's text ends, so the final cut can't reach into it. With start 10, no
  // group added and a one-character separator, the cut asks for 9 and the maximum keeps 10.
  const size_t start = text.size();
  for (const auto& kv : entry.m_streams) {
    const data_attr_rec& rec = kv.second;
    if (rec.raw.empty()) continue;
    const byte_span raw(rec.raw);
    const ulong64 size = attribute_copy_size(raw);
    // An empty stream gives no group at all, not even its name.
    if (size == 0) continue;
    text += "[";
    if (!rec.name.empty()) {
      append_wide_as_utf8(text, rec.name);
      text += GROUP_END;
    }
    if (!rec.label.empty()) text.append(rec.label) += GROUP_END;
    append_hex_group(text, "sz: ", size, 4, GROUP_END);
    // Non-resident streams can show their cluster runs, resident ones their value text, never
    // both.
    if (raw.u8(ATTR_H_NON_RESIDENT) != 0) {
      if (!omit_runs && !rec.runs.empty()) {
        text += "start cluster/count: ";
        for (const cluster_run& r : rec.runs) {
          append_hex_field(text, r.m_lcn, 6, "0x");
          text += "/";
          text += std::to_string(r.m_count);
          if (r.m_sparse) text += " [sparse]";
          text += GROUP_END;
        }
      }
    } else if (!rec.value_text.empty()) {
      text.append(rec.value_text) += GROUP_END;
    }
    if (digests) append_digests(rec.digests, text);
    // The size part is always written, so the text ends in a divider here and the cut can't eat
    // the opening bracket.
    take_off(text, GROUP_END_LENGTH);
    text.append("]") += separator;
  }
  const ulong64 lsn = le64_at(entry.m_header + MFT_REC_LSN);
  if (lsn) {
    append_hex_group(text, "[logfile_seqnum: ", lsn, 6, "]");
    text += separator;
  }
  if (!entry.m_std_infos.empty()) {
    // Only the first record in map order is used; further ones are ignored.
    const si_attr_rec& si = entry.m_std_infos.begin()->second;
    const ulong64 usn = si.usn();
    if (usn) {
      append_hex_group(text, "[usnjrnl_indx: ", usn, 6, "]");
      text += separator;
    }
    const uint32 security_id = si.security_id();
    if (security_id) {
      append_hex_group(text, "[security_id: ", security_id, 4, "]");
      text += separator;
    }
  }
  // The separator after the last group goes; nothing before start is taken.
  text.resize(std::max(start, text.size() >= separator.size() ? text.size() - separator.size() : 0));
}

void write_header_info(const mft_entry_info& entry, std::ostream& out, const std::string& separator, bool omit_runs,
                       bool digests) {
  std::string line;
  append_header_info(line, entry, separator, omit_runs, digests);
  out.write(line.data(), std::streamsize(line.size()));
}

void write_path_only(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx, const std::wstring* stream) {
  if (entry.m_file_names.empty() || entry.m_is_extension) return;
  if (le16_at(entry.m_header + MFT_REC_FLAGS) & MFT_REC_FLAG_DIRECTORY) return;
  // By holding record, then in map order.
  std::vector<const filename_info*> names;
  names.reserve(entry.m_file_names.size());
  for (const auto& kv : entry.m_file_names) names.push_back(&kv.second);
  // Sorting puts names of one holding record side by side, so a successful read serves them all.
  // For entry 40 with owners 40, 40, 57, 57, only 57 is read, once.
  std::stable_sort(names.begin(), names.end(),
                   [](const filename_info* a, const filename_info* b) { return a->m_owner < b->m_owner; });
  const std::string stream_part = stream && !stream->empty() ? ":" + line_safe(*stream) : std::string();
  ulong64 checked_owner = entry.m_entry;
  for (const filename_info* fn : names) {
    if (fn->m_owner != checked_owner) {
      byte_array record;
      bool baad = false;
      // Only the success of the read matters. After a failure checked_owner stays as it was, so
      // the next name of that record tries again.
      if (!ctx.read_record(record, baad, fn->m_owner)) continue;
      checked_owner = fn->m_owner;
    }
    const ulong64 parent = fn->parent_ref();
    const auto it = entry.m_parent_names.find(parent);
    if (it == entry.m_parent_names.end()) continue;
    std::string path = line_safe(it->second.m_path);
    if (path.find(PATH_CORRUPTED) != std::string::npos) continue;
    // Nothing is put between path and name, so the stored path must bring its own separator:
    // "[root]/d/" with name "a" and stream "s" gives "/d/a:s".
    if (path.compare(0, 6, ROOT_PREFIX) == 0) path.erase(0, 6);
    std::string line = path + line_safe(fn->m_wname) + stream_part + "\n";
    out.write(line.data(), std::streamsize(line.size()));
    out.flush();
  }
}

std::ostream& print_hex_bytes_spaced(std::ostream& out, const byte* bytes, uint32 count) {
  out << std::hex << std::setfill('0');
  if (!bytes) return out;
  // The width lasts for one output only and is set again per byte; the cast prints a number
  // instead of a character. Bytes 1 and 16 give "01 10 ", trailing blank included.
  for (uint32 i = 0; i < count; ++i) out << std::setw(2) << uint32(bytes[i]) << " ";
  return out;
}
