// The $I30 analysis of one directory: carving of its index attributes,
// labelling of slack entries, dump files, and the directory-walk helpers.
#include "walk/indx_analysis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>

#include "fileio/output_file.h"
#include "fileio/read_open.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_runs.h"
#include "ntfs/folder_index.h"
#include "ntfs/ntfs.h"
#include "ntfs/source_extent.h"
#include "time/jx_time.h"
#include "util/text_case.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

// A file reference keeps the entry number in its low 48 bits and the sequence number in the 16
// bits above.
const ulong64 ENTRY_MASK = 0xFFFFFFFFFFFFull;
// $INDEX_ROOT attribute: the value offset, and the least bytes the
// attribute must hold (header and an index root with its node header).
const uint32 ROOT_ATTR_VALUE_OFFSET = 20;
const uint32 ROOT_ATTR_MIN = 72;
const uint32 ROOT_VALUE_MIN = 40;
// Most allocation blocks read in one piece for the hex dumps (256 MiB).
const ulong64 WHOLE_READ_MAX_BLOCKS = 1u << 16;

// A dump file opened inside the output folder; an empty one is removed
// while its name is still that file's.
class dump_file {
 public:
  // Not copyable, because it owns two descriptors and a copy would close them again.
  dump_file() = default;
  dump_file(const dump_file&) = delete;
  dump_file& operator=(const dump_file&) = delete;
  ~dump_file() { close(); }

