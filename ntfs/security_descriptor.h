// Security descriptors: the self-relative descriptors of $Secure:$SDS as
// text (owner and group SIDs, one line per ACE of each ACL, in order), the
// name tables behind the text (ACE types, control flags, access-mask words,
// ACE flags, identifier authorities, well-known SIDs and relative ids) and
// labelled field dumps of the descriptor, ACL, ACE and SID layouts.
//
// Every structure is read through a byte_span that ends where the descriptor
// (or the $SDS entry) ends: a SID, ACL or ACE that reaches past it is not
// read, and its text is empty.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "util/byte_array.h"
#include "util/byte_span.h"
#include "util/jx_types.h"

class CNtfs;
class cmd_params;
struct sec_index_entry;

// $SDS entry header; the descriptor follows it.
enum : uint32 {
  SDS_HASH = 0,
  SDS_SECURITY_ID = 4,
  SDS_OFFSET = 8,   // u64: the entry's own offset within $SDS
  SDS_LENGTH = 16,  // u32: header plus descriptor
  SDS_HEADER_SIZE = 20,
  SDS_ALIGN = 16,  // entries start at multiples of 16
};

// Self-relative descriptor header; offsets count from its first byte, 0 is absent.
enum : uint32 {
  SD_REVISION = 0,
  SD_PAD = 1,
  SD_CONTROL = 2,  // u16
  SD_OWNER = 4,    // u32 offsets
  SD_GROUP = 8,
  SD_SACL = 12,
  SD_DACL = 16,
  SD_HEADER_SIZE = 20,
};

// ACL header; the first ACE follows it.
enum : uint32 {
  ACL_REVISION = 0,
  ACL_PAD = 1,
  ACL_SIZE = 2,   // u16
  ACL_COUNT = 4,  // u16
  ACL_UNUSED = 6,
  ACL_HEADER_SIZE = 8,
};

// ACE: header, access mask, then the SID (plain types) or the object flags,
// up to two GUIDs and the SID (object types).
enum : uint32 {
  ACE_TYPE = 0,
  ACE_FLAGS = 1,
  ACE_SIZE = 2,  // u16: the step to the next ACE
  ACE_MASK = 4,
  ACE_SID = 8,
  ACE_OBJECT_FLAGS = 8,  // u32 of the object types
  ACE_OBJECT_GUIDS = 12,
  ACE_MIN_SIZE = 8,
  ACE_TYPE_OBJECT_FIRST = 5,  // object ACE types 5 to 8
  ACE_TYPE_OBJECT_LAST = 8,
  ACE_OBJECT_TYPE_PRESENT = 1,  // object flags bits: which GUIDs are there
  ACE_INHERITED_TYPE_PRESENT = 2,
  ACE_GUID_SIZE = 16,
};

// SID: revision, sub-authority count n, six authority bytes (big-endian),
// n u32 sub-authorities; 8 + 4n bytes.
enum : uint32 {
  SID_REVISION = 0,
  SID_SUB_COUNT = 1,
  SID_AUTHORITY = 2,
  SID_AUTHORITY_LOW = 7,  // the byte that names the authority
  SID_SUBS = 8,
};

// A descriptor's texts, the value of CNtfs::m_security_map.
struct security_descriptor_info {
  ulong64 m_sds_offset;
  ulong64 m_security_id;
  std::string m_owner_sid_text;
  std::string m_group_sid_text;
  std::vector<std::string> m_sacl_lines;
  std::vector<std::string> m_dacl_lines;

  security_descriptor_info() { clear(); }
  void clear();
  // From the $SDS entry at entry, of which available bytes are readable.
  // False (cleared) for a null entry, an entry longer than available or
  // shorter than its header, and a descriptor with neither owner nor group.
  bool build(const byte* entry, uint32 available);
};

// One ACE of an ACL.
struct ace_text {
  std::string m_sid_text;
  std::string m_type_text;   // short form
  std::string m_mask_text;   // every right of its mask (ace_rights_text)
  std::string m_flags_text;  // its flags (ace_flags_text and the bits without a name); empty for none
  std::string m_sid_name;
};
// The ACEs of an ACL in their order.
typedef std::vector<ace_text> ace_text_list;

// ---- name tables ----
// "unknown" for a type above 8.
void ace_type_text(byte type, std::string& out, bool short_form);
// Appends the names of the control bits set, joined by " | ".
void sd_control_flags_text(ushort16 control, std::string& out);
// The names of the generic and standard rights set; specific rights have none.
void access_mask_text(uint32 mask, std::string& out);
// Every right of an ACE's mask: the names of access_mask_text, then the
// rights of files and folders (FILE_READ_DATA, the folder's list right, to
// FILE_WRITE_ATTRIBUTES), then the bits without a name as one hex number;
// joined by " | ", empty for a mask of 0.
void ace_rights_text(uint32 mask, std::string& out);
void ace_flags_text(byte flags, std::string& out);
// Fills the relative-id names once; lookup_rid_name calls it.
void build_rid_names();
bool lookup_rid_name(uint32 rid, std::string& name);

