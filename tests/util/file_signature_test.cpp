/*
 * Builds byte signatures from text, wide text and hex, then runs them against small buffers, lists
 * and windows of a larger image. A signature is a row of chunks, each followed by a gap of bytes
 * that may hold anything, and the tests read these parts back as text through chunks_of.
 * Signatures bound to the entry point need the file offset that pe_entry_point_offset derives from
 * PE headers, so the images for both are made here by pe_image.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "util/file_signature.h"

namespace {

const byte* b(const char* s) { return reinterpret_cast<const byte*>(s); }

// Writes each chunk as [bytes/flag/gap]. A gap with no bytes before it shows up as "-" with flag
// 0, while chunks with real bytes carry flag 1. The three vectors are read by one index and must
// be equally long.
std::string chunks_of(const file_signature& sig) {
  std::string out;
  for (size_t i = 0; i < sig.m_chunks.size(); ++i)
    out +=
        "[" + sig.m_chunks[i] + "/" + std::to_string(sig.m_chunk_flags[i]) + "/" + std::to_string(sig.m_gaps[i]) + "]";
  return out;
}

// The builder's result is dropped here, so pass only text that is known to parse. The kind is set
// last, after the builder has filled the signature.
file_signature text_sig(const char* text, int kind = 0) {
  file_signature sig;
  file_signature_from_text(text, sig);
  sig.m_kind = kind;
  return sig;
}

// Little-endian, lowest byte first, as PE headers need it. There is no bounds check: at + 4 must
// not exceed the size of buf.
void put32(byte_array& buf, size_t at, uint32 v) {
  for (int i = 0; i < 4; ++i) buf[at + i] = byte(v >> (8 * i));
}

// A PE head: e_lfanew, optional header magic, entry point and sections given
// as (name, virtual address, virtual size, raw pointer).
struct section {
  const char* name;
  uint32 va, vsize, raw;
};

// Fills in just the fields the lookup is tested on; the "PE" mark and the optional header size
// stay zero. The optional header starts 24 bytes after lfanew (4 of signature, 20 of file header),
// and the 40-byte section headers follow it after 224 bytes, or 240 for magic 0x20B. The caller
// must pick a size that holds all of this, names of at most 8 characters, and at most 255
// sections, since only the low byte of the count is written.
byte_array pe_image(uint32 lfanew, uint16_t magic, uint32 entry, std::vector<section> sections, size_t size) {
  byte_array buf(size);
  buf[0] = 'M', buf[1] = 'Z';
  put32(buf, 0x3C, lfanew);
  const size_t opt = lfanew + 24;
  buf[lfanew + 6] = byte(sections.size());
  buf[opt] = byte(magic), buf[opt + 1] = byte(magic >> 8);
  put32(buf, opt + 16, entry);
  size_t h = opt + (magic == 0x20B ? 240 : 224);
  for (const section& s : sections) {
    std::memcpy(&buf[h], s.name, std::strlen(s.name));
    put32(buf, h + 8, s.vsize);
    put32(buf, h + 12, s.va);
    put32(buf, h + 20, s.raw);
    h += 40;
  }
  return buf;
}

}  // namespace

TEST(FileSignature, BuildersFromText) {
  struct row {
    const char* text;
    const char* chunks;
    uint32 length;
    bool valid;
  } rows[] = {
      {"MZ??P", "[MZ/1/2][P/1/0]", 5, true},
      {"??MZ", "[-/0/2][MZ/1/0]", 4, true},
      {"AB???", "[AB/1/3]", 5, true},
      {"??", "", 0, false},
      {"", "", 0, false},
  };
  for (const row& r : rows) {
    file_signature sig;
    EXPECT_EQ(file_signature_from_text(r.text, sig), r.valid) << r.text;
    EXPECT_EQ(chunks_of(sig), r.chunks) << r.text;
    EXPECT_EQ(sig.length(), r.length) << r.text;
  }

  file_signature w;
  ASSERT_TRUE(file_signature_from_text_w(L"a?c", w));
  ASSERT_EQ(w.m_chunks.size(), 2u);
  // Wide text becomes two bytes per character, low byte first, so one '?' makes a gap of 2 bytes.
  EXPECT_EQ(w.m_chunks[0], std::string("a\0", 2));
  EXPECT_EQ(w.m_gaps[0], 2);
  EXPECT_EQ(w.m_chunks[1], std::string("c\0", 2));
  const char utf16_abc[] = {'a', 0, 'b', 0, 'c', 0};
  uint32 off = 9;
  EXPECT_TRUE(match_file_signature(b(utf16_abc), 6, w, off));
  EXPECT_EQ(off, 0u);

  file_signature h;
  ASSERT_TRUE(file_signature_from_hex("4d 5a ?? 0 ff", true, h));
  // The explicit length of 16 is needed because the expected text contains a zero byte, at which a
  // plain literal would end.
  EXPECT_EQ(chunks_of(h), std::string("[MZ/1/1][\0\xff/1/0]", 16));
  // With false, bare numbers are decimal: 77 is 0x4D, 'M', and the 0x prefix still marks hex. The
  // result also shows that the builder replaces the old chunks of h.
  ASSERT_TRUE(file_signature_from_hex("77 0x5A", false, h));
  EXPECT_EQ(chunks_of(h), "[MZ/1/0]");
  EXPECT_FALSE(file_signature_from_hex("", true, h));

  file_signature sig;
  EXPECT_FALSE(sig.add_chunk(byte_array(), 0));
  // An empty chunk is worth storing only with a gap. The gap keeps its low 16 bits, so 0x10004
  // becomes 4.
  EXPECT_TRUE(sig.add_chunk(byte_array(), 0x10004));
  EXPECT_EQ(chunks_of(sig), "[-/0/4]");
}

TEST(FileSignature, MatchOne) {
  struct row {
    const char* sig;
    const char* data;
    bool match;
    uint32 offset;
  } rows[] = {
      {"MZ??P", "xxMZabP", true, 2}, {"MZ??P", "MZab", false, 0},  // shorter than the signature
      {"AB???", "xxxAB", true, 3},                                 // trailing gap may run past the end
      {"??MZ", "abMZ", true, 0},                                   // the gap-only chunk begins the match
      {"??MZ", "aMZxx", false, 0},   {"A?C", "ABDAxD", false, 0}, {"A?C", "ABDAxCAC", true, 3},
  };
  for (const row& r : rows) {
    // Starts at 77 so that the expected 0 on a miss proves that the matcher clears the offset.
    uint32 off = 77;
    EXPECT_EQ(match_file_signature(b(r.data), uint32(std::strlen(r.data)), text_sig(r.sig), off), r.match)
        << r.sig << " in " << r.data;
    EXPECT_EQ(off, r.offset) << r.sig << " in " << r.data;
  }
  uint32 off = 0;
  EXPECT_FALSE(match_file_signature(nullptr, 5, text_sig("A"), off));
  EXPECT_FALSE(match_file_signature(b("A"), 1, file_signature(), off));
}

TEST(FileSignature, VariableGap) {
  file_signature sig;
  sig.add_chunk(byte_array{'A'}, SIGNATURE_VARIABLE_GAP);
  sig.add_chunk(byte_array{'Z'}, 0);
  // Two literal bytes plus 65535 for the variable gap. The buffer of 70000 bytes is longer than
  // that, so the first miss is not due to a short buffer.
  EXPECT_EQ(sig.length(), 65537u);
  byte_array data(70000, '.');
  uint32 off = 0;
  EXPECT_FALSE(match_file_signature(data.data(), uint32(data.size()), sig, off));
  data[100] = 'A';
  data[50000] = 'Z';
  EXPECT_TRUE(match_file_signature(data.data(), uint32(data.size()), sig, off));
  EXPECT_EQ(off, 100u);
}

TEST(FileSignature, FindAll) {
  std::vector<ulong64> offs;
  EXPECT_TRUE(find_file_signature_all(b("ABAB-AB"), 7, text_sig("AB"), offs, 100));
  // Each result is the position in the buffer plus the base 100, so 0, 2 and 5 become 100, 102 and
  // 105.
  EXPECT_EQ(offs, (std::vector<ulong64>{100, 102, 105}));
  EXPECT_TRUE(find_file_signature_all(b("ABA"), 3, text_sig("AB"), offs, 100));
  EXPECT_EQ(offs, (std::vector<ulong64>{100}));
  EXPECT_TRUE(find_file_signature_all(b("AAAA"), 4, text_sig("AA"), offs, 0));  // non-overlapping
  EXPECT_EQ(offs, (std::vector<ulong64>{0, 2}));
  offs = {9};
  // A miss leaves the caller's vector as it was, whereas the successful calls above replace its
  // contents.
  EXPECT_FALSE(find_file_signature_all(b("A"), 1, text_sig("AB"), offs, 0));
  EXPECT_EQ(offs, (std::vector<ulong64>{9}));
}

TEST(FileSignature, ListsAndWindows) {
  // An image whose entry point lies at file offset 0x440 holding "EPSIG".
  byte_array img = pe_image(0x80, 0x10B, 0x1040, {{".data", 0x1000, 0x200, 0x400}}, 0x600);
  std::memcpy(&img[0x440], "EPSIG", 5);
  std::memcpy(&img[0x500], "TAIL", 4);

  file_signature_list list;
  list.push_back(text_sig("TAIL", SIGNATURE_AT_START));  // only at the start: no
  list.push_back(text_sig("EPSIG", SIGNATURE_AT_ENTRY_POINT));
  list.push_back(text_sig("MZ", SIGNATURE_ANYWHERE));
  uint32 off = 0;
  int index = -1;
  ASSERT_TRUE(match_file_signature_list(img.data(), uint32(img.size()), list, off, index));
  EXPECT_EQ(index, 1);  // first in list order, not the earliest offset
  EXPECT_EQ(off, 0x440u);

  file_signature_list none;
  EXPECT_FALSE(match_file_signature_list(img.data(), uint32(img.size()), none, off, index));
  file_signature_list miss;
  miss.push_back(text_sig("QQQ"));
  EXPECT_FALSE(match_file_signature_list(img.data(), uint32(img.size()), miss, off, index));

  // Window of a larger image starting at image offset 0x400.
  std::vector<uint32> offs;
  std::vector<int> idx;
  const byte* win = img.data() + 0x400;
  list.push_back(text_sig("TAIL"));
  // Offsets come back relative to the window: the entry point 0x440 is at 0x40 and TAIL, at 0x500
  // in the image, is at 0x100. MZ lies before the window and is not found.
  ASSERT_TRUE(match_file_signature_window(win, 0x200, 0x400, 0x440, list, offs, idx));
  EXPECT_EQ(offs, (std::vector<uint32>{0x40, 0x100}));
  EXPECT_EQ(idx, (std::vector<int>{1, 3}));
  // Entry point outside the window, or none: kind 2 is skipped.
  EXPECT_TRUE(match_file_signature_window(win, 0x200, 0x400, 0x5FE, list, offs, idx));
  // 0x5FE is 0x1FE into the window, where 2 bytes remain for the 5 of EPSIG.
  EXPECT_EQ(idx, (std::vector<int>{3}));
  EXPECT_TRUE(match_file_signature_window(win, 0x200, 0x400, 0, list, offs, idx));
  EXPECT_EQ(idx, (std::vector<int>{3}));
  // The window now claims to start at 0x800, past the entry point, so 0x440 - 0x800 must not be
  // used as an offset.
  EXPECT_TRUE(match_file_signature_window(win, 0x200, 0x800, 0x440, list, offs, idx));
  EXPECT_EQ(idx, (std::vector<int>{3}));
  EXPECT_FALSE(match_file_signature_window(win, 0, 0x400, 0x440, list, offs, idx));
  EXPECT_TRUE(offs.empty());
}

TEST(PeEntryPoint, Table) {
  // The expected offset is entry - va + raw: the first row gives 0x2010 - 0x2000 + 0x400 = 0x410.
  // A result equal to the buffer length still passes, one byte more does not.
  struct row {
    const char* what;
    byte_array image;
    bool ok;
    uint32 offset;
  } rows[] = {
      {"entry in second section",
       pe_image(0x80, 0x10B, 0x2010, {{".rsrc", 0x8000, 0x100, 0x200}, {"code", 0x2000, 0x300, 0x400}}, 0x800), true,
       0x410},
      {".text first, result past the buffer",
       pe_image(0x80, 0x10B, 0x5000, {{".text", 0x1000, 0x10, 0x400}, {"x", 0x5000, 16, 0x600}}, 0x800), false, 0},
      {"PE32+", pe_image(0x40, 0x20B, 0x1004, {{".code", 0x1000, 0x10, 0x400}}, 0x800), true, 0x404},
      {"no qualifying header", pe_image(0x80, 0x10B, 0x9000, {{".data", 0x1000, 0x10, 0x400}}, 0x800), false, 0},
      {"no sections", pe_image(0x80, 0x10B, 0x1000, {}, 0x800), false, 0},
      {"offset equal to length", pe_image(0x80, 0x10B, 0x1400, {{"a", 0x1000, 0x1000, 0x400}}, 0x800), true, 0x800},
      {"offset past length", pe_image(0x80, 0x10B, 0x1401, {{"a", 0x1000, 0x1000, 0x400}}, 0x800), false, 0},
      {"e_lfanew + 248 past end", pe_image(0x80, 0x10B, 0, {}, 0x80 + 247), false, 0},
      {"section table cut", pe_image(0x80, 0x10B, 0, {}, 0x80 + 24 + 224 + 40), false, 0},
      {"short buffer", byte_array(63), false, 0},
  };
  // The 32-bit wrap case of e_lfanew.
  byte_array wrap(0x400);
  // In 32 bits, 0xFFFFFF80 + 248 wraps to 120, which would look as if it fitted into the 0x400
  // bytes; 0xFFFFFFFF below wraps to 247.
  put32(wrap, 0x3C, 0xFFFFFF80u);
  for (const row& r : rows) {
    uint32 off = 0;
    bool ok = pe_entry_point_offset(r.image.data(), uint32(r.image.size()), off);
    EXPECT_EQ(ok, r.ok) << r.what;
    if (r.ok) {
      EXPECT_EQ(off, r.offset) << r.what;
    }
  }
  uint32 off = 0;
  EXPECT_FALSE(pe_entry_point_offset(wrap.data(), uint32(wrap.size()), off));
  put32(wrap, 0x3C, 0xFFFFFFFFu);
  EXPECT_FALSE(pe_entry_point_offset(wrap.data(), uint32(wrap.size()), off));
  EXPECT_FALSE(pe_entry_point_offset(nullptr, 100, off));

  // .text chosen even when the entry point lies in a later section.
  byte_array t = pe_image(0x80, 0x10B, 0x1100, {{".text", 0x1000, 0x10, 0x400}, {"x", 0x1100, 16, 0x600}}, 0x800);
  ASSERT_TRUE(pe_entry_point_offset(t.data(), uint32(t.size()), off));
  // 0x1100 - 0x1000 + 0x400 through .text; the section "x" would have given 0x600.
  EXPECT_EQ(off, 0x500u);
}