  // Made new as guard allows: never through a link, never over a file
  // that is there; without a guard nothing is made.
  bool open(const std::string& folder, const std::string& name, const output_guard* guard) {
    if (!guard) return false;
    // The folder stays open as long as the file does, since close() removes an empty dump relative
    // to it. An empty folder name means the current directory.
    m_dir = open_to_read(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_dir < 0) return false;
    std::string why;
    m_fd = create_new_file_at(m_dir, name, NEW_FILE_WRITE, *guard, name, why);
    if (m_fd < 0) {
      ::close(m_dir);
      // Reset so that the destructor does not close the same descriptor number again.
      m_dir = -1;
      return false;
    }
    m_name = name;
    return true;
  }
  void append(const byte_array& bytes) { append(bytes.data(), bytes.size()); }
  void append(const byte* bytes, size_t size) {
    size_t done = 0;
    // A short write goes on from where it stopped and an interrupted one is tried again. Without
    // an open file the loop does not run.
    while (m_fd >= 0 && done < size) {
      const ssize_t n = ::write(m_fd, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += size_t(n);
    }
  }
  void close() {
    // Both descriptors end as -1, so the destructor does nothing after an explicit close. The
    // device and inode numbers are taken while the file is still open and identify it for the
    // removal; when fstat fails, empty is false and st is not used.
    if (m_fd >= 0) {
      struct stat st;
      const bool empty = ::fstat(m_fd, &st) == 0 && st.st_size == 0;
      ::close(m_fd);
      m_fd = -1;
      if (empty) remove_if_still(m_dir, m_name, ulong64(st.st_dev), ulong64(st.st_ino), false);
    }
    if (m_dir >= 0) ::close(m_dir);
    m_dir = -1;
  }

 private:
  int m_dir = -1;
  int m_fd = -1;
  std::string m_name;
};

// Four change marks of a slack entry against the valid entry of its name.
std::string change_marks(const indx_entry& v, const indx_entry& s) {
  // The places are fixed in the order modified, accessed, record changed, created, and a time that
  // agrees keeps its dot. Entries that differ in their modified and created times alone give
  // "m..b".
  std::string marks = "....";
  const struct {
    uint32 at;
    char mark;
  } times[4] = {{FN_MODIFY_TIME, 'm'}, {FN_ACCESS_TIME, 'a'}, {FN_MFT_CHANGE_TIME, 'c'}, {FN_CREATE_TIME, 'b'}};
  for (int i = 0; i < 4; ++i)
    if (indx_key_u64(v, times[i].at) != indx_key_u64(s, times[i].at)) marks[size_t(i)] = times[i].mark;
  return marks;
}

// The valid entry a slack entry is compared with, as indx_live_choice picks
// it among those of its folder whose names fold like its name. False when
// there is none.
bool live_entry_of_name(const indx_valid_map& valid, const indx_entry& s, const indx_entry*& match) {
  match = nullptr;
  indx_valid_map::const_iterator first, last;
  // The range holds the valid entries under the slack entry's own parent whose names fold alike,
  // so several can compete. The choice is told which of them has exactly the same spelling and
  // what entry number each has. The match points into valid and lasts only as long as that map's
  // element does.
  if (!indx_folded_range(valid, indx_parent_entry(s), s.m_name, first, last)) return false;
  const auto chosen = indx_live_choice(
      first, last, s.entry(), [&s](indx_valid_map::const_iterator it) { return it->second.m_name == s.m_name; },
      [](indx_valid_map::const_iterator it) { return it->second.entry(); });
  match = &chosen->second;
  return true;
}

void set_entry_number(indx_entry& e, ulong64 number) {
  // The sequence number in the upper 16 bits is kept: 0x0005000000001234 with number 0 becomes
  // 0x0005000000000000.
  const ulong64 reference = (e.reference() & ~ENTRY_MASK) | (number & ENTRY_MASK);
  put_le64(e.m_header, reference);
}

// Blocks the bitmap (when given and not empty) marks free hold no live
// entry: they are searched as slack from their first entry on.
bool analyse_allocation(byte_array& out, indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref,
                        mft_entries_ctx& ctx, const data_attr_rec& attr, dump_file* dump, bool carve_slack,
                        const byte_array* bitmap) {
  CNtfs& volume = *ctx.m_ntfs;
  if (attr.runs.empty() || volume.m_cluster_size <= 0) return false;
  const bool use_bitmap = bitmap && !bitmap->empty();
  const auto carve = [&](ulong64 b, byte_span block) {
    // The position comes from the block's number, not from a count of blocks seen, so a block that
    // could not be read does not shift the ones after it.
    const ulong64 at = b * INDX_BLOCK_SIZE;
    if (!use_bitmap || index_bitmap_bit(*bitmap, b))
      carve_index_entries_in_buffer(valid, slack, dir_ref, block.data(), INDX_BLOCK_SIZE, at, carve_slack);
    else if (carve_slack)
      carve_free_index_block(slack, dir_ref, block.data(), INDX_BLOCK_SIZE, at);
  };
  // A context without a running flag cannot be stopped and counts as running.
  const auto running = [&] { return !ctx.m_running || ctx.m_running->load(); };
  // Without a hex dump the blocks are carved and dumped one at a time and out is left alone.
  // Success needs a completed walk and at least one block; otherwise the caller ignores whatever
  // was carved before the walk ended.
  if (!ctx.m_hexdump) {
    bool read = false;
    const bool whole = volume.walk_index_blocks(attr.runs, &ctx, [&](ulong64 b, byte_span block) {
      if (!running()) return false;
      if (dump) dump->append(block.data(), block.size());
      carve(b, block);
      read = true;
      return true;
    });
    return whole && read;
  }
  // The allocation in one piece, every block at its own place, up to the
  // last block that lies inside the source; blocks that are not read stay
  // zeros and are not carved.
  std::vector<unit_range> inside;
  ulong64 blocks = 0;
  index_blocks_inside(attr.runs, uint32(volume.m_cluster_size), volume.source_clusters(), inside, blocks);
  // Caps the buffer at 65536 blocks, however far the runs reach.
  const ulong64 end = inside.empty() ? 0 : std::min(inside.back().end, WHOLE_READ_MAX_BLOCKS);
  if (end == 0 || !allocation_fits_source(end * INDX_BLOCK_SIZE, volume.source_bytes(), &ctx, "INDX allocation"))
    return false;
  // Running out of memory is handled like an allocation that cannot be read, so it does not end
  // the whole walk.
  try {
    out.assign(size_t(end * INDX_BLOCK_SIZE), 0);
  } catch (...) {
    out.clear();
    return false;
  }
  bool read = false;
  volume.walk_index_blocks(attr.runs, &ctx, [&](ulong64 b, byte_span block) {
    // The buffer ends at this block, so the test has to come before the copy.
    if (b >= end || !running()) return false;
    std::memcpy(out.data() + b * INDX_BLOCK_SIZE, block.data(), INDX_BLOCK_SIZE);
    carve(b, block);
    read = true;
    return true;
  });
  // The walk's own result is not used here, because stopping at the cap is intended. What counts
  // is that the run was not cancelled and that some block was read.
  if (!running() || !read) {
    out.clear();
    return false;
  }
  // Written in one go with the zeros of unread blocks, so an offset in the dump is also the offset
  // in the allocation.
  if (dump) dump->append(out);
  return true;
}

bool analyse_root(byte_array& out, indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref,
                  const data_attr_rec& attr, dump_file* dump, bool carve_slack) {
  const byte_span raw(attr.raw);
  if (raw.size() < ROOT_ATTR_MIN) return false;
  const uint32 value_offset = raw.u16(ROOT_ATTR_VALUE_OFFSET);
  // The value offset comes from the disk and is checked before use. An offset of 32 needs 72
  // bytes, which the least attribute size just allows; 33 needs 73.
  if (raw.size() < ulong64(value_offset) + ROOT_VALUE_MIN) return false;
  // The copy begins at the node header, so the positions of root entries count from there with
  // base 0.
  out.assign(attr.raw.begin() + value_offset + ROOT_NODE_HEADER, attr.raw.end());
  if (dump) dump->append(out);
  if (out.empty()) return false;
  carve_index_entries(valid, slack, dir_ref, out.data(), uint32(out.size()), 0, carve_slack);
  return true;
}

// The parsed directory's index attributes into the caller's maps (root
// into root, allocation into alloc), in the order of its streams. The $I30
// allocation is read whole, with its bitmap, where its first piece stands.
void analyse_index_streams(const mft_entry_info& info, byte_array& alloc, byte_array& root, indx_time_map& times,
                           indx_unique_map& unique, mft_entries_ctx& ctx, ulong64 dir_ref, uint32 record_flags,
                           bool carve_slack) {
  // A large allocation can be listed in several pieces. The first $I30 piece leads to the whole
  // allocation being read, and this flag skips the later ones, which would only repeat it.
  bool folder_allocation_read = false;
  for (const auto& kv : info.m_streams) {
    const uint32 type = stream_key_type(kv.first);
    if (type == ATTR_INDEX_ROOT) {
      dump_and_parse_indx(root, times, unique, dir_ref, ctx, kv.second, type, record_flags, carve_slack);
    } else if (type == ATTR_INDEX_ALLOCATION && kv.second.name != L"$I30") {
      dump_and_parse_indx(alloc, times, unique, dir_ref, ctx, kv.second, type, record_flags, carve_slack);
    } else if (type == ATTR_INDEX_ALLOCATION && !folder_allocation_read) {
      folder_allocation_read = true;
      data_attr_rec whole;
      byte_array bitmap;
      // The result can be ignored: on failure whole still holds the listed piece and the bitmap is
      // empty, so that piece is analysed with each block taken as in use.
      whole_folder_allocation(*ctx.m_ntfs, dir_ref, kv.second, whole, bitmap);
      dump_and_parse_indx(alloc, times, unique, dir_ref, ctx, whole, type, record_flags, carve_slack, &bitmap);
    }
  }
}

// The directory's index attributes into the caller's maps.
bool collect_into(byte_array& alloc, byte_array& root, indx_time_map& times, indx_unique_map& unique,
                  mft_entries_ctx& ctx, ulong64 dir_ref, uint32 record_flags, bool carve_slack) {
  // The buffers are emptied before the first test, so they hold no older data after a failure. The
  // maps are not cleared and keep what earlier calls put there. True means that the record was
  // parsed, not that entries were found.
  alloc.clear();
  root.clear();
  if (!ctx.m_ntfs || !ctx.is_source_open()) return false;
  mft_entry_info info;
  if (!info.parse(ctx, dir_ref & ENTRY_MASK, false)) return false;
  analyse_index_streams(info, alloc, root, times, unique, ctx, dir_ref, record_flags, carve_slack);
  return true;
}

// Entries of valid and slack found where times already holds an entry of
// the same source: data analysed a second time adds nothing.
void drop_reported(const indx_time_map& times, uint32 source_type, indx_valid_map& valid, indx_slack_map& slack) {
  // Positions are compared within one source type only, since root and allocation both count from
  // 0: an entry at 64 in the root says nothing about one at 64 in the allocation.
  std::set<ulong64> reported;
  for (const auto& kv : times)
    if (kv.second.m_source_type == source_type) reported.insert(kv.second.m_position);
  if (reported.empty()) return;
  for (auto it = valid.begin(); it != valid.end();)
    it = reported.count(it->second.m_position) ? valid.erase(it) : std::next(it);
  for (auto it = slack.begin(); it != slack.end();)
    it = reported.count(it->second.m_position) ? slack.erase(it) : std::next(it);
}

}  // namespace

