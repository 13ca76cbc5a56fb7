// Directory indexes ($I30): index entries as found in an index node, the
// walk of a node's entry chain (valid entries) and the search of the slack
// space behind it (entries of deleted or moved names), the reader of index
// allocation blocks, and the child sets of a directory (entry numbers only).
//
// Every offset, length and count of a node is checked against the bytes the
// caller says are readable; a corrupt node ends its walk early, never reads
// past the node.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "disk/raw_disk_io.h"
#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

class CNtfs;

// Index entry header and $I30 key (FILE_NAME value) fields, as offsets from
// the entry's first byte.
enum : uint32 {
  IE_REFERENCE = 0,
  IE_LENGTH = 8,
  IE_KEY_LENGTH = 10,
  IE_FLAGS = 12,
  IE_RESERVED = 14,
  IE_KEY = 16,
  IE_HEADER_SIZE = 16,
  IE_PARENT = IE_KEY + 0,
  IE_CREATE = IE_KEY + 8,
  IE_MODIFY = IE_KEY + 16,
  IE_MFT_CHANGE = IE_KEY + 24,
  IE_ACCESS = IE_KEY + 32,
  IE_ALLOCATED = IE_KEY + 40,
  IE_DATA_SIZE = IE_KEY + 48,
  IE_FILE_FLAGS = IE_KEY + 56,
  IE_NAME_LENGTH = IE_KEY + 64,
  IE_NAMESPACE = IE_KEY + 65,
  IE_NAME = IE_KEY + 66,  // 82
  IE_KEY_COPY = 68,
  IE_FLAG_SUB_NODE = 0x01,
  IE_FLAG_LAST = 0x02,
  // Largest entry: header, FILE_NAME fixed part and 255 name units, rounded
  // to 8, and the sub-node VCN.
  IE_MAX_KEY = 66 + 2 * 255,
  IE_MAX_LENGTH = ((IE_HEADER_SIZE + IE_MAX_KEY + 7) / 8) * 8 + 8,
};

// Index node header (from its first byte), INDX block and $INDEX_ROOT value.
enum : uint32 {
  NODE_FIRST_ENTRY = 0,
  NODE_TOTAL_SIZE = 4,
  NODE_ALLOCATED = 8,
  NODE_FLAGS = 12,
  INDX_USA_OFFSET = 4,
  INDX_USA_COUNT = 6,
  INDX_NODE_HEADER = 24,
  INDX_BLOCK_SIZE = 4096,
  INDX_FIXUP_STRIDE = 512,
  ROOT_TYPE = 0,
  ROOT_COLLATION = 4,
  ROOT_BLOCK_SIZE = 8,
  ROOT_CLUSTERS_PER_BLOCK = 12,
  ROOT_NODE_HEADER = 16,
  INDEX_BATCH_BLOCKS = 32,
};

// Shown each valid entry of a folder's index: the child's entry number and
// the entry's bytes, from its first byte up to its length (or the node's
// end, when that comes first); true to list the child.
typedef std::function<bool(ulong64 child, byte_span entry)> index_entry_visitor;

// The UTF-16LE units of the name an index entry's key holds; false when
// the key or the name runs past the entry.
bool index_entry_name(byte_span entry, byte_span& units);

// One index entry, valid (reached by the node's entry chain) or carved from
// the slack space behind it.
struct indx_entry {
  byte m_header[IE_HEADER_SIZE];
  byte m_key[IE_KEY_COPY];
  std::string m_name;  // UTF-8; "<name not present>" for a valid entry without name
  byte m_valid;
  ulong64 m_position;  // base position + offset from the node header
  uint32 m_size;       // 82 + 2 x name length
  uint32 m_source_type;
  std::string m_comment;
  byte m_is_dir;
  byte m_mark;

  indx_entry() { reset(); }
  void reset();
  void clear_header();
  ulong64 reference() const;  // the entry's file reference (48-bit entry, sequence)
  ulong64 entry() const { return reference() & 0xFFFFFFFFFFFFull; }
  ulong64 parent_reference() const;
};

struct keyed_indx_entry {
  ulong64 m_reference;
  indx_entry m_entry;
  ulong64 m_value;
  keyed_indx_entry(ulong64 reference, ulong64 value) : m_reference(reference), m_value(value) {}
};

// Where a valid entry stands among the valid entries: by its folded key
// (indx_folded_key), then by its entry number, its whole file reference and
// its name as it is. Every entry of a folder has a key of its own, names
// that differ by case only included; the entries whose names fold alike
// stand together.
struct indx_entry_key {
  std::string m_folded;
  ulong64 m_reference = 0;
  std::string m_name;
};
bool operator<(const indx_entry_key& a, const indx_entry_key& b);

