/*
 * Turns the $FILE_NAME attributes of MFT records into names, parent references and text keys.
 * add_file_name passes an attribute through file_name_kept, copies it into a dir_entry and stores
 * it under the key from make_extract_name; collect_record_file_names does this for a whole record,
 * and the long-name functions draw on the map it fills. pick_record_name walks a record directly
 * instead, without a map. The remaining functions choose names from a map, read reparse targets
 * and order the rows of a listing.
 */
#include "ntfs/file_entry.h"

#include <cstdio>
#include <cstring>

#include "fileio/text_conversions.h"
#include "ntfs/attr_file_name.h"
#include "ntfs/attr_reparse_point.h"
#include "ntfs/attr_standard_info.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "util/number_text.h"
#include "util/text_case.h"

namespace {

const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;

// A source longer than n is cut, and a shorter one leaves zeros behind it, so no old bytes stay in
// the fixed-size copies.
void copy_zero_filled(byte* dst, uint32 n, byte_span src) {
  const byte_span head = src.first(n);
  std::memset(dst, 0, n);
  if (!head.empty()) std::memcpy(dst, head.data(), head.size());
}

// The record's own entry number, from its header (0 when it is cut short).
ulong64 record_owner(const byte* record, uint32 bound) { return byte_span(record, bound).u32(MFT_REC_SELF); }

// Sixteen digits fill 64 bits exactly, hence the limit. "1f" gives 1, then 1 << 4 | 15 = 31. A bad
// digit leaves out partly built, so it counts only when the result is true.
bool hex_number(const std::string& text, size_t from, size_t to, ulong64& out) {
  out = 0;
  if (to <= from || to - from > 16) return false;
  for (size_t i = from; i < to; ++i) {
    const char c = text[i];
    const int digit = hex_digit_value(c);
    if (digit < 0) return false;
    const uint32 d = uint32(digit);
    out = out << 4 | d;
  }
  return true;
}

}  // namespace

void dir_entry::clear() {
  m_wname.clear();
  m_parent = 0;
  m_is_dos = 0;
  std::memset(m_file_name, 0, sizeof m_file_name);
  std::memset(m_origin, 0, sizeof m_origin);
  m_marker = 1;
  m_owner = 0;
}

// Returns the parent reference, or 0 with the entry untouched when either span is empty. It does
// not call clear: m_wname and m_is_dos are only written when the value supplies them, so start
// from a fresh or cleared entry.
ulong64 dir_entry::fill(byte_span file_name, byte_span origin, ulong64 owner) {
  if (file_name.empty() || origin.empty()) return 0;
  copy_zero_filled(m_file_name, sizeof m_file_name, file_name);
  copy_zero_filled(m_origin, sizeof m_origin, origin);
  m_owner = owner;
  file_name_value fn;
  if (parse_file_name(file_name, fn)) {
    if (fn.m_name_length != 0 && fn.m_name_whole) m_wname = fn.wide_name();
    if (fn.m_namespace == FN_NAMESPACE_DOS) m_is_dos = 1;
  }
  // Stored whole, with the sequence number; readers that want the record number mask it.
  m_parent = file_name.u64(FN_PARENT);
  return m_parent;
}

void filename_info::clear() {
  std::memset(m_file_name, 0, sizeof m_file_name);
  m_wname.clear();
  m_is_dos = 0;
  m_time_warning = 0;
  m_status.clear();
  m_instance = 0;
  m_owner = ANY_ENTRY;
  m_marker = 1;
}

// A now of 0 turns the future test off. That test runs after the null test, so a name with both a
// null and a future time ends up with "fn:time future". A namespace byte above 4 skips the raw
// copy and the time tests, while name, id and owner are still taken over.
ulong64 filename_info::fill(const dir_entry& source, filename_info& info, ulong64 now) {
  info.clear();
  if (source.m_file_name[FN_NAMESPACE] <= 4) {
    std::memcpy(info.m_file_name, source.m_file_name, sizeof info.m_file_name);
    const ulong64 times[4] = {source.create_time(), source.modify_time(), source.mft_change_time(),
                              source.access_time()};
    bool null_time = false, future = false;
    for (ulong64 t : times) {
      if (t == 0) null_time = true;
      if (now != 0 && t > now) future = true;
    }
    if (null_time) {
      info.m_time_warning = 1;
      info.m_status = "fn:time null";
    }
    if (future) {
      info.m_time_warning = 1;
      info.m_status = "fn:time future";
    }
  }
  info.m_wname = source.m_wname;
  info.m_is_dos = source.m_is_dos;
  // m_origin begins with the attribute's header, so the id can be read here without the record.
  info.m_instance = le16_at(source.m_origin + ATTR_H_INSTANCE);
  info.m_marker = source.m_marker;
  info.m_owner = source.m_owner;
  return info.m_owner;
}

