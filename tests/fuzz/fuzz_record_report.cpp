// Fuzzes the record writers: the input is record 0 of an exported $MFT held
// in memory (a short input is a short last record), parsed as a walk parses
// it, with values kept. Each parent gets a path as a walk would give it;
// then the text report (hex and decimal), the header info (with and without
// runs and digests), the path-only lines, the default CSV (with the
// digest columns, then plain), the per-path CSV (split times with every
// optional column, then paired times), the hash file of each data stream,
// the timeline and bodyfile rows of its times and names, and its timeline
// CSV and bodyfile entries are written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "report/csv_per_path.h"
#include "report/default_record.h"
#include "report/hash_file.h"
#include "report/header_info.h"
#include "report/record_text_report.h"
#include "report/result_writer.h"
#include "report/timeline_entry.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

// The timeline CSV and bodyfile entries of the parsed record: with the
// notes the options add, without a stream and with each stream in turn
// (its size read from the stream's own header copy; no digest, as the
// in-memory source has no volume to read a stream through).
void write_timeline_entries(mft_entry_info& info, mft_entries_ctx& ctx, std::ostream& out) {
  ctx.m_header_pending = true;
  ctx.m_filerecord_offset = true;
  ctx.m_hide_dos_fn_times = false;
  ctx.m_read_header = true;
  write_l2t_record(info, out, ctx);
  ctx.m_hide_dos_fn_times = true;
  ctx.m_find_strings_in_header = true;
  write_l2t_record(info, out, ctx);
  ctx.m_header_pending = true;
  write_bodyfile_record(info, out, ctx, nullptr);
  for (const auto& kv : info.m_streams) write_bodyfile_record(info, out, ctx, &kv.second);
  // Stub records put in by a builder stay usable by the next one.
  info.m_file_names.clear();
  info.m_parent_names.clear();
  write_l2t_record(info, out, ctx);
  write_bodyfile_record(info, out, ctx, nullptr);
}

}  // namespace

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

  ctx.m_separator = ",";
  ctx.m_csv = true;
  ctx.m_hash_md5 = ctx.m_hash_sha1 = true;
  ctx.m_filerecord_offset = true;
  write_default_record(info, out, ctx);
  ctx.m_hash_md5 = ctx.m_hash_sha1 = false;
  ctx.m_header_pending = true;
  ctx.m_hex_numbers = true;
  write_default_record(info, out, ctx);

  ctx.m_out_csv_per_path = true;
  ctx.m_header_pending = true;
  ctx.m_filerecord_offset = ctx.m_include_zone_info = ctx.m_comment_column = ctx.m_copy_files = true;
  ctx.m_read_header = ctx.m_include_owner_sid = true;
  ctx.m_hostname = "host";
  write_csv_per_path(info, out, ctx, &stream);
  ctx.m_header_pending = true;
  ctx.m_pair_datetime = ctx.m_no_whitespace = ctx.m_hide_dos_fn_times = true;
  ctx.m_filerecord_offset = ctx.m_include_zone_info = ctx.m_read_header = false;
  write_csv_per_path(info, out, ctx);
  ctx.m_out_csv_per_path = false;

  ctx.m_header_pending = true;
  ctx.m_hash_md5 = ctx.m_hash_sha1 = ctx.m_hash_sha256 = true;
  for (const auto& kv : info.m_streams) write_hashfile_record(info, out, ctx, &kv.second);
  ctx.m_pair_datetime = false;
  ctx.m_header_pending = true;
  ctx.m_hash_md5 = false;
  const data_attr_rec none;
  write_hashfile_record(info, out, ctx, &none);

  result_writer w;
  w.configure(&ctx);
  bodyfile_row row;
  bool header = true;
  for (const auto& si : info.m_std_infos) {
    w.m_times.set(si.second.modify_time(), si.second.access_time(), si.second.mft_change_time(),
                  si.second.create_time(), jx::tt_filetime);
    macb_to_unix(row.m_times, si.second.modify_time(), si.second.access_time(), si.second.mft_change_time(),
                 si.second.create_time(), jx::tt_filetime);
  }
  for (const auto& fn : info.m_file_names) {
    w.m_filename = row.m_name = wide_to_utf8(fn.second.m_wname);
    write_l2t_row(header, out, w);
    write_bodyfile_row(header, out, row);
  }
  write_timeline_entries(info, ctx, out);
  return 0;
}
