// The stream reader of the walking engine.
#include "walk/stream_read.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/text_conversions.h"
#include "ntfs/attribute_export.h"
#include "ntfs/attribute_iter.h"
#include "ntfs/data_read.h"
#include "ntfs/ntfs.h"
#include "ntfs/stream_mapping.h"
#include "util/byte_span.h"
#include "util/console_status.h"
#include "util/digests.h"
#include "walk/digest_pipe.h"
#include "walk/mft_entries_ctx.h"
#include "walk/mft_entry_info.h"

namespace {

const uint32 CHUNK_CLUSTERS = 16;
const uint32 UNIT_EXPONENT = 4;  // compression units the pump decodes
const uint32 ATTR_TYPE_INDEX_ALLOCATION = 0xA0;
const uint32 ATTR_FLAG_COMPRESSED = 0x0001;
const uint32 ATTR_FLAG_ENCRYPTED = 0x4000;
// The most zeros handed to the digests and the output at once.
const ulong64 ZEROS_PIECE = ulong64(16) << 20;

// The digests a read computes: the MD5 also for a copy's name.
struct digests_asked {
  bool md5 = false, sha1 = false, sha256 = false;
  explicit digests_asked(const mft_entries_ctx& ctx)
      : md5(ctx.m_hash_md5 || ctx.m_copy_enabled), sha1(ctx.m_hash_sha1), sha256(ctx.m_hash_sha256) {}
};

// The digests one read computes, on a second thread while the stream is
// read (digest_pipe).
struct stream_digests {
  bool md5_on = false, sha1_on = false, sha256_on = false;
  md5_ctx md5;
  sha1_ctx sha1;
  sha256_ctx sha256;
  digest_pipe pipe;

  explicit stream_digests(const mft_entries_ctx& ctx)
      : md5_on(digests_asked(ctx).md5),
        sha1_on(digests_asked(ctx).sha1),
        sha256_on(digests_asked(ctx).sha256),
        pipe([this](const byte* p, size_t n) { digest(p, n); }) {
    if (md5_on) md5_init(&md5);
    if (sha1_on) sha1_init(&sha1);
    if (sha256_on) sha256_init(&sha256);
  }
  bool any() const { return md5_on || sha1_on || sha256_on; }
  void update(const byte* p, uint32 n) {
    if (n != 0 && any()) pipe.feed(p, n);
  }
  void zeros(ulong64 n) {
    if (any()) pipe.feed_zeros(n);
  }
  // Stores the digests in entry, or zeros for a read that failed.
  void finish(mft_entry_info& entry, bool ok) {
    pipe.finish();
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

 private:
  void digest(const byte* p, size_t n) {
    // Pieces of at most 1 MiB (the pipe's buffer): the digest calls take
    // 32-bit counts.
    if (md5_on) md5_update(&md5, p, uint32(n));
    if (sha1_on) sha1_update(&sha1, p, uint32(n));
    if (sha256_on) sha256_update(&sha256, p, int32(n));
  }
};

// What the decoder of a compressed stream writes each decoded piece to: the
// digests, then out. Once out has failed or a stop is asked for it takes no
// more, which ends the decoding.
struct decoded_sink : std::streambuf {
  std::ostream& out;
  stream_digests& digests;
  mft_entries_ctx& ctx;

  decoded_sink(std::ostream& o, stream_digests& d, mft_entries_ctx& c) : out(o), digests(d), ctx(c) {}

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= 0) return 0;
    if (ctx.stop_asked()) return 0;
    const byte* data = reinterpret_cast<const byte*>(s);
    const ulong64 length = ulong64(n);
    for (ulong64 done = 0; done < length;) {
      const uint32 piece = uint32(std::min<ulong64>(length - done, 1u << 20));
      digests.update(data + done, piece);
      done += piece;
    }
    out.write(s, n);
    if (!out) return 0;
    ctx.m_stream_progress.advance(length);
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
  }
};

// Bytes of zeros from offset on that the stream holds without reading:
// a sparse run, or (with zero_tail) what lies past the initialized size.
// 0 when offset lies in clusters to be read.
ulong64 zeros_at(const std::vector<cluster_run>& table, ulong64 offset, ulong64 size, ulong64 initialized,
                 ulong64 cluster_size, bool zero_tail) {
  if (offset >= size) return 0;
  if (zero_tail && offset >= initialized) return size - offset;
  size_t index = 0;
  ulong64 lcn = 0;
  if (!find_cluster_run(table, offset / cluster_size, index, lcn) || !table[index].m_sparse) return 0;
  const cluster_run& run = table[index];
  const ulong64 run_end = run.m_vcn + run.m_count;
  const ulong64 end = run_end > ~0ull / cluster_size ? ~0ull : run_end * cluster_size;
  return std::min(end, size) - offset;
}

