// The stream reader of the walking engine.
#include "walk/stream_read.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "ntfs/attribute_export.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_read.h"
#include "ntfs/ntfs.h"
#include "util/byte_span.h"
#include "util/console_status.h"
#include "util/digests.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

const uint32 CHUNK_CLUSTERS = 16;
const uint32 UNIT_EXPONENT = 4;  // compression units the pump decodes
const uint32 ATTR_TYPE_INDEX_ALLOCATION = 0xA0;
const uint32 ATTR_FLAG_COMPRESSED = 0x0001;
const uint32 ATTR_FLAG_ENCRYPTED = 0x4000;

// The digests one read computes.
struct stream_digests {
  bool md5_on = false, sha1_on = false, sha256_on = false;
  md5_ctx md5;
  sha1_ctx sha1;
  sha256_ctx sha256;

  explicit stream_digests(const mft_entries_ctx& ctx)
      : md5_on(ctx.m_hash_md5 || ctx.m_copy_enabled), sha1_on(ctx.m_hash_sha1), sha256_on(ctx.m_hash_sha256) {
    if (md5_on) md5_init(&md5);
    if (sha1_on) sha1_init(&sha1);
    if (sha256_on) sha256_init(&sha256);
  }
  void update(const byte* p, uint32 n) {
    if (n == 0) return;
    if (md5_on) md5_update(&md5, p, n);
    if (sha1_on) sha1_update(&sha1, p, n);
    if (sha256_on) sha256_update(&sha256, p, int32(n));
  }
  uint32 export_flags() const {
    return (md5_on ? uint32(EXPORT_DIGEST_MD5) : 0u) | (sha1_on ? uint32(EXPORT_DIGEST_SHA1) : 0u) |
           (sha256_on ? uint32(EXPORT_DIGEST_SHA256) : 0u);
  }
  // Stores the digests in entry, or zeros for a read that failed.
  void finish(mft_entry_info& entry, bool ok) {
    if (md5_on) {
      md5_final(entry.m_md5, &md5);
      if (!ok) std::memset(entry.m_md5, 0, sizeof entry.m_md5);
    }
    if (sha1_on) {
      byte d[20] = {};
      sha1_final(d, &sha1);
      if (!ok) std::memset(d, 0, sizeof d);
      entry.m_sha1.assign(d, d + sizeof d);
    }
    if (sha256_on) {
      byte d[32] = {};
      sha256_final(&sha256, d);
      if (!ok) std::memset(d, 0, sizeof d);
      entry.m_sha256.assign(d, d + sizeof d);
    }
  }
};

// The run table of the stream: the entry's record of the same attribute
// (the stream itself, or one of the same type, id and name).
bool stream_run_table(const mft_entry_info& entry, const data_attr_rec& stream, std::vector<cluster_run>& table) {
  const byte_span want(stream.raw);
  for (const auto& kv : entry.m_streams) {
    const data_attr_rec& rec = kv.second;
    if (rec.raw.empty() || rec.runs.empty()) continue;
    const byte_span raw(rec.raw);
    const bool same =
        &rec == &stream || (raw.u32(ATTR_H_TYPE) == want.u32(ATTR_H_TYPE) &&
                            raw.u16(ATTR_H_INSTANCE) == want.u16(ATTR_H_INSTANCE) && rec.name == stream.name);
    if (same) {
      table = rec.runs;
      return true;
    }
  }
  return false;
}

bool read_resident(std::ostream& out, mft_entry_info& entry, mft_entries_ctx& ctx, byte_span attr) {
  byte_span value;
  if (!attr.sub(attr.u16(ATTR_H_VALUE_OFFSET), attr.u32(ATTR_H_VALUE_LENGTH), value)) return false;
  stream_digests digests(ctx);
  digests.update(value.data(), uint32(value.size()));
  digests.finish(entry, true);
  entry.m_digests_valid = true;
  out.write(reinterpret_cast<const char*>(value.data()), std::streamsize(value.size()));
  return bool(out);
}