// Two entries are duplicates when their names agree without regard to case and all four times are
// equal; size and entry number play no part. "Report.TXT" with a modified time of 5 gives a key
// that begins "report.txt_0000000005_". The buffer holds four 64-bit numbers of up to 20 digits
// with their separators.
std::string indx_duplicate_key(const indx_entry& e) {
  char times[96];
  std::snprintf(
      times, sizeof times, "_%010llu_%010llu_%010llu_%010llu", (unsigned long long)indx_key_u64(e, FN_MODIFY_TIME),
      (unsigned long long)indx_key_u64(e, FN_ACCESS_TIME), (unsigned long long)indx_key_u64(e, FN_MFT_CHANGE_TIME),
      (unsigned long long)indx_key_u64(e, FN_CREATE_TIME));
  std::string key = e.m_name + times;
  return to_lower(key);
}

bool indx_dump_name(std::string& out, const std::string& path, const std::string& suffix) {
  out.clear();
  if (path == "." || path == "..") return false;
  std::string base = path;
  // Separators and control characters are replaced so that the path becomes a single file name:
  // "/docs/a b" turns into "_docs_a_b" and "C:\x" into "C..x". Different paths can thus end up
  // with the same name.
  for (char& c : base) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == ',' || c == ':')
      c = '.';
    else if (c == ' ' || c == '/' || u < 0x20 || u == 0x7F)
      c = '_';
  }
  // Checked before the subtraction, which is unsigned and would wrap for a longer suffix.
  if (suffix.size() >= INDX_DUMP_NAME_MAX) return false;
  const size_t room = INDX_DUMP_NAME_MAX - suffix.size();
  if (base.size() > room) {
    // base[cut] is the first byte to be dropped. If five bytes fit and a two-byte character begins
    // at index 4, index 5 is a continuation byte, so the cut moves back to 4 and the character
    // goes entirely.
    size_t cut = room;
    // Not inside a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  out = base + suffix;
  return true;
}

