// Security descriptors as text: name tables, ACL walks, descriptor text and
// the field dumps.
#include "ntfs/security_descriptor.h"

#include <iomanip>
#include <ostream>
#include <sstream>

#include "util/number_text.h"
#include "util/printers.h"
#include "util/sid_text.h"
#include "widgets/jx_hex_view.h"

namespace {

// Each text must end in the three characters " | ", because join_flags cuts exactly three from the
// end of what it has joined.
struct flag_name {
  uint32 bit;
  const char* text;
};

// The order of a table is the order of the printed names. Bits 0x0040 and 0x0080 have no row, and
// sd_control_flags_text leaves them out.
const flag_name k_control_flags[] = {
    {0x0001, "SE_OWNER_DEFAULTED | "},       {0x0002, "SE_GROUP_DEFAULTED | "},
    {0x0004, "SE_DACL_PRESENT | "},          {0x0008, "SE_DACL_DEFAULTED | "},
    {0x0010, "SE_SACL_PRESENT | "},          {0x0020, "SE_SACL_DEFAULTED | "},
    {0x0100, "SE_DACL_AUTO_INHERIT_REQ | "}, {0x0200, "SE_SACL_AUTO_INHERIT_REQ | "},
    {0x0400, "SE_DACL_AUTO_INHERITED | "},   {0x0800, "SE_SACL_AUTO_INHERITED | "},
    {0x1000, "SE_DACL_PROTECTED | "},        {0x2000, "SE_SACL_PROTECTED | "},
    {0x4000, "SE_RM_CONTROL_VALID | "},      {0x8000, "SE_SELF_RELATIVE | "},
};

// Generic and standard rights, which mean the same for every kind of object; the low 16 bits
// depend on the object and are named by k_file_rights.
const flag_name k_mask_words[] = {
    {0x80000000u, "GENERIC_READ | "},    {0x40000000u, "GENERIC_WRITE | "},
    {0x20000000u, "GENERIC_EXECUTE | "}, {0x10000000u, "GENERIC_ALL | "},
    {0x00010000u, "DELETE | "},          {0x00020000u, "READ_CONTROL | "},
    {0x00040000u, "WRITE_DAC | "},       {0x00080000u, "WRITE_OWNER | "},
    {0x00100000u, "SYNCHRONIZE | "},     {0x01000000u, "ACCESS_SYSTEM_SECURITY | "},
    {0x02000000u, "MAXIMUM_ALLOWED | "},
};

// The specific rights as files and folders have them (a folder's list,
// add-file, add-folder and traverse rights are the first, second, third and
// sixth).
const flag_name k_file_rights[] = {
    {0x0001, "FILE_READ_DATA | "},    {0x0002, "FILE_WRITE_DATA | "},      {0x0004, "FILE_APPEND_DATA | "},
    {0x0008, "FILE_READ_EA | "},      {0x0010, "FILE_WRITE_EA | "},        {0x0020, "FILE_EXECUTE | "},
    {0x0040, "FILE_DELETE_CHILD | "}, {0x0080, "FILE_READ_ATTRIBUTES | "}, {0x0100, "FILE_WRITE_ATTRIBUTES | "},
};

// Names come out in table order, not by bit value: 0x88 reads "FAILED_ACCESS_ACE_FLAG |
// INHERIT_ONLY_ACE". The bits add up to 0xDF, so 0x20 is the one bit without a name.
const flag_name k_ace_flags[] = {
    {0x01, "OBJECT_INHERIT_ACE | "},         {0x02, "CONTAINER_INHERIT_ACE | "}, {0x04, "NO_PROPAGATE_INHERIT_ACE | "},
    {0x80, "FAILED_ACCESS_ACE_FLAG | "},     {0x08, "INHERIT_ONLY_ACE | "},      {0x10, "INHERITED_ACE | "},
    {0x40, "SUCCESSFUL_ACCESS_ACE_FLAG | "},
};

// Indexed by the ACE type byte, 0 to 8, so the order is fixed and ace_type_text must refuse
// anything above 8.
const char* const k_ace_types_long[] = {
    "ACCESS_ALLOWED_ACE_TYPE",       "ACCESS_DENIED_ACE_TYPE",           "SYSTEM_AUDIT_ACE_TYPE",
    "SYSTEM_ALARM_ACE_TYPE",         "ACCESS_ALLOWED_COMPOUND_ACE_TYPE", "ACCESS_ALLOWED_OBJECT_ACE_TYPE",
    "ACCESS_DENIED_OBJECT_ACE_TYPE", "SYSTEM_AUDIT_OBJECT_ACE_TYPE",     "SYSTEM_ALARM_OBJECT_ACE_TYPE",
};
const char* const k_ace_types_short[] = {
    "access allowed", "access denied", "system audit", "system alarm",
    "access allowed", "access denied", "system audit", "system alarm",
};
// Types 4 to 8 share the short names of 0 to 3 (4 and 5 both allow).
const char* short_type(byte type) {
  // Maps a type to one of the first four short names: type 6, the object form of a denial, gives
  // 1, "access denied". The bound in the next line must match the length of this array.
  static const byte k_short_of[] = {0, 1, 2, 3, 0, 0, 1, 2, 3};
  return type < 9 ? k_ace_types_short[k_short_of[type]] : "unknown";
}

// Indexed by the low byte of the SID's authority; dump_sid checks for 5 or less before it reads
// here.
const char* const k_authority_names[] = {"Null Authority",    "World Authority",      "Local Authority",
                                         "Creator Authority", "Non Unique Authority", "NT Authority"};
const char* const k_creator_names[] = {"Owner", "Group", "Owner Server", "Group Server"};
// Indexed by the first sub-authority under authority 5, from 0 to 32. The "unk" rows hold places:
// without them S-1-5-18 would no longer land on "Local System", nor 32 on "Builtin Domain".
const char* const k_nt_authority_names[] = {
    "unk",
    "Dialup",
    "Network",
    "Batch",
    "Interactive",
    "Logon Ids",
    "Service",
    "Anonymous Logon",
    "Proxy",
    "Server Logon [Domain Controllers]",
    "Principal Self",
    "Authenticated User",
    "Restricted Code",
    "Terminal Server Users",
    "unk",
    "unk",
    "unk",
    "unk",
    "Local System",
    "Local Service",
    "Network Service",
    "NT Non Unique",
    "unk",
    "unk",
    "unk",
    "unk",
    "unk",
    "unk",
    "unk",
    "unk",
    "unk",
    "unk",
    "Builtin Domain",
};

std::map<uint32, std::string>& rid_names() {
  // One map for the whole process, created at the first call and filled by build_rid_names.
  static std::map<uint32, std::string> names;
  return names;
}

// Appends to out without clearing it. Control value 0x0003 adds "SE_OWNER_DEFAULTED |
// SE_GROUP_DEFAULTED | " and then loses the last three characters.
void join_flags(uint32 value, const flag_name* table, size_t count, std::string& out) {
  const size_t start = out.size();
  for (size_t i = 0; i < count; ++i)
    if (value & table[i].bit) out += table[i].text;
  // Comparing with start keeps text that was already in out from being cut when no bit matched.
  if (out.size() > start) out.resize(out.size() - 3);  // the last " | "
}

template <size_t N>
uint32 bits_of(const flag_name (&table)[N]) {
  // The union of a table's bits, computed from the table itself, so that a new row stops its bit
  // from being reported as unnamed.
  uint32 bits = 0;
  for (const flag_name& f : table) bits |= f.bit;
  return bits;
}

// After the names of out, the bits of value no table names, as one hex
// number of digits digits.
void add_unnamed_bits(uint32 value, uint32 named, uint32 digits, std::string& out) {
  // Mask 0x00000201 shows the use: FILE_READ_DATA names bit 0x0001, so 0x200 is left and the text
  // becomes "FILE_READ_DATA | 0x00000200".
  const uint32 rest = value & ~named;
  if (rest == 0) return;
  if (!out.empty()) out += " | ";
  append_hex_field(out, rest, digits, "0x");
}

uint32 sid_sub_count(byte_span sid) { return sid.u8(SID_SUB_COUNT); }
// A SID is an 8-byte head followed by 4 bytes for each sub-authority, so S-1-5-32-544 with two of
// them takes 16 bytes. The count is a single byte, which keeps the size at 1028 or less.
uint32 sid_size(byte_span sid) { return SID_SUBS + 4 * sid_sub_count(sid); }

// The name of a SID by its authority and first sub-authority, as for a SID
// of one sub-authority.
const char* authority_member_name(uint32 authority, uint32 first) {
  switch (authority) {
    case 0:
      return "null";
    case 1:
      return "World";
    case 2:
      return "Local";
    case 3:
      // The bounds here and for authority 5 are the last indexes of the two tables, and must
      // change with them.
      return first <= 3 ? k_creator_names[first] : "unk";
    case 5:
      return first <= 32 ? k_nt_authority_names[first] : "unk";
    default:
      return "unk";
  }
}

std::string sid_name(byte_span sid) {
  byte_span s;
  if (!sid_fits(sid, s)) return "unk";
  const uint32 n = sid_sub_count(s);
  // A SID with one sub-authority is named by its authority, as S-1-5-18 is. A longer one is named
  // by its last number alone, so S-1-5-32-544 becomes "Admins" whatever the numbers before it are.
  if (n == 1) return authority_member_name(s.u8(SID_AUTHORITY_LOW), s.u32(SID_SUBS));
  std::string name;
  // The test for 0 must come first: n - 1 would wrap around and give a meaningless offset.
  if (n == 0 || !lookup_rid_name(s.u32(SID_SUBS + 4 * (n - 1)), name)) return "unk";
  return name;
}

// Name of sub-authority i of a SID as the field dump gives it.
std::string sub_authority_name(byte_span sid, uint32 i) {
  // The first number is named through the authority and the later ones through the RID map, so
  // S-1-5-32-544 gives "Builtin Domain" for 32 and "Admins" for 544.
  if (i == 0) return authority_member_name(sid.u8(SID_AUTHORITY_LOW), sid.u32(SID_SUBS));
  std::string name;
  if (!lookup_rid_name(sid.u32(SID_SUBS + 4 * i), name)) return "unk";
  return name;
}

// The SID text at offset of descriptor; empty when absent or not inside.
std::string sid_text_at(byte_span descriptor, uint32 offset) {
  byte_span sid;
  std::string text;
  // Offset 0 means that the descriptor has no such SID. The size test comes before the slice, and
  // sid_fits then makes sure that all sub-authorities lie inside.
  if (offset != 0 && offset < descriptor.size() && sid_fits(descriptor.from(offset), sid))
    sid_to_text(text, sid.data(), uint32(sid.size()));
  return text;
}

// Base, fill and alignment stay set on the caller's stream after the dump; the width has to be
// given for each number.
void set_hex(std::ostream& out) { out << std::hex << std::setfill('0') << std::right; }

}  // namespace

