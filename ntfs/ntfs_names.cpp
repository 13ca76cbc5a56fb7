// Texts of NTFS codes and flag words.
#include "ntfs/ntfs_names.h"

#include <cctype>
#include <cstdio>
#include <ostream>

#include "util/le_bytes.h"
#include "disk/mbr_records.h"

namespace {

// One bit and its text. The code is 64 bits wide so that the same tables serve both 32-bit and
// 64-bit flag words.
struct code_text {
  ulong64 code;
  const char* text;
};

// Unlike code_text, the code here is compared for equality, not tested as a bit.
struct type_names {
  uint32 type;
  const char* short_name;
  const char* long_name;
};

const type_names attribute_types[] = {
    {0x10, "$StdInfo", "Standard Info Attrib"},
    {0x20, "AttribList", "Attribute list"},
    {0x30, "$Filename", "Filename Attrib"},
    {0x40, "$ObjectID", "Oject ID Attrib"},
    {0x50, "$Security", "Security Desc Attrib"},
    {0x60, "$VolName", "Volume name Attrib"},
    {0x70, "$VolInfo", "Volume Info Attrib"},
    {0x80, "$Data", "Data Attrib"},
    {0x90, "$IndxRoot", "Index Root Attrib"},
    {0xA0, "$IndxAlloc", "Index Allocation Attrib"},
    {0xB0, "$Bitmap", "Bitmap Attrib"},
    {0xC0, "$Reparse", "Reparse point Attrib"},
    {0xD0, "$EaInfo", "EA Info Attrib"},
    {0xE0, "$Ea", "NTFS_EA"},
    {0xF0, "$Property", "Property Set Attrib"},
    {0x100, "$Log", "Logged Utility Stream Attrib"},
    {0xFFFFFFFF, "NTFS_ATTRIBUTE_END_MARKER", "NTFS_ATTRIBUTE_END_MARKER"},
};

// Each text carries its own trailing separator, which file_attribute_flags_text cuts from the end;
// a new entry must end in the same two characters. Two bits share the text DIRECTORY, so a word
// with both set lists it twice.
const code_text attribute_flag_texts[] = {
    {0x1, "READ_ONLY, "},
    {0x2, "HIDDEN, "},
    {0x4, "SYSTEM, "},
    {0x10, "DIRECTORY, "},
    {0x20, "ARCHIVE, "},
    {0x40, "DEVICE, "},
    {0x80, "NORMAL, "},
    {0x100, "TEMPORARY, "},
    {0x200, "SPARSE_FILE, "},
    {0x400, "REPARSE_PT, "},
    {0x800, "COMPRESSED, "},
    {0x1000, "OFFLINE, "},
    {0x2000, "CONTENT_NOT_INDEXED, "},
    {0x4000, "ENCRYPTED, "},
    {0x10000, "VIRTUAL, "},
    {0x10000000, "DIRECTORY, "},
};

// Texts without separators, since join_set_bits adds them. There is no entry for 0x10000000, so
// that bit alone gives "unk" here but DIRECTORY in the upper-case list.
const code_text attribute_words[] = {
    {0x1, "readonly"},     {0x2, "hidden"},     {0x4, "system"},         {0x10, "dir"},         {0x20, "archive"},
    {0x40, "device"},      {0x80, "normal"},    {0x100, "temp"},         {0x200, "sparse"},     {0x400, "symlink"},
    {0x800, "compressed"}, {0x1000, "offline"}, {0x2000, "not_indexed"}, {0x4000, "encrypted"}, {0x10000, "virtual"},
};

const code_text usn_reasons[] = {
    {0x1, "data_overwritten"},
    {0x2, "data_appended"},
    {0x4, "data_truncated"},
    {0x10, "ads_data_overwritten"},
    {0x20, "ads_data_appended"},
    {0x40, "ads_data_truncated"},
    {0x100, "file_created"},
    {0x200, "file_deleted"},
    {0x400, "extended_attrib_changed"},
    {0x800, "access_changed"},
    {0x1000, "file_old_name"},
    {0x2000, "file_new_name"},
    {0x4000, "context_indexed_changed"},
    {0x8000, "basic_info_changed"},
    {0x10000, "hardlink_changed"},
    {0x20000, "compression_changed"},
    {0x40000, "encryption_changed"},
    {0x80000, "objid_changed"},
    {0x100000, "reparse_changed"},
    {0x200000, "ads_added_or_deleted"},
};

const code_text usn_sources[] = {
    {0x1, "os_file_change"},
    {0x2, "priv_data_stream_added"},
    {0x4, "update_replicated_file"},
};

// Kept out of usn_reasons because its text depends on show_close and on whether other reasons were
// found.
const uint32 USN_REASON_CLOSE = 0x80000000u;

// Texts follow table order, and bits without an entry are dropped silently. An empty result means
// that no bit matched; each caller puts its own fallback there.
template <size_t N>
std::string join_set_bits(const code_text (&table)[N], ulong64 flags, const char* separator) {
  std::string out;
  for (const code_text& e : table) {
    if (!(flags & e.code)) continue;
    if (!out.empty()) out += separator;
    out += e.text;
  }
  return out;
}

// Drops every space, not just the padding at the end, so "A B" becomes "AB".
std::string fat_part(const byte* p, int n, bool lower) {
  std::string s;
  for (int k = 0; k < n; ++k) {
    if (p[k] == ' ') continue;
    char c = static_cast<char>(p[k]);
    // tolower is undefined for negative values other than EOF, so bytes of 0x80 and above must go
    // through unsigned char.
    s += lower ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
  }
  return s;
}

}  // namespace