void file_entry_info::reset() {
  m_entry = 0;
  m_parent = 0;
  m_location = 0;
  m_is_dir = 0;
  m_checked = 0;
  m_marker = 1;
  m_name_count = 1;
  m_label.clear();
  m_is_deleted = 0;
  m_is_slack = 0;
  m_is_reparse = 0;
  m_link_target.clear();
  m_has_streams = 0;
  m_streams.clear();
  for (ulong64& t : m_si_times) t = 0;
  m_name.clear();
  m_number = 0;
  m_comment.clear();
  m_flag = 0;
  m_names.clear();
  m_text.clear();
  m_first_name.clear();
  for (ulong64& t : m_fn_times) t = 0;
}

// NTFS numbers the namespaces POSIX 0, Win32 1, DOS 2, and Win32 with DOS 3. The low bit is
// therefore set in 1 and 3, which hold a long name, and clear in 2, the short DOS name.
bool is_long_name(uint32 name_space) { return name_space == FN_NAMESPACE_POSIX || (name_space & 1) != 0; }

bool is_long_name(const byte (&file_name)[FILE_NAME_COPY]) { return is_long_name(file_name[FN_NAMESPACE]); }

namespace {

// value in lower-case hexadecimal, at least 8 digits, at at (room for 16);
// returns the count.
size_t put_hex8(char* at, ulong64 value) {
  static const char digits[] = "0123456789abcdef";
  // An entry number of 32 bits: its eight digits, two from each byte.
  if (value <= 0xFFFFFFFFull) {
    // Each of the eight digits spread into a byte of its own, the first
    // digit in the highest byte, then made a character: '0' added to each,
    // and to those of 10 and up the distance from '9' + 1 to 'a'.
    ulong64 x = value;
    // For 0x1234abcd the three steps give 0x000012340000abcd, 0x0012003400ab00cd and
    // 0x010203040a0b0c0d.
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    // Adding 6 carries digits of 10 and up into the upper half of their byte: 0xa + 6 = 0x10 gives
    // 1, 9 + 6 = 0xf gives 0. No sum exceeds 0x15, so nothing spills into the next byte.
    const ulong64 letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    // The distance is 39, so digit 10 becomes 48 + 10 + 39 = 97, which is 'a', and digit 9 becomes
    // 57, which is '9'.
    x += 0x3030303030303030ull + letters * ulong64('a' - '0' - 10);
    // The highest byte goes first.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    std::memcpy(at, &x, 8);
    return 8;
  }
  // Filled from the end: the digits, then zeros up to 8 of them.
  char text[16];
  int from = 16;
  do {
    text[--from] = digits[value & 0xF];
    value >>= 4;
  } while (value);
  while (from > 8) text[--from] = '0';
  std::memcpy(at, text + from, size_t(16 - from));
  return size_t(16 - from);
}

void append_hex8(std::string& out, ulong64 value) {
  char text[16];
  out.append(text, put_hex8(text, value));
}

}  // namespace

// Entry 0x2a named a.txt with parent reference 0x0005000000000005 becomes 00000005_a.txt_0000002a;
// the mask drops the sequence number. assign_extract_name must build the same form, since
// parse_name_key reads it back.
std::string make_extract_name_narrow(ulong64 entry, const std::string& name, ulong64 parent) {
  std::string out;
  // Room for two numbers of up to 16 digits and the two underscores.
  out.reserve(name.size() + 34);
  append_hex8(out, parent & ENTRY_MASK);
  out += '_';
  out += name;
  out += '_';
  append_hex8(out, entry & ENTRY_MASK);
  return out;
}

void assign_extract_name(std::string& out, ulong64 entry, const std::wstring& name, ulong64 parent) {
  // A short name of ASCII units (most are) is made whole in one buffer and
  // goes into out in one piece.
  const size_t k_short_name = 128;
  if (name.size() <= k_short_name) {
    char whole[k_short_name + 34];
    size_t count = put_hex8(whole, parent & ENTRY_MASK);
    whole[count++] = '_';
    const size_t ascii = copy_ascii_units(whole + count, name.data(), name.size());
    // A smaller count means the name has a unit that is not ASCII. The buffer is then dropped and
    // the general path below starts again from the parent number; out has not been touched yet.
    if (ascii == name.size()) {
      count += ascii;
      whole[count++] = '_';
      count += put_hex8(whole + count, entry & ENTRY_MASK);
      out.assign(whole, count);
      return;
    }
  }
  // Each number goes in with its "_" in one piece.
  char text[17];
  size_t count = put_hex8(text, parent & ENTRY_MASK);
  text[count++] = '_';
  out.clear();
  out.append(text, count);
  append_wide_as_utf8(out, name);
  text[0] = '_';
  count = 1 + put_hex8(text + 1, entry & ENTRY_MASK);
  out.append(text, count);
}