// ---- name tables ----------------------------------------------------------

void ace_type_text(byte type, std::string& out, bool short_form) {
  if (type > 8)
    out = "unknown";
  else
    out = short_form ? short_type(type) : k_ace_types_long[type];
}

void sd_control_flags_text(ushort16 control, std::string& out) {
  // Adds to out without clearing it, unlike access_mask_text, so the caller should pass an empty
  // string.
  join_flags(control, k_control_flags, sizeof k_control_flags / sizeof k_control_flags[0], out);
}

void access_mask_text(uint32 mask, std::string& out) {
  // Names the generic and standard rights and says nothing of the other bits; ace_rights_text adds
  // those.
  out.clear();
  join_flags(mask, k_mask_words, sizeof k_mask_words / sizeof k_mask_words[0], out);
}

// Builds the text in three parts: generic and standard rights, file rights, then the bits neither
// table names. For 0x001F01FF the first part runs from DELETE to SYNCHRONIZE, the second holds all
// nine file rights, and nothing remains for the third.
void ace_rights_text(uint32 mask, std::string& out) {
  access_mask_text(mask, out);
  std::string specific;
  join_flags(mask, k_file_rights, sizeof k_file_rights / sizeof k_file_rights[0], specific);
  if (!specific.empty()) out += (out.empty() ? "" : " | ") + specific;
  add_unnamed_bits(mask, bits_of(k_mask_words) | bits_of(k_file_rights), 8, out);
}

