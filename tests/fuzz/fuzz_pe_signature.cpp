// Hostile bytes through the PE entry-point reader and the signature matchers:
// no crash, no read outside the buffer, and a reported entry point never
// lies beyond the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/file_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  const uint32 len = uint32(size);
  // An exact-size copy so the sanitizer sees any overrun.
  std::vector<byte> buf(data, data + size);
  const byte* p = buf.empty() ? nullptr : buf.data();

  uint32 ep = 0;
  if (pe_entry_point_offset(p, len, ep) && ep > len) abort();

  // The first bytes also act as a signature text over the rest.
  if (size > 2) {
    size_t n = data[0] % 8 + 1;
    if (n + 1 < size) {
      std::string text(reinterpret_cast<const char*>(data + 1), n);
      file_signature sig;
      file_signature_from_text(text, sig);
      sig.m_kind = data[0] & 0x80 ? SIGNATURE_AT_ENTRY_POINT : (data[0] & 0x40 ? SIGNATURE_AT_START : 0);
      uint32 off = 0;
      if (match_file_signature(p, len, sig, off) && off >= len) abort();
      file_signature_list list;
      list.push_back(sig);
      int index = 0;
      match_file_signature_list(p, len, list, off, index);
      std::vector<ulong64> all;
      find_file_signature_all(p, len, sig, all, 0);
      std::vector<uint32> offs;
      std::vector<int> idx;
      match_file_signature_window(p, len, 0, ep, list, offs, idx);
    }
  }
  return 0;
}