std::string make_extract_name(ulong64 entry, const std::wstring& name, ulong64 parent) {
  std::string out;
  assign_extract_name(out, entry, name, parent);
  return out;
}

// Takes the two numbers back out of a key. The name between them may hold underscores itself, so
// only the first and the last one count: 00000005_my_file_0000002a gives parent 5 and owner 0x2a.
// A key of another form leaves both results 0.
void parse_name_key(ulong64& parent_out, ulong64& owner_out, const std::string& key) {
  parent_out = 0;
  owner_out = 0;
  // Two numbers of at least eight digits already take 16 characters.
  if (key.size() < 16) return;
  const size_t first = key.find('_');
  const size_t last = key.rfind('_');
  if (first == std::string::npos || first == last) return;
  // Parsed into locals, so that a key with only one good number does not set just one of the
  // results.
  ulong64 parent, owner;
  if (!hex_number(key, 0, first, parent) || !hex_number(key, last + 1, key.size(), owner)) return;
  parent_out = parent;
  owner_out = owner;
}

// all admits DOS-only names as well; the folder test applies either way. fn may be filled even
// when the name is refused, so use it only on true.
bool file_name_kept(const attribute_view& a, bool all, const name_folder& folder, file_name_value& fn) {
  if (a.m_type != ATTR_FILE_NAME || a.m_non_resident) return false;
  const byte_span value = a.value_span();
  if (value.empty() || !parse_file_name(value, fn) || fn.m_name_length == 0 || !fn.m_name_whole) return false;
  if (!folder.holds(fn.m_parent)) return false;
  return all || is_long_name(fn.m_namespace);
}

// True means that the name passed the filter; whether the map grew is not looked at.
bool add_file_name(dir_entry_map& names, const attribute_view& a, ulong64 owner, bool all, const name_folder& folder) {
  file_name_value fn;
  if (!file_name_kept(a, all, folder, fn)) return false;
  dir_entry e;
  e.fill(a.value_span(), a.m_bytes, owner);
  names.emplace(make_extract_name(owner, e.m_wname, fn.m_parent), e);
  return true;
}

// The owner comes from the record's own header, so names read from an extension record carry that
// record's number. found is set before the filters. With clear false, names from earlier calls
// stay and can make the result true even when this record adds none.
bool collect_record_file_names(dir_entry_map& names, const byte* record, bool all, const name_folder& folder,
                               bool clear, uint32 bound) {
  if (clear) names.clear();
  if (!record) return false;
  const ulong64 owner = record_owner(record, bound);
  bool found = false;
  for (attribute_iter it(record, bound); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    if (a.m_type != ATTR_FILE_NAME || a.m_non_resident) continue;
    found = true;
    add_file_name(names, a, owner, all, folder);
  }
  return found && !names.empty();
}

bool collect_long_names(dir_entry_map& names, const byte* record, uint32 bound) {
  return collect_record_file_names(names, record, false, name_folder(), true, bound);
}

// The name comes from the first item of the map, the parents from all of them, so a file with hard
// links gives one name and possibly several folders. On false parents is empty and name unchanged.
bool first_long_name(const byte* record, uint32 bound, std::wstring& name, std::set<ulong64>& parents) {
  parents.clear();
  dir_entry_map names;
  if (!collect_long_names(names, record, bound)) return false;
  name = names.begin()->second.m_wname;
  for (const auto& kv : names) parents.insert(kv.second.m_parent & ENTRY_MASK);
  return true;
}

bool first_long_name_utf8(const byte* record, uint32 bound, std::string& name, std::set<ulong64>& parents) {
  std::wstring wide;
  if (!first_long_name(record, bound, wide, parents)) return false;
  name = wide_to_utf8(wide);
  return true;
}

// The sets drop duplicates, so names and parents cannot be paired up: a.txt linked in two folders
// gives one name and two parents.
bool long_names(const byte* record, uint32 bound, std::set<std::wstring>& names, std::set<ulong64>& parents) {
  names.clear();
  parents.clear();
  dir_entry_map map;
  if (!collect_long_names(map, record, bound)) return false;
  for (const auto& kv : map) {
    names.insert(kv.second.m_wname);
    parents.insert(kv.second.m_parent & ENTRY_MASK);
  }
  return true;
}

bool first_long_name(const byte* record, uint32 bound, std::wstring& name, std::set<ulong64>& parents, uint32& count) {
  count = 0;
  return first_long_name(record, bound, name, parents);
}

bool first_long_name_utf8(const byte* record, uint32 bound, std::string& name, std::set<ulong64>& parents,
                          uint32& count) {
  count = 0;
  return first_long_name_utf8(record, bound, name, parents);
}