void ace_flags_text(byte flags, std::string& out) {
  // Bit 0x20 has no name and is dropped here; acl_to_text_list adds it as a number after this
  // call.
  out.clear();
  join_flags(flags, k_ace_flags, sizeof k_ace_flags / sizeof k_ace_flags[0], out);
}

void build_rid_names() {
  std::map<uint32, std::string>& names = rid_names();
  // A map with entries has already been filled, so further calls cost no more than this test.
  if (!names.empty()) return;
  static const struct {
    uint32 rid;
    const char* name;
  } k_rids[] = {
      {500, "User Admin"},
      {501, "User Guest"},
      {502, "KRBTGT [key distrib center]"},
      {512, "Domain Admin"},
      {513, "Domain Users"},
      {514, "Domain Guests"},
      {515, "Domain Computers"},
      {516, "Domain Controllers"},
      {517, "Domain Certificate Publishers"},
      {518, "Domain Schema Admins"},
      {519, "Domain Server Admins"},
      {520, "Domain Policy Creater/Owner"},
      {533, "Domain RAS & IAS Servers"},
      {544, "Admins"},
      {545, "Users"},
      {546, "Guests"},
      {547, "Power Users"},
      {548, "Account Operators"},
      {549, "Server Operators"},
      {550, "Print Operators"},
      {551, "Backup Operators"},
      {552, "Replicators"},
      {553, "RAS Services"},
      {554, "Pre Win2k Compatible Access"},
      {555, "Remote Desktop Users"},
      {556, "Network Configuration Operators"},
      {557, "Incoming Trust Forest Builders"},
      {558, "Performance Monitor Users"},
      {559, "Performance Log Users"},
      {560, "Windows Authorization Access Group"},
      {561, "Terminal Server License Servers"},
  };
  for (const auto& r : k_rids) names.emplace(r.rid, r.name);
}

