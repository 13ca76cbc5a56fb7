// Index nodes of an $I30 index: the valid walk of a node's entry chain and
// the slack search behind it.
#include <cstdio>
#include <cstring>

#include "ntfs/index_entries.h"
#include "time/jx_time.h"
#include "time/time_scanner.h"
#include "util/byte_search.h"
#include "util/le_bytes.h"
#include "util/text_case.h"
#include "util/utf16_text.h"

namespace {

// The low 48 bits of a file reference are the entry number and the top 16 the sequence number, so
// 0x0003000000000005 is entry 5 with sequence 3.
const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;
const char* const NO_NAME = "<name not present>";
// The window of plausible create times in slack: 1986-01-01 and 2100-01-01
// at 00:00:00 UTC as FILETIMEs (both included).
const ulong64 SLACK_TIME_MIN = 121493952000000000ull;
const ulong64 SLACK_TIME_MAX = 157469184000000000ull;
// Smallest distance between two slack candidates, and the bytes a
// candidate needs to be read (through its namespace byte).
const uint32 SLACK_MIN_GAP = 82;
const uint32 CANDIDATE_BYTES = IE_NAME;

// key is the copied key, not the whole entry, so the flags lie 56 bytes in. NTFS marks a folder in
// a file name by 0x10000000, and 0x10 is the ordinary directory attribute; either one counts.
uint32 file_flags_dir(const byte* key) {
  const uint32 flags = le32_at(key + (IE_FILE_FLAGS - IE_KEY));
  return (flags & 0x10) || (flags & 0x10000000) ? 1 : 0;
}

// Header and key of the entry at e (at least 84 readable bytes... the caller
// checked), position, the directory flag and the size its name length gives.
void fill_common(indx_entry& out, byte_span e, ulong64 position, byte valid) {
  // The reset also empties the name and comment, so a caller must set m_name after this call, not
  // before it.
  out.reset();
  for (uint32 i = 0; i < IE_HEADER_SIZE; ++i) out.m_header[i] = byte(e.u8(i));
  // The 68 bytes are the 66 fixed ones of the key and the first name unit, which is why 16 + 68 =
  // 84 bytes have to be readable.
  for (uint32 i = 0; i < IE_KEY_COPY; ++i) out.m_key[i] = byte(e.u8(IE_KEY + i));
  out.m_valid = valid;
  out.m_position = position;
  out.m_is_dir = byte(file_flags_dir(out.m_key));
  // This is the unpadded size, not the length field of the entry: a name of 5 units gives 82 + 10
  // = 92, while the entry itself is padded to a multiple of 8.
  out.m_size = IE_NAME + 2 * e.u8(IE_NAME_LENGTH);
}

// Strips ASCII blanks from both ends; a name of blanks alone becomes empty, which makes
// search_slack drop its candidate.
void trim_blanks(std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) {
    s.clear();
    return;
  }
  s = s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string utf8_of_units(byte_span units, uint32 count) {
  std::string out;
  // A name is converted whole or not at all: when its last unit would lie past the view, the
  // result is empty.
  if (count == 0 || !units.has(0, count * 2)) return out;
  std::vector<ushort16> copy(count + 1, 0);
  for (uint32 i = 0; i < count; ++i) copy[i] = ushort16(units.u16(i * 2));
  utf16_to_utf8(copy.data(), out, int(count * 2), false);
  return out;
}

// The acceptance rule shared by both passes: the earlier candidate wins.
void accept_candidate(std::set<uint32>& accepted, uint32 c) {
  auto next = accepted.lower_bound(c);
  if (next == accepted.end()) {
    accepted.insert(c);
    return;
  }
  // Both passes may reach the same offset, so a repeat leaves the set as it is.
  if (*next == c) return;
  if (next != accepted.begin()) {
    const uint32 prev = *std::prev(next);
    if (c <= prev + SLACK_MIN_GAP) return;
  }
  // The 82 bytes up to the name must end at or before the next accepted entry: with 300 accepted,
  // 218 still fits and 219 does not.
  if (c + SLACK_MIN_GAP > *next) return;
  accepted.insert(c);
}

// The sum is made in 64 bits, so an offset near the top of the 32-bit range cannot wrap and seem
// to fit.
bool candidate_fits(uint32 c, uint32 region_length) { return ulong64(c) + CANDIDATE_BYTES <= region_length; }

// The slack search of the region at region (region_length bytes), which
// begins u bytes after the node header.
void search_slack(indx_entry_sink& sink, ulong64 dir, ulong64 seq, byte_span region, ulong64 base_position, uint32 u) {
  const uint32 L = uint32(region.size());
  std::set<uint32> accepted;
  std::vector<ulong64> hits;
  // The first pass looks for the folder's own reference, which a child entry holds as its parent.
  // With no folder known there is nothing to look for, and the times below are the sole lead.
  if (dir != 0) {
    const ulong64 ref = (dir & ENTRY_MASK) | (seq << 48);
    find_u64_aligned(hits, region.data(), L, uint32(ref), uint32(ref >> 32), 8, false);
    for (ulong64 h : hits) {
      if (h <= 15 || h + 58 > L) continue;
      // The parent reference is the key's first field, so the entry starts 16 bytes before the
      // hit: a hit at 120 gives candidate 104. The test above on h keeps this from going below
      // zero.
      const uint32 c = uint32(h - IE_KEY);
      if (!candidate_fits(c, L) || !is_plausible_index_entry(region.from(c), 0, false)) continue;
      accept_candidate(accepted, c);
    }
  }
  hits.clear();
  find_filetimes_in_buffer(hits, region.data(), L, 0, SLACK_TIME_MIN, SLACK_TIME_MAX, 32);
  for (ulong64 h : hits) {
    if (h <= 23 || h + 32 > L) continue;
    // The hit is first taken for the create time at offset 24 of an entry; its access time, at
    // offset 48, then lies 24 bytes behind the hit. When that reads as a valid time, the candidate
    // goes in without the plausibility test.
    const jx::time access(region.u64(uint32(h + 24)), jx::tt_filetime);
    if (access.m_valid) {
      const uint32 c = uint32(h - 24);
      if (candidate_fits(c, L)) accept_candidate(accepted, c);
      continue;
    }
    // Otherwise the hit may be the create, modify, MFT change or access time, at 24, 32, 40 or 48.
    // The first start that passes the plausibility test is taken, and the steps grow, so once h is
    // too small the later ones are too.
    for (uint32 back : {24u, 32u, 40u, 48u}) {
      if (h < back) break;
      const uint32 c = uint32(h - back);
      if (!candidate_fits(c, L) || !is_plausible_index_entry(region.from(c), 0, false)) continue;
      accept_candidate(accepted, c);
      break;
    }
  }
  for (uint32 c : accepted) {
    // candidate_fits vouched for 82 bytes, but fill_common copies 84, so a candidate with fewer
    // left is dropped here.
    if (c > L || L - c <= 83) continue;
    const byte_span e = region.from(c);
    const uint32 name_length = e.u8(IE_NAME_LENGTH);
    if (name_length == 0 || IE_NAME + 2 * name_length > L - c) continue;
    std::string name = utf8_of_units(e.from(IE_NAME), name_length);
    trim_blanks(name);
    if (name.empty()) continue;
    indx_entry out;
    // The region starts u bytes behind the node header, so adding u makes slack positions count
    // from the same place as those of valid entries.
    fill_common(out, e, base_position + u + c, 0);
    out.m_name = std::move(name);
    sink.slack_entry(out);
  }
}

// The maps of the carving functions: a valid entry by its key (the first
// of one key kept), a slack entry by its parent.
class map_sink : public indx_entry_sink {
 public:
  map_sink(indx_valid_map* valid, indx_slack_map& slack) : m_valid(valid), m_slack(slack) {}
  void valid_entry(const indx_entry& e) override {
    // emplace leaves an existing key alone, which keeps the first of two equal entries. m_valid is
    // null for a free block, where no entry may count as valid.
    if (m_valid) m_valid->emplace(indx_valid_key(e), e);
  }
  void slack_entry(const indx_entry& e) override { m_slack.emplace(le64_at(e.m_key) & ENTRY_MASK, e); }