// Valid entries by their key (of one entry found twice, the first one
// kept); slack entries by the 48-bit parent of their key.
typedef std::map<indx_entry_key, indx_entry> indx_valid_map;
typedef std::multimap<ulong64, indx_entry> indx_slack_map;

// "<parent, 10 digits at least>_<lower-cased name>" of a parent entry number
// and a UTF-8 name: what the keys of names that fold alike share.
std::string indx_folded_key(ulong64 parent, const std::string& name);
// The valid-map key of an entry: its parent's and name's folded key, its
// file reference and its name.
indx_entry_key indx_valid_key(const indx_entry& e);
// The valid entries under parent whose names fold like name, in key order:
// [first, last). False when there is none.
bool indx_folded_range(const indx_valid_map& valid, ulong64 parent, const std::string& name,
                       indx_valid_map::const_iterator& first, indx_valid_map::const_iterator& last);

// Where the carving of a node puts what it finds: each valid entry in the
// order of the node's chain, then each slack entry in the order of its
// offset. The entry shown is the carving's own, reused for the next one.
class indx_entry_sink {
 public:
  virtual ~indx_entry_sink() = default;
  virtual void valid_entry(const indx_entry& e) = 0;
  virtual void slack_entry(const indx_entry& e) = 0;
};

// One index node (node: its header and the bytes readable from it) into
// sink. dir_ref: the directory's file reference (0: taken from the first
// valid entry). False for an empty node or a first-entry offset beyond it.
bool carve_index_node(indx_entry_sink& sink, ulong64 dir_ref, byte_span node, ulong64 base_position, bool carve_slack);
// The entry at offset at of node as its carving fills it, its name aside:
// header, key, position, kind, the directory flag and the size its name
// length gives.
void indx_entry_fields(indx_entry& out, byte_span node, uint32 at, ulong64 position, bool valid);

// One index node whose header is at header with length readable bytes from
// it. dir_ref: the directory's file reference (0: taken from the first valid
// entry). False for a null header or a first-entry offset beyond length.
bool carve_index_entries(indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref, const byte* header,
                         uint32 length, ulong64 base_position, bool carve_slack);
// An INDX block (the node header at 24); the signature is not tested.
bool carve_index_entries_in_buffer(indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref, const byte* block,
                                   uint32 length, ulong64 position, bool carve_slack);
// An $INDEX_ROOT value of length bytes: an $I30 index with a block size.
bool carve_index_root(indx_valid_map& valid, indx_slack_map& slack, ulong64 dir_ref, const byte* root_value,
                      uint32 length, ulong64 position, bool carve_slack);
// A block the index bitmap marks free: no entry of it is live, so the whole
// node (from its first-entry offset) is searched as slack.
bool carve_free_index_block(indx_slack_map& slack, ulong64 dir_ref, const byte* block, uint32 length, ulong64 position);

// The candidate test of slack carving over the bytes of entry (a view that
// ends where the region ends; fewer than 82 bytes fail, except the empty end
// marker). available > 0: the bytes the entry may use.
bool is_plausible_index_entry(byte_span entry, long64 available, bool strict);

// Update-sequence fix-ups of one 4096-byte INDX block, 512 bytes a sector
// (the check values are not compared). False when the block is not INDX or
// its update-sequence array does not fit.
bool apply_indx_fixups(byte* block, uint32 length);

// Child sets: entry numbers of a directory's children.
bool collect_index_children(std::set<ulong64>& children, byte_span header, bool keep_going);
bool parse_index_root_entries(std::set<ulong64>& children, byte_span root_value);
bool parse_index_block_children(std::set<ulong64>& children, byte_span block, bool keep_going);
// The allocation attribute's blocks (attr: its bytes), read one batch at a
// time; bitmap: the $I30 $BITMAP value (null or empty: every block counts as
// in use). True when the allocation holds a block.
bool parse_index_allocation(std::set<ulong64>& children, CNtfs* volume, byte_span attr, bool keep_going,
                            const byte_array* bitmap = nullptr);
// The same for an allocation's whole run table (a folder's pieces joined).
bool index_allocation_children(std::set<ulong64>& children, CNtfs& volume, const std::vector<cluster_run>& table,
                               bool keep_going, const byte_array* bitmap = nullptr);
// Bit index of a bitmap value (false beyond it).
bool index_bitmap_bit(const byte_array& bitmap, ulong64 index);