bool long_names(const byte* record, uint32 bound, std::set<std::wstring>& names, std::set<ulong64>& parents,
                uint32& count) {
  count = 0;
  return long_names(record, bound, names, parents);
}

// A long name replaces whatever was chosen before it, so the last long one wins; a DOS-only name
// stands only until a long one is met. PROGRA~1 and Program Files give Program Files in either
// order. parents is added to without being cleared.
bool pick_record_name(const byte* record, std::string& name, std::set<ulong64>& parents, const byte*& chosen_attr,
                      uint32 bound) {
  name.clear();
  chosen_attr = nullptr;
  if (!record) return false;
  bool have_long = false;
  for (attribute_iter it(record, bound); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    if (a.m_type != ATTR_FILE_NAME || a.m_non_resident) continue;
    file_name_value fn;
    if (!parse_file_name(a.value_span(), fn)) continue;
    // Taken before the name checks, so an attribute with an empty or cut name still yields its
    // parent. These are whole references, while first_long_name returns masked record numbers.
    parents.insert(fn.m_parent);
    if (fn.m_name_length == 0 || !fn.m_name_whole) continue;
    // As INODE_STATS::take_file_name: a DOS-only name never replaces a long one.
    if (have_long && fn.dos_only()) continue;
    have_long = !fn.dos_only();
    assign_utf8_from_wide(name, fn.wide_name());
    chosen_attr = a.m_ptr;
  }
  return chosen_attr != nullptr;
}

// A lone name is returned whatever its namespace or owner. Among several, the first long name of
// the owner is taken, and ANY_ENTRY accepts each owner. The result is empty when none fits.
std::wstring pick_name_by_owner(const dir_entry_wmap& names, ulong64 owner) {
  if (names.size() == 1) return names.begin()->first;
  for (const auto& kv : names)
    if (is_long_name(kv.second.m_file_name) && (owner == ANY_ENTRY || kv.second.m_owner == owner)) return kv.first;
  return std::wstring();
}

// The pointer leads to a key inside names and is valid only while that item exists. parent is
// compared whole, so a caller must pass the sequence number along with the record number.
const std::wstring* find_name_by_parent(const dir_entry_wmap& names, ulong64 parent) {
  for (const auto& kv : names)
    if (is_long_name(kv.second.m_file_name) && kv.second.m_parent == parent) return &kv.first;
  return nullptr;
}

// info is changed only on success, so a reparse point without names in its value does not set
// m_is_reparse here.
bool read_reparse_value_target(byte_span value, file_entry_info& info) {
  reparse_point_value rp;
  std::wstring target;
  if (!parse_reparse_point(value, rp) || !rp.m_has_names || !reparse_point_target(value, target)) return false;
  info.m_is_reparse = 1;
  info.m_link_target = wide_to_utf8(target);
  return true;
}

// The first reparse attribute decides: when it is non-resident or gives no target, the result is
// false and the walk does not go on.
bool read_reparse_target(const byte* record, uint32 length, file_entry_info& info) {
  if (!record) return false;
  for (attribute_iter it(record, length); it.valid(); it.next()) {
    const attribute_view& a = it.view();
    if (a.m_type != ATTR_REPARSE_POINT) continue;
    return !a.m_non_resident && read_reparse_value_target(a.value_span(), info);
  }
  return false;
}

// Puts names starting with $ first, by entry number, then folders, then files, each by lowered
// name with the entry number breaking ties, and unnamed places last. So $MFT comes before folder
// Zeta, and Zeta before file alpha.txt. Equal places, including two unnamed ones, give false both
// ways, as a sort needs.
bool listing_place_after(const listing_place& a, const listing_place& b) {
  const bool a_unnamed = a.name.empty(), b_unnamed = b.name.empty();
  if (a_unnamed || b_unnamed) return a_unnamed && !b_unnamed;
  const bool a_meta = a.name[0] == L'$', b_meta = b.name[0] == L'$';
  if (a_meta != b_meta) return b_meta;
  if (a_meta) return a.entry > b.entry;
  if (a.is_dir != b.is_dir) return b.is_dir;
  const int c = a.lowered.compare(b.lowered);
  if (c != 0) return c > 0;
  return a.entry > b.entry;
}

// A null pointer becomes a place without a name and so sorts last with the unnamed ones. Both
// names are copied and lowered on every call, a cost that counts in a long sort.
bool listing_entry_after(const file_entry_info* a, const file_entry_info* b) {
  std::wstring la = a ? a->m_first_name : std::wstring(), lb = b ? b->m_first_name : std::wstring();
  to_lower_w(la);
  to_lower_w(lb);
  listing_place pa, pb;
  if (a) pa = {a->m_first_name, la, a->m_entry, a->m_is_dir != 0};
  if (b) pb = {b->m_first_name, lb, b->m_entry, b->m_is_dir != 0};
  return listing_place_after(pa, pb);
}