 private:
  indx_valid_map* m_valid;
  indx_slack_map& m_slack;
};

}  // namespace

void indx_entry::reset() {
  clear_header();
  m_name.clear();
  m_comment.clear();
  m_valid = 0;
  m_position = 0;
  m_size = 0;
  m_source_type = 0xA0;
  m_is_dir = 0;
  m_mark = 0;
}

void indx_entry::clear_header() {
  std::memset(m_header, 0, sizeof m_header);
  std::memset(m_key, 0, sizeof m_key);
}

ulong64 indx_entry::reference() const { return le64_at(m_header + IE_REFERENCE); }
ulong64 indx_entry::parent_reference() const { return le64_at(m_key); }

bool operator<(const indx_entry_key& a, const indx_entry_key& b) {
  // The folded key decides first, so names that fold alike stay next to each other;
  // indx_folded_range depends on that.
  if (const int folded = a.m_folded.compare(b.m_folded)) return folded < 0;
  // Entry numbers go before whole references, since the sequence sits in the top bits: entry 5
  // with sequence 2 sorts before entry 6 with sequence 1.
  const ulong64 a_entry = a.m_reference & ENTRY_MASK, b_entry = b.m_reference & ENTRY_MASK;
  if (a_entry != b_entry) return a_entry < b_entry;
  if (a.m_reference != b.m_reference) return a.m_reference < b.m_reference;
  return a.m_name < b.m_name;
}

