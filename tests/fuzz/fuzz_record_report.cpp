// Fuzzes the record writers: the input is record 0 of an exported $MFT held
// in memory (a short input is a short last record), parsed as a walk parses
// it, with values kept. Each parent gets a path as a walk would give it;
// then the text report (hex and decimal), the header info (with and without
// runs and digests) and the path-only lines are written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "fileio/fileio.h"
#include "report/header_info.h"
#include "report/record_text_report.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > 0x1000) return 0;
  byte_array mft(data, data + size);
  mft_entries_ctx ctx;
  ctx.m_mft_fileio = new uni::fileio(mft, false);
  mft_entry_info info;
  if (!info.parse(ctx, 0, true)) return 0;
  for (auto& kv : info.m_parent_names) kv.second.m_path = L"[root]\\dir\\";
  // Digest slots filled from the input so their groups are written too.
  std::memcpy(info.m_md5, data, 8);
  info.m_sha1.assign(data, data + 8);
  std::ostringstream out;
  for (bool hex : {true, false}) {
    ctx.m_hex_numbers = hex;
    dump_file_record_text(info, out, ctx);
  }
  write_header_info(info, out, "; ", false, true);
  write_header_info(info, out, "; ", true, false);
  const std::wstring stream = L"Zone.Identifier";
  write_path_only(info, out, ctx, &stream);
  write_path_only(info, out, ctx);
  return 0;
}