bool lookup_rid_name(uint32 rid, std::string& name) {
  // Fills the map on demand, so callers need no set-up call. On a miss name keeps what it held,
  // which is why the callers here test the result.
  build_rid_names();
  const auto it = rid_names().find(rid);
  if (it == rid_names().end()) return false;
  name = it->second;
  return true;
}

// ---- structures -----------------------------------------------------------

bool sid_fits(byte_span bytes, byte_span& sid) { return bytes.sub(0, sid_size(bytes), sid); }

// Finds where the SID of an ACE starts, which depends on the type. The result says that the bytes
// up to that offset exist; whether the SID itself fits is left to sid_fits.
bool ace_sid_offset(byte_span ace, uint32& offset) {
  const uint32 type = ace.u8(ACE_TYPE);
  if (type < ACE_TYPE_OBJECT_FIRST || type > ACE_TYPE_OBJECT_LAST) {
    offset = ACE_SID;
    return ace.has(0, ACE_SID);
  }
  uint32 flags = 0;
  if (!ace.read_u32(ACE_OBJECT_FLAGS, flags)) return false;
  // Object ACEs have a flags word after the mask and then up to two GUIDs, each present only if
  // its flag is set. The SID starts at 12 with none, at 28 with one and at 44 with both.
  offset = ACE_OBJECT_GUIDS;
  if (flags & ACE_OBJECT_TYPE_PRESENT) offset += ACE_GUID_SIZE;
  if (flags & ACE_INHERITED_TYPE_PRESENT) offset += ACE_GUID_SIZE;
  return ace.has(0, offset);
}