// No live entry means "deleted". Otherwise each difference adds its own part: another modified
// time and another size give "modified [m...] [size]", while an entry that agrees in name, size
// and times is a "dup slack entry".
std::string indx_slack_label(const indx_entry* live, const indx_entry& s) {
  if (!live) return "deleted";
  const indx_entry& v = *live;
  const bool name_differs = v.m_name != s.m_name;
  const bool size_differs = indx_key_u64(v, FN_DATA_SIZE) != indx_key_u64(s, FN_DATA_SIZE);
  const std::string marks = change_marks(v, s);
  const bool times_differ = marks != "....";
  std::string label = times_differ || size_differs || name_differs ? "modified" : "dup slack entry";
  if (times_differ) label += " [" + marks + "]";
  if (size_differs) label += " [size]";
  if (name_differs) label += " [name]";
  return label;
}

std::string indx_exists_label(const std::string& label) { return label.empty() ? "exists" : "exists [" + label + "]"; }

// Decides whether a slack entry's reference should replace that of a slack duplicate found
// earlier. An entry lacking a sequence or entry number never does. With a known directory, the
// newcomer must name it as parent while the kept one names another; with directory 0, it is enough
// that the kept one lacks one of the two numbers.
bool indx_takes_place_of(const indx_entry& kept, const indx_entry& s, ulong64 directory) {
  if (indx_sequence(s) == 0 || s.entry() == 0) return false;
  const ulong64 own_parent = indx_parent_entry(s), kept_parent = indx_parent_entry(kept);
  return directory != 0 ? (kept_parent != directory && own_parent == directory)
                        : (indx_sequence(kept) == 0 || kept.entry() == 0);
}