// Parent 5 and the name "Docs" give "0000000005_docs". A 48-bit number has at most 15 digits, so
// the buffer holds it with room to spare.
std::string indx_folded_key(ulong64 parent, const std::string& name) {
  char number[32];
  std::snprintf(number, sizeof number, "%010llu_", (unsigned long long)(parent & ENTRY_MASK));
  std::string lower = name;
  return number + to_lower(lower);
}

indx_entry_key indx_valid_key(const indx_entry& e) {
  indx_entry_key key;
  key.m_folded = indx_folded_key(e.parent_reference(), e.m_name);
  key.m_reference = e.reference();
  key.m_name = e.m_name;
  return key;
}

bool indx_folded_range(const indx_valid_map& valid, ulong64 parent, const std::string& name,
                       indx_valid_map::const_iterator& first, indx_valid_map::const_iterator& last) {
  // Reference 0 and the empty name come before every other key of the
  // same folded key.
  indx_entry_key low;
  low.m_folded = indx_folded_key(parent, name);
  first = valid.lower_bound(low);
  last = first;
  while (last != valid.end() && last->first.m_folded == low.m_folded) ++last;
  return first != last;
}

bool is_plausible_index_entry(byte_span e, long64 available, bool strict) {
  // The empty end marker is just 16 bytes long, so it has to be accepted before the size test that
  // asks for 82.
  if (e.size() >= IE_HEADER_SIZE && e.u64(IE_REFERENCE) == 0 && e.u16(IE_LENGTH) == IE_HEADER_SIZE &&
      e.u16(IE_KEY_LENGTH) == 0 && e.u16(IE_FLAGS) == IE_FLAG_LAST)
    return true;
  if (e.size() < CANDIDATE_BYTES) return false;
  const uint32 flags = e.u16(IE_FLAGS), key_length = e.u16(IE_KEY_LENGTH), length = e.u16(IE_LENGTH);
  if (flags > 2 || key_length == 0 || length == 0 || key_length > length) return false;
  if (strict && available > 0 && available < long64(length)) return false;
  if (e.u16(IE_RESERVED) != 0 || e.u8(IE_NAMESPACE) > 3) return false;
  const uint32 name_length = e.u8(IE_NAME_LENGTH);
  if (name_length == 0) return false;
  if (e.u64(IE_ALLOCATED) < e.u64(IE_DATA_SIZE)) return false;
  // A strict test wants the key to hold its whole name: 5 units need 66 + 10 = 76 bytes.
  if (strict && key_length < 66 + 2 * name_length) return false;
  return available <= 0 || long64(66 + 2 * name_length) <= available;
}

void indx_entry_fields(indx_entry& out, byte_span node, uint32 at, ulong64 position, bool valid) {
  fill_common(out, node.from(at), position, valid ? 1 : 0);
}

