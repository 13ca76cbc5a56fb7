/*
 * Pins the exact text given for raw on-disk codes and entries: attribute types, file attribute
 * bits, change journal reasons, a security index entry and FAT short names. Each test stands alone
 * and feeds literal values to the functions, comparing whole strings, so a changed separator or
 * spelling fails. Values with several bits set are expected as lists running from the lowest bit
 * to the highest. Codes with no name come out as "unk", and buffers that are null or one byte
 * short must give no text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "ntfs/ntfs_names.h"

TEST(AttributeTypeName, ShortAndLongForms) {
  struct {
    uint32 type;
    const char* short_name;
    const char* long_name;
  } cases[] = {
      {0x10, "$StdInfo", "Standard Info Attrib"},
      {0x40, "$ObjectID", "Oject ID Attrib"},
      {0x80, "$Data", "Data Attrib"},
      {0xE0, "$Ea", "NTFS_EA"},
      {0x100, "$Log", "Logged Utility Stream Attrib"},
      {0xFFFFFFFF, "NTFS_ATTRIBUTE_END_MARKER", "NTFS_ATTRIBUTE_END_MARKER"},
      {0x120, "unk", "unk"},
      {0, "unk", "unk"},
  };
  for (const auto& c : cases) {
    std::string s;
    attribute_type_name(s, c.type, 1);
    EXPECT_EQ(s, c.short_name) << std::hex << c.type;
    // The string still holds the short name here, so this call must replace the text and not
    // append to it.
    attribute_type_name(s, c.type, 0);
    EXPECT_EQ(s, c.long_name) << std::hex << c.type;
  }
}

TEST(FileAttributeFlags, UpperCaseList) {
  // Two bits may share a word: 0x10000010 is 0x10000000 plus 0x10, and the word appears once for
  // each. 0x2C00 splits into 0x400, 0x800 and 0x2000.
  struct {
    ulong64 flags;
    const char* text;
  } cases[] = {
      {0x20, "ARCHIVE"},
      {0x21, "READ_ONLY, ARCHIVE"},
      {0x8, "unk"},
      {0, "none set"},
      {0x10000010, "DIRECTORY, DIRECTORY"},
      {0x2C00, "REPARSE_PT, COMPRESSED, CONTENT_NOT_INDEXED"},
      {0x10000, "VIRTUAL"},
  };
  for (const auto& c : cases) {
    std::string s = "stale";
    file_attribute_flags_text(s, c.flags);
    EXPECT_EQ(s, c.text) << std::hex << c.flags;
  }
}

TEST(FileAttributeFlags, LowerCaseWords) {
  EXPECT_EQ(file_attribute_words(0x10000), "virtual");
  EXPECT_EQ(file_attribute_words(0x2004), "system; not_indexed");
  EXPECT_EQ(file_attribute_words(0x8), "unk");
  EXPECT_EQ(file_attribute_words(0x411), "readonly; dir; symlink");
}

TEST(UsnTexts, ReasonsAndSources) {
  EXPECT_EQ(usn_reason_text(0x80000100u, 0), "file_created");
  // The second argument 1 adds the close bit 0x80000000 to the list. With 0 it is left out beside
  // another reason, but still named when it stands alone, as the next case shows.
  EXPECT_EQ(usn_reason_text(0x80000100u, 1), "file_created; file_closed");
  EXPECT_EQ(usn_reason_text(0x80000000u, 0), "file_closed");
  EXPECT_EQ(usn_reason_text(0x400000u, 0), "unk");
  EXPECT_EQ(usn_reason_text(0x200003u, 0), "data_overwritten; data_appended; ads_added_or_deleted");
  EXPECT_EQ(usn_source_info_text(0), "-");
  EXPECT_EQ(usn_source_info_text(0x5), "os_file_change, update_replicated_file");
}

TEST(SiiEntry, FiveLabelledLines) {
  // Fields are little-endian, 4, 4, 4, 8 and 4 bytes long: AA BB CC DD reads as 0xddccbbaa. The
  // printed positions start at the 0x10 passed in, so the last field, at byte 20, shows 0x24.
  const byte e[24] = {0x01, 0x01, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x01, 0, 0,
                      0x00, 0x10, 0, 0, 0,    0,    0,    0,    0x78, 0,    0, 0};
  std::ostringstream out;
  ASSERT_TRUE(print_sii_entry(e, sizeof(e), out, 0x10, 10));
  EXPECT_EQ(out.str(),
            "0x000010 : id_key     : 0x00000101 [257]\n"
            "0x000014 : hash       : 0xddccbbaa [3721182122]\n"
            "0x000018 : id_data    : 0x00000101 [257]\n"
            "0x00001c : sds_offset : 0x0000000000001000 [4096]\n"
            "0x000024 : sds_size   : 0x00000078 [120]\n");
  std::ostringstream none;
  EXPECT_FALSE(print_sii_entry(e, 23, none, 0, 10));
  EXPECT_FALSE(print_sii_entry(nullptr, 24, none, 0, 10));
  EXPECT_EQ(none.str(), "");
}

TEST(FatShortName, CaseBitsLabelsAndDeleted) {
  auto entry = [](const char* name11, byte attr, byte case_bits) {
    std::string e(32, '\0');
    // Copies exactly the 8 name and 3 extension characters, without the terminator, so each
    // literal must be padded with spaces to 11.
    std::memcpy(&e[0], name11, 11);
    e[11] = static_cast<char>(attr);
    e[12] = static_cast<char>(case_bits);
    return e;
  };
  struct {
    std::string e;
    const char* name;
  } cases[] = {
      {entry("README  TXT", 0x20, 0), "README.TXT"},     {entry("README  TXT", 0x20, 0x18), "readme.txt"},
      {entry("README  TXT", 0x20, 0x08), "readme.TXT"},  {entry("MYDISK     ", 0x08, 0), "MYDISK"},
      {entry("MY DISK LBL", 0x08, 0), "MYDISKLBL"},      {entry("NOEXT      ", 0x20, 0), "NOEXT"},
      {entry("\xE5OST    TXT", 0x20, 0x18), "_ost.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(fat_short_name(reinterpret_cast<const byte*>(c.e.data()), 32), c.name);
  EXPECT_EQ(fat_short_name(nullptr, 32), "");
  EXPECT_EQ(fat_short_name(reinterpret_cast<const byte*>(cases[0].e.data()), 31), "");
}