void indx_drop_stray_number(indx_entry& s, ulong64 record_count) {
  // With 1000 records, entry 5000 with sequence 0 is set to 0, while entry 5000 with sequence 3
  // stays. The zero then also keeps the entry from replacing another in indx_takes_place_of.
  if (s.entry() > record_count && indx_sequence(s) == 0) set_entry_number(s, 0);
}

// Merges one attribute's entries into the lists of the whole directory. Valid entries go first, so
// that a slack duplicate meets the valid one in unique and is labelled as existing. Both lists
// take copies, so a field has to be set before the entry is added or be set again in the copy.
bool compare_indx_entry(indx_time_map& times, indx_unique_map& unique, indx_valid_map& valid, indx_slack_map& slack,
                        uint32 source_type, ulong64 record_count) {
  if (valid.empty() && slack.empty()) return false;
  ulong64 directory = 0;
  for (auto& kv : valid) {
    indx_entry& v = kv.second;
    v.m_source_type = source_type;
    times.emplace(indx_key_u64(v, FN_MODIFY_TIME), v);
    unique.emplace(indx_duplicate_key(v), v);
    // The first valid entry with a parent number names the directory; without one it stays 0 and
    // indx_takes_place_of uses its other rule.
    if (directory == 0) directory = indx_parent_entry(v);
  }
  for (auto& kv : slack) {
    indx_entry& s = kv.second;
    const ulong64 modified = indx_key_u64(s, FN_MODIFY_TIME);
    if (!jx::time(modified, jx::tt_filetime).m_valid) s.m_mark = 1;
    // A slack entry without a name stays in slack, where it may carry the mark set above, but
    // enters neither times nor unique.
    if (s.m_name.empty()) continue;
    s.m_source_type = source_type;
    // Must come before the match and the copies, which all use the entry number.
    indx_drop_stray_number(s, record_count);

    const indx_entry* match = nullptr;
    live_entry_of_name(valid, s, match);
    const std::string label = indx_slack_label(match, s);

    auto placed = unique.emplace(indx_duplicate_key(s), s);
    if (placed.second) {
      s.m_comment = label;
      // The copy in unique was made before the label was known, so it is given the comment
      // separately.
      placed.first->second.m_comment = label;
    } else {
      indx_entry& x = placed.first->second;
      if (x.m_valid) {
        s.m_comment = indx_exists_label(label);
      } else {
        s.m_comment = label;
        if (indx_takes_place_of(x, s, directory)) {
          // Only the header, which holds the reference, and the position move over; the kept
          // entry's name, times and comment remain.
          std::memcpy(x.m_header, s.m_header, sizeof x.m_header);
          x.m_position = s.m_position;
        }
      }
    }
    // Added last, so that this copy carries the comment.
    times.emplace(modified, s);
  }
  return true;
}