bool acl_to_text_list(ace_text_list& list, byte_span descriptor, uint32 acl_offset) {
  byte_span acl;
  // An absent ACL is no error. The result is true on every path, so a damaged or missing ACL shows
  // up as a short or empty list, not as false.
  if (acl_offset == 0 || !descriptor.sub(acl_offset, ACL_HEADER_SIZE, acl)) return true;
  // The ACEs lie within the ACL's own size, and that within the descriptor.
  acl = descriptor.from(acl_offset).first(acl.u16(ACL_SIZE));
  const uint32 count = acl.u16(ACL_COUNT);
  ulong64 at = ACL_HEADER_SIZE;
  for (uint32 i = 0; i < count; ++i) {
    const uint32 size = acl.u16(at + ACE_SIZE);
    byte_span ace;
    // The count in the header is not relied on alone: an ACE below the minimum size or running
    // past the ACL ends the walk. Those already listed are kept. Without the minimum, a size of 0
    // would list the same bytes again until count ran out.
    if (size < ACE_MIN_SIZE || !acl.sub(at, size, ace)) break;
    ace_text text;
    text.m_type_text = short_type(ace.u8(ACE_TYPE));
    ace_rights_text(ace.u32(ACE_MASK), text.m_mask_text);
    const byte flags = byte(ace.u8(ACE_FLAGS));
    ace_flags_text(flags, text.m_flags_text);
    add_unnamed_bits(flags, bits_of(k_ace_flags), 2, text.m_flags_text);
    uint32 sid_at = 0;
    byte_span sid;
    // The offset must be found before the SID is measured, hence the order of the two tests. If
    // either fails, m_sid_text stays empty and ace_line falls back to "unk".
    if (ace_sid_offset(ace, sid_at) && sid_fits(ace.from(sid_at), sid)) {
      sid_to_text(text.m_sid_text, sid.data(), uint32(sid.size()));
      text.m_sid_name = sid_name(sid);
    } else {
      text.m_sid_name = "unk";
    }
    list.push_back(std::move(text));
    // Moves on by the size the ACE states, not by the end of its SID, since an ACE may carry more
    // data after the SID.
    at += size;
  }
  return true;
}

std::string ace_line(const ace_text& ace) {
  // Who the ACE is for: a SID without a well-known name by its text, so
  // that the line still says whom it allows or denies.
  const bool unnamed = ace.m_sid_name == "unk" && !ace.m_sid_text.empty();
  std::ostringstream line;
  // The first two columns are padded to 15 characters but not cut, so a long SID text pushes the
  // rights to the right.
  line << std::left << std::setw(15) << ace.m_type_text << ' ' << std::setw(15)
       << (unnamed ? ace.m_sid_text : ace.m_sid_name) << ' ' << ace.m_mask_text;
  if (!ace.m_flags_text.empty()) line << " [flags: " << ace.m_flags_text << "]";
  return line.str();
}

std::ostream& write_sid_name(std::ostream& out, byte_span sid) { return out << sid_name(sid); }

void security_descriptor_info::clear() {
  m_sds_offset = 0;
  m_security_id = 0;
  m_owner_sid_text.clear();
  m_group_sid_text.clear();
  m_sacl_lines.clear();
  m_dacl_lines.clear();
}