bool read_non_resident(std::ostream& out, mft_entry_info& entry, mft_entries_ctx& ctx, CNtfs& volume,
                       const data_attr_rec& stream, stream_digests& digests) {
  const byte_span attr(stream.raw);
  const ulong64 allocated = attr.u64(ATTR_H_ALLOCATED_SIZE);
  const ulong64 real = attr.u64(ATTR_H_DATA_SIZE);
  const ulong64 initialized = attr.u64(ATTR_H_INITIALIZED_SIZE);
  const uint32 flags = attr.u16(ATTR_H_FLAGS);
  const uint32 exponent = attr.u8(ATTR_H_UNIT_EXPONENT);
  const bool compressed = (flags & ATTR_FLAG_COMPRESSED) && !(flags & ATTR_FLAG_ENCRYPTED) && exponent != 0 &&
                          attr.u64(ATTR_H_COMPRESSED_SIZE) != 0 && !ctx.m_copy_raw;
  std::vector<cluster_run> table;
  if (entry.m_streams.empty() || !stream_run_table(entry, stream, table)) return false;
  if (volume.m_cluster_size <= 0) return false;
  const uint32 cs = uint32(volume.m_cluster_size);
  const bool skip_sparse = ctx.m_skip_sparse && !compressed;
  const ulong64 covered = run_list_total_bytes(table, cs, skip_sparse);
  const ulong64 size = std::min(ctx.m_copy_raw ? allocated : std::max(real, initialized), covered);
  if (skip_sparse && !sort_run_table_by_vcn(table)) return false;
  if (size == 0) return false;

  if (compressed) {
    if (exponent != UNIT_EXPONENT) return false;
    return volume.export_compressed_data(&out, nullptr, &digests.md5, &digests.sha1, &digests.sha256, table, 0, size,
                                         allocated, EXPORT_SINK_OSTREAM | digests.export_flags(), initialized);
  }

  const ulong64 chunk = ulong64(CHUNK_CLUSTERS) * cs;
  byte_array buffer(static_cast<size_t>(std::min(chunk, size)));
  if (buffer.empty()) return false;
  const bool fixups = attr.u32(ATTR_H_TYPE) == ATTR_TYPE_INDEX_ALLOCATION && !ctx.m_copy_raw;
  // Offsets are those of the data only when no cluster was left out.
  const bool zero_tail = !ctx.m_copy_raw && !skip_sparse;
  ulong64 k = 0;
  for (ulong64 offset = 0; offset < size;) {
    const uint32 want = uint32(std::min<ulong64>(buffer.size(), size - offset));
    uint32 got = want;
    ulong64 read_flags = 0;
    if (!volume.read_data_at_offset(table, offset, buffer.data(), got, read_flags) || got != want) return false;
    if (zero_tail) zero_past_initialized(buffer.data(), want, offset, initialized);
    if (fixups) restore_index_blocks(buffer.data(), want, offset);
    digests.update(buffer.data(), want);
    out.write(reinterpret_cast<const char*>(buffer.data()), want);
    if (!out) return false;
    if (ctx.m_progress)
      progress_text(40, "inode: " + std::to_string(entry.m_entry) + ", chunk: " + std::to_string(++k));
    offset += want;
  }
  return true;
}

}  // namespace

ulong64 stream_data_length(const data_attr_rec& stream) {
  if (stream.raw.empty()) return 0;
  const byte_span attr(stream.raw);
  if (!attr.u8(ATTR_H_NON_RESIDENT)) return attr.u32(ATTR_H_VALUE_LENGTH);
  return std::max(attr.u64(ATTR_H_DATA_SIZE), attr.u64(ATTR_H_INITIALIZED_SIZE));
}

namespace {

bool read_stream_bytes(std::ostream& out, mft_entry_info& entry, mft_entries_ctx& ctx, const data_attr_rec& stream) {
  const bool exported = ctx.m_mft_fileio && ctx.m_mft_fileio->is_open();
  if (stream.raw.empty()) return false;
  const byte_span attr(stream.raw);
  try {
    if (!attr.u8(ATTR_H_NON_RESIDENT)) return read_resident(out, entry, ctx, attr);
    if (exported || !ctx.m_ntfs) return false;
    stream_digests digests(ctx);
    const bool ok = read_non_resident(out, entry, ctx, *ctx.m_ntfs, stream, digests);
    digests.finish(entry, ok);
    clear_progress_line(ctx);
    return ok;
  } catch (...) {
    clear_progress_line(ctx);
    return false;
  }
}

}  // namespace

bool read_stream_data(std::ostream& out, mft_entry_info& entry, mft_entries_ctx& ctx, const data_attr_rec* stream) {
  if (!stream || !ctx.is_source_open()) return false;
  if (read_stream_bytes(out, entry, ctx, *stream)) return true;
  // A stream that holds bytes the source did not give (a failed write to
  // out is the writer's, not the source's).
  if (out && stream_data_length(*stream) > 0) ctx.m_shortfall.add_stream();
  return false;
}