// ---- structures ----
// The SID at the start of bytes when it lies wholly there (8 + 4n bytes).
bool sid_fits(byte_span bytes, byte_span& sid);
// Where the SID of an ACE starts (past the object flags and GUIDs of the
// object types); false when the ACE is too short to say.
bool ace_sid_offset(byte_span ace, uint32& offset);
// The ACEs of the ACL at acl_offset of the descriptor, one for each, in
// their order. The walk keeps inside the ACL and the descriptor and ends at
// an ACE shorter than its header and mask. Always true.
bool acl_to_text_list(ace_text_list& list, byte_span descriptor, uint32 acl_offset);
// One ACE line: type and SID padded to 15 characters, then the rights and,
// for an ACE with flags, " [flags: " and its flags "]". The SID is its
// well-known name, else its text (S-1-5-21-...), "unk" when it does not fit
// in its ACE.
std::string ace_line(const ace_text& ace);
// The well-known name of a SID ("unk" when none, or when it does not fit).
std::ostream& write_sid_name(std::ostream& out, byte_span sid);

// The text of a self-relative descriptor of length bytes; every line but the
// empty ones starts with prefix (none when null).
std::ostream& dump_security_descriptor(std::ostream& out, const byte* descriptor, uint32 length, const char* prefix);

// ---- field dumps (the stream is left in zero-filled lower-case hex) ----
std::ostream& dump_sd_header(std::ostream& out, byte_span descriptor);
std::ostream& dump_acl_header(std::ostream& out, byte_span acl);
std::ostream& dump_sid(std::ostream& out, byte_span sid);
std::ostream& dump_ace(std::ostream& out, byte_span ace, int32 base_offset);
// Views for the stream insertions of the dumps (the ACE with base offset 0).
struct sd_header_bytes {
  byte_span bytes;
};
struct acl_header_bytes {
  byte_span bytes;
};
struct sid_bytes {
  byte_span bytes;
};
struct ace_bytes {
  byte_span bytes;
};
std::ostream& operator<<(std::ostream& out, const sd_header_bytes& v);
std::ostream& operator<<(std::ostream& out, const acl_header_bytes& v);
std::ostream& operator<<(std::ostream& out, const sid_bytes& v);
std::ostream& operator<<(std::ostream& out, const ace_bytes& v);
// "sid [" dump "]", with_names: " : " and the sub-authority names.
std::ostream& write_sid_line(std::ostream& out, byte_span sid, bool with_names);
// The compact one-line form ("owner_sid":"S-..." ...), no line end.
std::ostream& write_sd_fields(std::ostream& out, const byte* descriptor, uint32 length, bool braces, bool with_acls);

// ---- $Secure readers ----
// Largest $SDS stream the readers take into memory.
const ulong64 SDS_DATA_MAX = 256ull << 20;
// The length of the $SDS entry at position of data: its header repeats the
// position, and its length is above 40 and within the data. Other positions
// (mirror copies, free space) are stepped over 16 bytes at a time.
bool sds_entry_at(byte_span data, ulong64 position, uint32& length);
// Every entry of the $SDS data in turn: fn(position, entry bytes).
template <typename Fn>
void for_each_sds_entry(byte_span data, Fn fn) {
  ulong64 p = 0;
  while (p < data.size()) {
    uint32 length = 0;
    if (!sds_entry_at(data, p, length)) {
      p += SDS_ALIGN;
      continue;
    }
    fn(p, data.from(p));
    p += (ulong64(length) + SDS_ALIGN - 1) / SDS_ALIGN * SDS_ALIGN;
  }
}
// Copies each valid $SDS entry (header and descriptor); true when one was.
bool collect_sds_entries(CNtfs* volume, std::vector<byte_array>& out);
// Walks $SII: ids by security id, and one descriptor text block per $SDS
// offset. True when both maps are filled (walk/security_index.cpp).
bool read_sii_index(CNtfs* volume, std::map<uint32, sec_index_entry>& ids, std::map<ulong64, std::string>& texts,
                    cmd_params& opts);
// The text block of a security id of the volume and a line end; the texts
// are read once and kept by the volume (m_security_id_texts). False when the
// id or its text is not known.
bool print_security_id(CNtfs* volume, uint32 security_id, std::ostream* out, cmd_params& opts);