bool security_descriptor_info::build(const byte* entry, uint32 available) {
  // Clearing first means that a refused entry leaves an empty object and not the values of the
  // entry before.
  clear();
  const byte_span header(entry, available);
  uint32 length = 0;
  // The stated length counts the $SDS header too. It must cover at least that header, or there
  // would be no descriptor to slice off, and must not go beyond the bytes at hand.
  if (!header.read_u32(SDS_LENGTH, length) || length < SDS_HEADER_SIZE || length > available) return false;
  // The owner, group and ACL offsets count from the start of the descriptor, so the header in
  // front of it has to be taken off before they are used.
  const byte_span descriptor = header.first(length).from(SDS_HEADER_SIZE);
  const uint32 owner = descriptor.u32(SD_OWNER);
  const uint32 group = descriptor.u32(SD_GROUP);
  // Refused only if both are missing; with one of them present the other's text is simply empty.
  if (owner == 0 && group == 0) return false;
  m_sds_offset = header.u64(SDS_OFFSET);
  m_security_id = header.u32(SDS_SECURITY_ID);
  m_owner_sid_text = sid_text_at(descriptor, owner);
  m_group_sid_text = sid_text_at(descriptor, group);
  ace_text_list sacl, dacl;
  acl_to_text_list(sacl, descriptor, descriptor.u32(SD_SACL));
  acl_to_text_list(dacl, descriptor, descriptor.u32(SD_DACL));
  for (const ace_text& e : sacl) m_sacl_lines.push_back(ace_line(e));
  for (const ace_text& e : dacl) m_dacl_lines.push_back(ace_line(e));
  return true;
}

std::ostream& dump_security_descriptor(std::ostream& out, const byte* descriptor, uint32 length, const char* prefix) {
  const byte_span sd(descriptor, length);
  // A null prefix is replaced here, since writing a null char pointer to a stream is undefined.
  const char* p = prefix ? prefix : "";
  out << p << "Security Identifiers\n";
  const uint32 owner = sd.u32(SD_OWNER);
  const uint32 group = sd.u32(SD_GROUP);
  if (owner) out << p << "owner sid [" << sid_text_at(sd, owner) << "]\n";
  if (group) out << p << "group sid [" << sid_text_at(sd, group) << "]\n";
  static const struct {
    uint32 field;
    const char* title;
  } k_acls[] = {{SD_SACL, "System Access Control List"}, {SD_DACL, "Discretionary Access Control List"}};
  for (const auto& acl : k_acls) {
    ace_text_list list;
    acl_to_text_list(list, sd, sd.u32(acl.field));
    // An absent ACL and one without readable ACEs look the same here: neither gets a title.
    if (list.empty()) continue;
    out << "\n" << p << acl.title << "\n";
    for (const ace_text& e : list) out << p << ace_line(e) << "\n";
  }
  return out;
}

// ---- field dumps ----------------------------------------------------------

std::ostream& dump_sd_header(std::ostream& out, byte_span d) {
  set_hex(out);
  out << "- Security Descriptor -\n";
  out << "rev:                " << hex_field(d.u8(SD_REVISION), 2, "0x");
  out << "\n"
      << "pad:                " << hex_field(d.u8(SD_PAD), 2, "0x");
  std::string flags;
  // The text is joined into a fresh string, as sd_control_flags_text appends.
  sd_control_flags_text(ushort16(d.u16(SD_CONTROL)), flags);
  out << "\n"
      << "control:            " << hex_field(d.u16(SD_CONTROL), 4, "0x");
  out << " [ " << flags << " ] \n";
  out << "owner:              " << hex_field(d.u32(SD_OWNER), 8, "0x");
  out << "\n"
      << "group:              " << hex_field(d.u32(SD_GROUP), 8, "0x");
  out << "\n"
      << "sacl:               " << hex_field(d.u32(SD_SACL), 8, "0x");
  out << "\n"
      << "dacl:               " << hex_field(d.u32(SD_DACL), 8, "0x");
  return out << "\n";
}