void attribute_type_name(std::string& out, uint32 type, int short_form) {
  for (const type_names& t : attribute_types) {
    if (t.type == type) {
      out = short_form ? t.short_name : t.long_name;
      return;
    }
  }
  out = "unk";
}

void file_attribute_flags_text(std::string& out, ulong64 flags) {
  out.clear();
  for (const code_text& e : attribute_flag_texts)
    if (flags & e.code) out += e.text;
  // Removes the last ", ": 0x21 builds "READ_ONLY, ARCHIVE, " and returns "READ_ONLY, ARCHIVE".
  if (out.size() > 2)
    out.resize(out.size() - 2);
  else if (out.empty())
    out = flags ? "unk" : "none set";
}

// Returns "unk" for 0 as well as for unlisted bits, where file_attribute_flags_text tells the two
// apart.
std::string file_attribute_words(ulong64 flags) {
  std::string out = join_set_bits(attribute_words, flags, "; ");
  return out.empty() ? "unk" : out;
}

std::string usn_reason_text(uint32 reasons, int show_close) {
  std::string out = join_set_bits(usn_reasons, reasons, "; ");
  // The close bit is shown on request, or when it would otherwise leave the text empty. 0x80000100
  // gives "file_created" with show_close 0 and "file_created; file_closed" with 1; 0x80000000
  // gives "file_closed" either way.
  if ((reasons & USN_REASON_CLOSE) && (out.empty() || show_close)) {
    if (!out.empty()) out += "; ";
    out += "file_closed";
  }
  return out.empty() ? "unk" : out;
}

// The fallback is "-", both for 0 and for bits without a text.
std::string usn_source_info_text(uint32 flags) {
  std::string out = join_set_bits(usn_sources, flags, ", ");
  return out.empty() ? "-" : out;
}

bool print_sii_entry(const byte* entry, uint32 entry_len, std::ostream& out, ulong64 position, int label_width) {
  // The fields read below end at byte 24: three of 4 bytes, one of 8, then one of 4.
  if (!entry || entry_len < 24) return false;
  const std::string none;
  // Each call's return value moves position on for the next field, so the calls must stay in entry
  // order.
  position += print_hex_field(out, "id_key", le32_at(entry), none, position, label_width);
  position += print_hex_field(out, "hash", le32_at(entry + 4), none, position, label_width);
  position += print_hex_field(out, "id_data", le32_at(entry + 8), none, position, label_width);
  position += print_hex_field(out, "sds_offset", le64_at(entry + 12), none, position, label_width);
  print_hex_field(out, "sds_size", le32_at(entry + 20), none, position, label_width);
  return true;
}

std::string fat_short_name(const byte* fat_entry, uint32 entry_len) {
  if (!fat_entry || entry_len < 32) return std::string();
  byte case_bits = fat_entry[12];
  std::string base;
  // 0xE5 in the first byte marks a deleted FAT entry, whose first character is lost. An underscore
  // takes its place, so a deleted README.TXT reads "_EADME.TXT".
  if (fat_entry[0] == 0xE5)
    base = "_" + fat_part(fat_entry + 1, 7, case_bits & 0x08);
  else
    base = fat_part(fat_entry, 8, case_bits & 0x08);
  // Byte 12 holds separate lower-case bits: 0x08 for the base and 0x10 for the extension.
  std::string ext = fat_part(fat_entry + 8, 3, case_bits & 0x10);
  // Attribute bit 0x08 marks a volume label, which uses all 11 bytes as one text, so no dot is put
  // in: "BACKUPDI" and "SK" give "BACKUPDISK".
  if (fat_entry[11] & 0x08) return base + ext;
  if (!ext.empty()) base += "." + ext;
  return base;
}