bool dump_and_parse_indx(byte_array& out, indx_time_map& times, indx_unique_map& unique, ulong64 dir_ref,
                         mft_entries_ctx& ctx, const data_attr_rec& attr, uint32 type, uint32 record_flags,
                         bool carve_slack, const byte_array* bitmap) {
  if (!ctx.m_ntfs || !ctx.m_ntfs->is_valid()) return false;
  indx_valid_map valid;
  indx_slack_map slack;
  dump_file file;
  dump_file* dump = nullptr;
  const char* suffix = type == ATTR_INDEX_ALLOCATION ? ".indx.alloc.bin" : ".indx.root.bin";
  std::string name;
  const bool dumping = ctx.m_write_indx_files && (type == ATTR_INDEX_ALLOCATION || type == ATTR_INDEX_ROOT) &&
                       (type != ATTR_INDEX_ALLOCATION || !attr.runs.empty());
  // Dumping is optional: when the name or the file cannot be made, dump stays null and the
  // analysis goes on without it.
  if (dumping && indx_dump_name(name, ctx.m_indx_path, suffix) && file.open(ctx.m_out_dir, name, ctx.m_output_guard))
    dump = &file;

  bool read = true;
  if (type == ATTR_INDEX_ALLOCATION)
    read = analyse_allocation(out, valid, slack, dir_ref, ctx, attr, dump, carve_slack, bitmap);
  else if (type == ATTR_INDEX_ROOT)
    read = analyse_root(out, valid, slack, dir_ref, attr, dump, carve_slack);

  bool result = false;
  if (read) {
    // Bit 0 of the record flags says that the record is in use. In a deleted directory no entry is
    // live, so those carved as valid are reported as slack.
    if (!(record_flags & 1))
      for (auto& kv : valid) kv.second.m_valid = 0;
    // Has to run before the merge, which adds this pass's own positions to times.
    drop_reported(times, type, valid, slack);
    result = compare_indx_entry(times, unique, valid, slack, type, ctx.m_record_count);
  }
  file.close();
  // Also true when this attribute added nothing but an earlier one had filled times.
  return !times.empty() || result;
}

bool collect_dir_index_entries(byte_array& alloc, byte_array& root, indx_time_map& times, indx_unique_map& unique,
                               mft_entries_ctx& ctx, ulong64 dir_ref, uint32 record_flags, bool carve_slack) {
  if (!collect_into(alloc, root, times, unique, ctx, dir_ref, record_flags, carve_slack)) return false;
  return !times.empty();
}

bool collect_dir_indx(void* caller, mft_entries_ctx& ctx, const std::string& dir_path, ulong64 dir_ref,
                      uint32 record_flags, bool carve_slack) {
  indx_time_map times;
  indx_unique_map unique;
  byte_array alloc, root;
  if (!collect_into(alloc, root, times, unique, ctx, dir_ref, record_flags, carve_slack)) return false;
  if (times.empty()) return false;
  ulong64 counter = 0;
  for (const auto& kv : times) {
    // The same file_info record is refilled for each entry and passed by pointer, so the callback
    // has to copy what it wants to keep. The path in m_indx_path is overwritten only now, after
    // the dumps that take their names from it.
    label_slack_entry(ctx, kv.second, dir_path);
    ctx.m_indx_path = ctx.m_file_info.m_path;
    if (ctx.m_file_callback)
      ctx.m_file_callback(ctx.m_file_callback_data, caller, &ctx.m_indx_path, &counter, &ctx.m_file_info, 0);
  }
  return true;
}

bool whole_folder_allocation(CNtfs& volume, ulong64 dir_ref, const data_attr_rec& listed, data_attr_rec& stream,
                             byte_array& bitmap) {
  // Set before the index is read, so that a false return still leaves the caller the listed piece
  // to work with.
  stream = listed;
  bitmap.clear();
  folder_index index;
  if (!read_folder_index(volume, dir_ref & ENTRY_MASK, index) || !index.m_has_allocation) return false;
  stream.runs = index.m_allocation;
  bitmap = index.m_bitmap;
  return true;
}