std::ostream& dump_acl_header(std::ostream& out, byte_span acl) {
  set_hex(out);
  out << "rev:                " << hex_field(acl.u8(ACL_REVISION), 2, "0x");
  out << "\n"
      << "pad:                " << hex_field(acl.u8(ACL_PAD), 2, "0x");
  out << "\n"
      << "size:               " << hex_field(acl.u16(ACL_SIZE), 4, "0x");
  out << "\n"
      << "count:              " << hex_field(acl.u16(ACL_COUNT), 4, "0x");
  out << "\n"
      << "unk:                " << hex_field(acl.u16(ACL_UNUSED), 4, "0x");
  return out << "\n";
}

std::ostream& dump_sid(std::ostream& out, byte_span sid) {
  set_hex(out);
  byte_span whole;
  std::string text;
  // If the sub-authorities run past the bytes given, the SID text is empty, but the fields below
  // are still dumped one by one.
  if (sid_fits(sid, whole)) sid_to_text(text, whole.data(), uint32(whole.size()));
  out << "sid [" << text << "]\n";
  out << "SID rev:            " << hex_field(sid.u8(SID_REVISION), 2, "0x");
  out << "\n"
      << "subauthority count: " << hex_field(sid.u8(SID_SUB_COUNT), 2, "0x");
  out << "\nident authority:    0x";
  // The six authority bytes form one big-endian number, so writing them in order gives it with the
  // highest byte first. The cast makes the stream print a number and not a character.
  for (uint32 i = 0; i < 6; ++i) out << std::setw(2) << uint32(sid.u8(SID_AUTHORITY + i));
  const uint32 authority = sid.u8(SID_AUTHORITY_LOW);
  out << ": " << (authority <= 5 ? k_authority_names[authority] : "unk") << "\n";
  // Only the sub-authorities that lie within the bytes given.
  const uint32 n = sid_sub_count(sid);
  // Here S-1-5-32-544 gives two rows, 0x00000020 with "Builtin Domain" and 0x00000220 with
  // "Admins".
  for (uint32 i = 0; i < n && sid.has(SID_SUBS + 4 * i, 4); ++i) {
    out << "sub_authority[" << i << "]:   0x" << std::setw(8) << sid.u32(SID_SUBS + 4 * i) << ": "
        << sub_authority_name(sid, i) << "\n";
  }
  return out;
}

std::ostream& dump_ace(std::ostream& out, byte_span ace, int32 base_offset) {
  set_hex(out);
  const byte type = byte(ace.u8(ACE_TYPE));
  const uint32 size = ace.u16(ACE_SIZE);
  std::string type_text, flags_text;
  ace_type_text(type, type_text, true);
  ace_flags_text(byte(ace.u8(ACE_FLAGS)), flags_text);
  out << "- ACE -\n";
  out << "type:               " << hex_field(type, 2, "0x");
  out << " (" << type_text << ")\n";
  out << "flags:              " << hex_field(ace.u8(ACE_FLAGS), 2, "0x");
  out << " ( " << flags_text << " )\n";
  out << "size:               " << hex_field(size, 4, "0x");
  out << "\n";
  const byte_span body = ace.first(size);
  // Types 0 to 3 share one layout, with the SID directly after the mask. Other types may have more
  // fields in between, so their bytes after the 4-byte header are shown as a hex dump.
  if (type <= 3) {
    std::string mask_text;
    access_mask_text(body.u32(ACE_MASK), mask_text);
    out << "access_mask:        " << hex_field(body.u32(ACE_MASK), 8, "0x");
    out << " ( " << mask_text << ") \n";
    dump_sid(out, body.from(ACE_SID));
  } else if (body.size() > 4) {
    hex_dump_buffer(body.data() + 4, uint32(body.size() - 4), out, 0, ulong64(long64(base_offset) + 2));
  }
  return out << "\n";
}