// length zeros to out from the shared block.
bool write_zeros(std::ostream& out, ulong64 length) {
  for (ulong64 done = 0; done < length && out;) {
    const size_t piece = size_t(std::min<ulong64>(k_shared_zero_bytes, length - done));
    out.write(reinterpret_cast<const char*>(shared_zero_block()), std::streamsize(piece));
    done += piece;
  }
  return bool(out);
}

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
  // Sizes beyond what the whole run table maps, or a table beyond the
  // clusters of a file: a corrupt stream, of which nothing is read.
  stream_mapping mapping;
  mapping.data_size = real;
  mapping.initialized = initialized;
  mapping.set_runs(table, cs);
  if (!stream_sizes_mapped(mapping, &ctx, entry.m_entry, attr.u32(ATTR_H_TYPE), wide_to_utf8(stream.name)))
    return false;
  const bool skip_sparse = ctx.m_skip_sparse && !compressed;
  const ulong64 covered = run_list_total_bytes(table, cs, skip_sparse);
  const ulong64 size = std::min(ctx.m_copy_raw ? allocated : std::max(real, initialized), covered);
  if (skip_sparse && !sort_run_table_by_vcn(table)) return false;
  if (size == 0) return false;
  const stream_progress_scope reading(ctx.m_stream_progress, entry.m_entry, size);

  if (compressed) {
    if (exponent != UNIT_EXPONENT) return false;
    // The decoder hands each unit over as it is decoded; the digests take
    // it on their own thread while the next unit is read and decoded.
    decoded_sink sink(out, digests, ctx);
    std::ostream decoded(&sink);
    return volume.export_compressed_data(&decoded, nullptr, nullptr, nullptr, nullptr, table, 0, size, allocated,
                                         EXPORT_SINK_OSTREAM, initialized);
  }

  const ulong64 chunk = ulong64(CHUNK_CLUSTERS) * cs;
  byte_array buffer(static_cast<size_t>(std::min(chunk, size)));
  if (buffer.empty()) return false;
  const bool fixups = attr.u32(ATTR_H_TYPE) == ATTR_TYPE_INDEX_ALLOCATION && !ctx.m_copy_raw;
  // Offsets are those of the data only when no cluster was left out.
  const bool zero_tail = !ctx.m_copy_raw && !skip_sparse;
  for (ulong64 offset = 0; offset < size;) {
    if (ctx.stop_asked()) return false;
    // Sparse runs and the bytes past the initialized size are zeros, given
    // from the shared block in large pieces without a read (pieces, so that
    // the progress line follows a long run of them).
    const ulong64 zeros = skip_sparse || fixups ? 0 : zeros_at(table, offset, size, initialized, cs, zero_tail);
    if (zeros > 0) {
      const ulong64 piece = std::min(zeros, ZEROS_PIECE);
      digests.zeros(piece);
      if (!write_zeros(out, piece)) return false;
      offset += piece;
      ctx.m_stream_progress.advance(piece);
      continue;
    }
    const uint32 want = uint32(std::min<ulong64>(buffer.size(), size - offset));
    uint32 got = want;
    ulong64 read_flags = 0;
    // A read the source ends in gives the bytes it has, and the stream is
    // not read whole (a read that finds nothing leaves got as asked).
    const bool whole = volume.read_data_at_offset(table, offset, buffer.data(), got, read_flags) && got == want;
    const uint32 held = whole || got < want ? got : 0;
    if (zero_tail) zero_past_initialized(buffer.data(), held, offset, initialized);
    if (fixups) restore_index_blocks(buffer.data(), held, offset);
    digests.update(buffer.data(), held);
    out.write(reinterpret_cast<const char*>(buffer.data()), held);
    if (!out || !whole) return false;
    offset += want;
    ctx.m_stream_progress.advance(want);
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

// The digests asked for that a whole read left in entry, as its stream's own.
void keep_digests(stream_digest& kept, const mft_entry_info& entry, const mft_entries_ctx& ctx) {
  const digests_asked asked(ctx);
  if (asked.md5) std::memcpy(kept.md5, entry.m_md5, sizeof kept.md5);
  if (asked.sha1 && entry.m_sha1.size() == sizeof kept.sha1)
    std::memcpy(kept.sha1, entry.m_sha1.data(), sizeof kept.sha1);
  if (asked.sha256 && entry.m_sha256.size() == sizeof kept.sha256)
    std::memcpy(kept.sha256, entry.m_sha256.data(), sizeof kept.sha256);
}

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
  if (!stream) return false;
  // The entry's own record of the stream keeps the digests of its read.
  data_attr_rec* own = nullptr;
  for (auto& kv : entry.m_streams)
    if (&kv.second == stream) own = &kv.second;
  if (own) own->digests = stream_digest();
  if (!ctx.is_source_open()) return false;
  if (!ctx.stop_asked() && read_stream_bytes(out, entry, ctx, *stream)) {
    if (own) keep_digests(own->digests, entry, ctx);
    return true;
  }
  // A read the stop cut short (or did not begin) tells nothing of the source.
  if (ctx.stop_asked()) {
    ctx.m_read_stopped = true;
    return false;
  }
  // A stream that holds bytes the source did not give (a failed write to
  // out is the writer's, not the source's).
  if (out && stream_data_length(*stream) > 0) ctx.m_shortfall.add_stream();
  return false;
}