void label_slack_entry(mft_entries_ctx& ctx, const indx_entry& e, const std::string& dir_path) {
  file_info& f = ctx.m_file_info;
  f.reset();
  f.m_path = dir_path + "/" + e.m_name;
  f.m_index_number = e.entry();
  f.m_sequence_number = indx_sequence(e);
  f.m_size = indx_key_u64(e, FN_ALLOCATED_SIZE);
  f.m_modified_time = indx_key_u64(e, FN_MODIFY_TIME);
  f.m_created_time = indx_key_u64(e, FN_CREATE_TIME);
  f.m_changed_time = indx_key_u64(e, FN_MFT_CHANGE_TIME);
  f.m_accessed_time = indx_key_u64(e, FN_ACCESS_TIME);
  f.m_attributes = le32_at(e.m_key + FN_FLAGS);
  f.m_time_kind = jx::tt_filetime;
  f.m_is_directory = e.m_is_dir != 0;
  f.m_mft_flag_1 = true;
  f.m_mft_flag_2 = true;
  // The 64-bit position is stored as low and high halves: 0x100002000 becomes 0x2000 and 1.
  f.m_position[0] = uint32(e.m_position);
  f.m_position[1] = uint32(e.m_position >> 32);
  if (f.m_comment.empty()) {
    if (!e.m_valid) f.m_comment = "slack";
    if (!e.m_comment.empty()) f.m_comment += ", " + e.m_comment;
  }
  // One flag for the kind and one for the source; anything that is not from the allocation counts
  // as root.
  f.m_info_flags = (e.m_valid ? INDX_KIND_VALID : INDX_KIND_SLACK) |
                   (e.m_source_type == ATTR_INDEX_ALLOCATION ? INDX_KIND_ALLOC : INDX_KIND_ROOT);
}

bool parse_dir_indx(indx_ref_map& valid, indx_ref_map& slack, std::map<ulong64, carved_node>& dirs,
                    uint32& record_flags, mft_entries_ctx& ctx, ulong64 dir_ref, ushort16& sequence, bool want_valid,
                    bool want_slack) {
  if (!ctx.m_ntfs || !ctx.is_source_open()) return false;
  mft_entry_info info;
  if (!info.parse(ctx, dir_ref & ENTRY_MASK, false)) return false;
  // A sequence given by the caller must match the record, or the entry now belongs to another
  // file. Zero accepts the record and returns its sequence to the caller.
  if (sequence != 0 && sequence != ushort16(info.m_sequence)) return false;
  if (sequence == 0) sequence = ushort16(info.m_sequence);
  record_flags = info.header_flags();

  // Entry 5 with sequence 5 gives 0x0005000000000005, so a reused record gets a node of its own.
  const ulong64 key = (dir_ref & ENTRY_MASK) | ulong64(sequence) << 48;
  if (dirs.find(key) == dirs.end()) {
    std::set<ulong64> parents;
    for (const auto& kv : info.m_parent_names) parents.insert(kv.first);
    std::wstring name;
    // A single name is taken even if it is a DOS name. Among several, the first that is not DOS
    // wins, and if there is none the node's name stays empty.
    if (info.m_file_names.size() == 1) {
      name = info.m_file_names.begin()->second.m_wname;
    } else {
      for (const auto& kv : info.m_file_names)
        if (!kv.second.m_is_dos) {
          name = kv.second.m_wname;
          break;
        }
    }
    dirs.emplace(key, carved_node(dir_ref, sequence, parents, name, record_flags));
  }
  // The node is recorded by now, so a caller who wants only the directory gets it without its
  // index being read.
  if (!want_valid && !want_slack) return true;

  indx_time_map times;
  indx_unique_map unique;
  byte_array alloc, root;
  analyse_index_streams(info, alloc, root, times, unique, ctx, dir_ref, record_flags, want_slack);
  // The buffers and the duplicate list are not needed below and are emptied before the entries are
  // copied once more.
  alloc.clear();
  root.clear();
  unique.clear();
  if (times.empty()) return false;
  for (auto& kv : times) {
    indx_entry& e = kv.second;
    if (e.m_valid && want_valid)
      valid.emplace(e.reference(), e);
    else if (want_slack)
      slack.emplace(e.reference(), e);
    e.reset();
  }
  times.clear();
  return true;
}
