// Records for the entry-parser tests and fuzzer: a two-record exported $MFT
// in memory whose base record (0) has a resident $ATTRIBUTE_LIST naming its
// own attributes, record 1's and a missing record's, and a context over it
// whose diagnostics the tests read back.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "tests/ntfs/crafted_records.h"
#include "util/le_bytes.h"
#include "walk/mft_entries_ctx.h"

namespace entry_records {

using crafted::put16;
using crafted::put32;

// One $ATTRIBUTE_LIST entry (32 bytes, no name).
inline std::vector<byte> list_entry(uint32 type, ulong64 record, uint32 sequence, uint32 id, ulong64 vcn = 0) {
  std::vector<byte> e(32, 0);
  put32(e, 0, type);
  put16(e, 4, 32);
  e[7] = 26;
  put_le64(&e[8], vcn);
  put_le64(&e[16], record | ulong64(sequence) << 48);
  put16(e, 24, id);
  return e;
}

// Sets the attribute id (instance) of an attribute built by crafted::.
inline std::vector<byte> with_id(std::vector<byte> attr, uint32 id) {
  put16(attr, 14, id);
  return attr;
}

inline std::vector<byte> file_name_under(const char* name, ulong64 parent, uint32 name_space = 1) {
  std::vector<byte> v = crafted::file_name_bytes(name, 0, name_space);
  put_le64(&v[0], parent | 5ull << 48);
  for (uint32 t = 8; t < 40; t += 8) put_le64(&v[t], 132670080000000000ull);
  return v;
}

// Record 0: $STANDARD_INFORMATION (id 0), a resident list (id 1), a
// $FILE_NAME "base.txt" (id 2). Record 1 (base reference 0): $FILE_NAME
// "ext.txt" (id 3, listed) and "other.txt" (id 4, not listed, though of a
// listed type). The list also names record 0 itself and record 7, which
// lies past the file.
inline byte_array two_record_mft() {
  std::vector<byte> base = crafted::file_record();
  std::vector<byte> si(72, 0);
  for (uint32 t = 0; t < 32; t += 8) put_le64(&si[t], 132670080000000000ull);
  crafted::add_attribute(base, with_id(crafted::resident(0x10, si), 0));
  std::vector<byte> list;
  for (const auto& e : {list_entry(0x10, 0, 3, 0), list_entry(0x30, 0, 3, 2), list_entry(0x30, 1, 3, 3),
                        list_entry(0x30, 1, 3, 5), list_entry(0x80, 7, 3, 0)})
    list.insert(list.end(), e.begin(), e.end());
  crafted::add_attribute(base, with_id(crafted::resident(0x20, list), 1));
  crafted::add_attribute(base, with_id(crafted::resident(0x30, file_name_under("base.txt", 5)), 2));
  std::vector<byte> ext = crafted::file_record();
  put_le64(&ext[0x20], 0 | 1ull << 48);
  crafted::add_attribute(ext, with_id(crafted::resident(0x30, file_name_under("ext.txt", 5)), 3));
  crafted::add_attribute(ext, with_id(crafted::resident(0x30, file_name_under("other.txt", 5)), 4));
  byte_array out;
  for (auto* r : {&base, &ext}) out.insert(out.end(), r->begin(), r->end());
  return out;
}

// A context reading the bytes as an exported $MFT, its diagnostics (level
// 2) going to a file the test reads back.
struct memory_context {
  mft_entries_ctx m_ctx;
  std::string m_dir;
  explicit memory_context(const byte_array& mft, bool with_log = true) {
    m_ctx.m_mft_fileio = new uni::fileio(mft, false);
    if (with_log) {
      m_dir = nesk_test::make_temp_dir("nesk_walk");
      m_ctx.m_debug = true;
      m_ctx.m_debug_level = 2;
      nesk_test::open_log(m_ctx, m_dir + "/diag.txt");
    }
  }
  ~memory_context() {
    m_ctx.close_debug_log();
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }
  std::string log() {
    if (m_ctx.m_debug_log) m_ctx.m_debug_log->flush();
    std::ifstream f(m_dir + "/diag.txt");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

}  // namespace entry_records