bool carve_index_node(indx_entry_sink& sink, ulong64 dir_ref, byte_span node, ulong64 base_position, bool carve_slack) {
  if (!node.data()) return false;
  const uint32 length = uint32(node.size());
  const int32 first = int32(node.u32(NODE_FIRST_ENTRY));
  // The offset is read as signed, so values from 0x80000000 up are refused along with those beyond
  // the node.
  if (first < 0 || uint32(first) > length || !node.has(0, NODE_TOTAL_SIZE + 4)) return false;
  ulong64 dir = dir_ref & ENTRY_MASK, seq = dir_ref >> 48;
  long64 remaining = node.u32(NODE_TOTAL_SIZE);
  uint32 o = uint32(first);
  indx_entry out;
  // A total size of 0 or of 4096 and more walks no entry; o then stays at the first entry and the
  // slack search covers the node from there.
  while (remaining >= 1 && remaining <= 4095) {
    if (!node.has(o, IE_HEADER_SIZE)) break;
    const byte_span e = node.from(o);
    const uint32 entry_length = e.u16(IE_LENGTH), key_length = e.u16(IE_KEY_LENGTH), flags = e.u16(IE_FLAGS);
    // The limit works out at 600 bytes: 16 + 576 = 592, already a multiple of 8, and 8 for the
    // sub-node VCN.
    if (entry_length > IE_MAX_LENGTH || key_length > IE_MAX_KEY || entry_length > e.size()) break;
    // The end entry stops the walk with o still on it, so the slack search begins at the end entry
    // itself.
    if (e.u64(IE_REFERENCE) == 0 || flags == 2 || flags == 3) break;
    if (entry_length < IE_NAME) break;
    const uint32 name_length = e.u8(IE_NAME_LENGTH);
    if (IE_NAME + 2 * name_length > entry_length) break;
    fill_common(out, e, base_position + o, 1);
    out.m_name = name_length ? utf8_of_units(e.from(IE_NAME), name_length) : std::string(NO_NAME);
    const ulong64 parent = le64_at(out.m_key);
    // The first valid entry fills in whichever half of the reference the caller left at 0, and the
    // slack search below then uses it.
    if (dir == 0) dir = parent & ENTRY_MASK;
    if (seq == 0) seq = parent >> 48;
    sink.valid_entry(out);
    remaining -= entry_length;
    if (remaining < 0) break;
    o += entry_length;
    const uint32 next_length = node.u16(o + IE_LENGTH);
    if (!node.has(o, IE_HEADER_SIZE) || next_length == 0 || next_length > 1024) break;
  }
  if (!carve_slack) return true;
  if (o > 0 && o < length) search_slack(sink, dir, seq, node.from(o), base_position, o);
  return true;
}

bool carve_index_entries(indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref, const byte* header,
                         uint32 length, ulong64 base_position, bool carve_slack) {
  if (!header) return false;
  map_sink sink(&valid, slack);
  return carve_index_node(sink, dir_ref, byte_span(header, length), base_position, carve_slack);
}

bool carve_index_entries_in_buffer(indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref, const byte* block,
                                   uint32 length, ulong64 position, bool carve_slack) {
  // A block shorter than 24 bytes would make the length subtraction below wrap to a huge value.
  if (!block || length < INDX_NODE_HEADER) return false;
  // Entry positions count from the node header: an entry 40 bytes behind it, in the block at 8192,
  // gets 8192 + 24 + 40 = 8256.
  return carve_index_entries(valid, slack, dir_ref, block + INDX_NODE_HEADER, length - INDX_NODE_HEADER,
                             position + INDX_NODE_HEADER, carve_slack);
}

bool carve_index_root(indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref, const byte* root_value,
                      uint32 length, ulong64 position, bool carve_slack) {
  const byte_span root(root_value, root_value ? length : 0);
  // Type 0x30 says that the index is built over $FILE_NAME, the one key layout the carving
  // understands.
  if (!root.has(0, ROOT_NODE_HEADER) || root.u32(ROOT_TYPE) != 0x30 || root.u32(ROOT_BLOCK_SIZE) == 0) return false;
  return carve_index_entries(valid, slack, dir_ref, root_value + ROOT_NODE_HEADER, length - ROOT_NODE_HEADER, position,
                             carve_slack);
}

bool carve_free_index_block(indx_slack_map& slack, ulong64 dir_ref, const byte* block, uint32 length,
                            ulong64 position) {
  if (!block || length < INDX_NODE_HEADER) return false;
  const byte_span node(block + INDX_NODE_HEADER, length - INDX_NODE_HEADER);
  uint32 first = node.u32(NODE_FIRST_ENTRY);
  // A zero or out-of-range first offset falls back to 16, right behind the node header's four
  // fields, so a block with a damaged header is still searched.
  if (first == 0 || first >= node.size()) first = NODE_FLAGS + 4;
  map_sink sink(nullptr, slack);
  search_slack(sink, dir_ref & ENTRY_MASK, dir_ref >> 48, node.from(first), position + INDX_NODE_HEADER, first);
  return true;
}