// The wrapper types tell the operators which structure the bytes hold; a bare byte_span could not
// select between the four dumps.
std::ostream& operator<<(std::ostream& out, const sd_header_bytes& v) { return dump_sd_header(out, v.bytes); }
std::ostream& operator<<(std::ostream& out, const acl_header_bytes& v) { return dump_acl_header(out, v.bytes); }
std::ostream& operator<<(std::ostream& out, const sid_bytes& v) { return dump_sid(out, v.bytes); }
std::ostream& operator<<(std::ostream& out, const ace_bytes& v) { return dump_ace(out, v.bytes, 0); }

std::ostream& write_sid_line(std::ostream& out, byte_span sid, bool with_names) {
  out << "sid [";
  dump_sid(out, sid);
  out << "]";
  if (with_names) {
    out << " : ";
    const uint32 n = sid_sub_count(sid);
    // Limited to the sub-authorities present in the bytes, as in dump_sid, so that a large count
    // in a short SID adds no names.
    for (uint32 i = 0; i < n && sid.has(SID_SUBS + 4 * i, 4); ++i) out << (i ? ", " : "") << sub_authority_name(sid, i);
  }
  return out;
}

std::ostream& write_sd_fields(std::ostream& out, const byte* descriptor, uint32 length, bool braces, bool with_acls) {
  const byte_span sd(descriptor, length);
  // Composed apart from out for two reasons: the number settings of out cannot affect it, and the
  // last separator of an ACE list can be taken back before anything is written.
  std::ostringstream line;
  if (braces) line << "{";
  static const struct {
    uint32 field;
    const char* key;
  } k_sids[] = {{SD_OWNER, "owner_sid"}, {SD_GROUP, "group_sid"}};
  for (const auto& s : k_sids) {
    const uint32 offset = sd.u32(s.field);
    if (offset == 0) continue;
    if (s.field == SD_GROUP) line << ";";
    line << "\"" << s.key << "\":\"" << sid_text_at(sd, offset);
    byte_span sid;
    std::string name;
    // Just SIDs with two sub-authorities get a name, taken from the second one: S-1-5-32-544
    // becomes "S-1-5-32-544 (Admins)".
    if (offset < sd.size() && sid_fits(sd.from(offset), sid) && sid_sub_count(sid) == 2 &&
        lookup_rid_name(sid.u32(SID_SUBS + 4), name))
      line << " (" << name << ")";
    line << "\"";
  }
  if (with_acls) {
    static const struct {
      uint32 field;
      const char* key;
    } k_acls[] = {{SD_SACL, "sacl"}, {SD_DACL, "dacl"}};
    for (const auto& a : k_acls) {
      ace_text_list list;
      acl_to_text_list(list, sd, sd.u32(a.field));
      if (list.empty()) continue;
      line << ";\"" << a.key << "\"=[";
      for (const ace_text& e : list) {
        line << "\"" << e.m_type_text << "|" << e.m_sid_name << "|" << e.m_mask_text;
        if (!e.m_flags_text.empty()) line << "|" << e.m_flags_text;
        line << "\";";
      }
      // Takes back the ";" after the last ACE, so that it separates the items and does not precede
      // the closing bracket.
      ostream_unwrite(line, 1, true);
      line << "];";
    }
  }
  if (braces) line << "}";
  return out << line.str();
}

// ---- $SDS entries ---------------------------------------------------------

bool sds_entry_at(byte_span data, ulong64 position, uint32& length) {
  // An $SDS entry stores its own offset in the stream, so an entry at 0x100 must hold 0x100 there;
  // this tells real entries from stray bytes. The length must exceed two headers and fit the
  // remaining data. It may already have been written to when the result is false.
  const byte_span header = data.from(position);
  ulong64 offset = 0;
  return header.read_u64(SDS_OFFSET, offset) && offset == position && header.read_u32(SDS_LENGTH, length) &&
         length > 2 * SDS_HEADER_SIZE && length <= header.size();
}
