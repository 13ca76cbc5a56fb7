// Fuzzes the INDX analysis and its reports. The first byte chooses:
//   bit 0 clear: the rest is a file of INDX blocks (at most four), run
//     through parse_indx_blocks in the form of bits 1-2 (text block, CSV,
//     timeline, bodyfile) with bits 3-7 toggling offsets, paired date and
//     time, hex dumps, de-duplication and the kind of entries written;
//   bit 0 set: the rest is a list of entries, each a flag byte (bit 0:
//     valid), 84 bytes of entry header and key, a name length byte and that
//     many name bytes, sorted into a valid and a slack map and compared,
//     then written in the form of bits 1-2.
// The data is copied into an exact-size buffer so ASan sees overruns.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "ntfs/index_entries.h"
#include "report/indx_report.h"
#include "walk/indx_analysis.h"
#include "walk/mft_entries_ctx.h"

namespace {

void choose_form(mft_entries_ctx& ctx, uint8_t mode) {
  const int form = (mode >> 1) & 3;
  ctx.m_csv = form == 1;
  ctx.m_csvl2t = form == 2;
  ctx.m_bodyfile = form == 3;
  ctx.m_header_pending = true;
  ctx.m_progress = false;
  if (mode & 0x08) ctx.m_indx_file = "blocks.bin";
  ctx.m_pair_datetime = (mode & 0x10) != 0;
  ctx.m_hexdump = (mode & 0x20) != 0;
  ctx.m_indx_dedup = (mode & 0x40) != 0;
  ctx.m_indx_valid_only = false;
  ctx.m_indx_slack_only = (mode & 0x80) != 0;
  ctx.m_indx_path = "C:\\dir\\";
}

void fuzz_blocks(uint8_t mode, const uint8_t* data, size_t size) {
  if (size > 4 * INDX_BLOCK_SIZE) return;
  byte_array copy(data, data + size);
  mft_entries_ctx ctx;
  choose_form(ctx, mode);
  ctx.m_record_count = 100000;
  std::ostringstream out;
  parse_indx_blocks(out, 0, ctx, copy, true);
}

void fuzz_maps(uint8_t mode, const uint8_t* data, size_t size) {
  indx_valid_map valid;
  indx_slack_map slack;
  size_t at = 0;
  const size_t fixed = 1 + IE_HEADER_SIZE + IE_KEY_COPY + 1;
  while (at + fixed <= size && valid.size() + slack.size() < 64) {
    indx_entry e;
    const bool is_valid = data[at] & 1;
    std::memcpy(e.m_header, data + at + 1, IE_HEADER_SIZE);
    std::memcpy(e.m_key, data + at + 1 + IE_HEADER_SIZE, IE_KEY_COPY);
    const size_t name_length = data[at + fixed - 1];
    at += fixed;
    if (name_length > size - at) break;
    e.m_name.assign(reinterpret_cast<const char*>(data + at), name_length);
    at += name_length;
    e.m_valid = is_valid;
    e.m_is_dir = (e.m_key[56 + 3] & 0x10) != 0;
    e.m_position = at;
    e.m_size = uint32(82 + 2 * name_length);
    if (is_valid)
      valid.emplace(indx_valid_key(e), e);
    else
      slack.emplace(e.parent_reference() & 0xFFFFFFFFFFFFull, e);
  }
  indx_time_map times;
  indx_unique_map unique;
  if (!compare_indx_entry(times, unique, valid, slack, (mode & 0x08) ? 0x90 : 0xA0, 1000)) return;
  mft_entries_ctx ctx;
  choose_form(ctx, mode);
  const byte_array buffer(data, data + size);
  std::ostringstream out;
  write_indx_report(out, times, unique, buffer, buffer, ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  if (mode & 1)
    fuzz_maps(mode, data + 1, size - 1);
  else
    fuzz_blocks(mode, data + 1, size - 1);
  return 0;
}
