// The walks: each opens the source, reads entry 0 for the size of the
// $MFT, then reads the entries in order (the context reads them in large
// chunks), selects them and writes them.
#include "report/entry_walks.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "ntfs/attribute_iter.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/source_extent.h"
#include "report/default_record.h"
#include "report/entry_output.h"
#include "report/record_text_report.h"
#include "fileio/fileio.h"
#include "util/console_status.h"
#include "walk/entry_walk.h"
#include "walk/mft_entry_info.h"

namespace {

// Rows are gathered and handed to the output stream in pieces this large.
const std::streamoff FLUSH_BYTES = 1 << 20;
// Bytes of free space read at once by the cluster walk.
const uint32 FREE_SPACE_CHUNK = 4u << 20;

// The rows a walk gathers before it hands them to the output stream.
struct row_buffer {
  row_text_sink sink;
  std::ostream stream{&sink};
  row_buffer() { sink.m_text.reserve(size_t(FLUSH_BYTES) + (64 << 10)); }
};

void flush_rows(row_buffer& rows, std::ostream& out, bool force) {
  std::string& text = rows.sink.m_text;
  if (!force && std::streamoff(text.size()) < FLUSH_BYTES) return;
  out.write(text.data(), std::streamsize(text.size()));
  text.clear();
}

// The writer of the range, list and cluster walks.
void write_selected(mft_entry_info& info, std::ostream& out, mft_entries_ctx& ctx) {
  if (ctx.m_find_mft)
    dump_file_record_text(info, out, ctx);
  else if (ctx.m_csv)
    output_csv(info, out, ctx);
  else if (ctx.m_bodyfile)
    output_bodyfile(info, out, ctx);
  else if (ctx.m_csvl2t)
    output_csvl2t(info, out, ctx);
  else if (ctx.m_out_hashfile)
    output_hashfile(info, out, ctx);
  else
    output_csv(info, out, ctx);
}

// The writer of the walk over every entry.
void write_any(mft_entry_info& info, std::ostream& out, mft_entries_ctx& ctx) {
  if (ctx.m_bodyfile) {
    output_bodyfile(info, out, ctx);
  } else if (ctx.m_csvl2t) {
    output_csvl2t(info, out, ctx);
  } else if (ctx.m_out_csv_per_path || ctx.m_out_path_only) {
    ctx.clear_current_names();
    write_default_record(info, out, ctx);
  } else if (ctx.m_csv) {
    output_csv(info, out, ctx);
  } else if (ctx.m_out_hashfile) {
    output_hashfile(info, out, ctx);
  } else {
    output_csv(info, out, ctx);
  }
}

void progress(const mft_entries_ctx& ctx, status_pacer& pacer, ulong64 n, ulong64 count) {
  if (!ctx.m_progress || !pacer.due()) return;
  print_status("analyzing entry %llu of %llu", (unsigned long long)n, (unsigned long long)count);
}

// Keeps the first bytes written to it, up to a limit, and refuses the rest
// (the stream writing to it then fails).
struct capped_sink : std::streambuf {
  std::string m_text;
  size_t m_limit;
  bool m_full = false;
  explicit capped_sink(size_t limit) : m_limit(limit) {}
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const size_t take = std::min(size_t(n), m_limit - m_text.size());
    m_text.append(s, take);
    m_full = m_full || take < size_t(n);
    return std::streamsize(take);
  }
};

// The first entry number from n on whose record lies inside the source (n
// itself past the last range); at keeps the place in held between calls.
ulong64 next_held(const std::vector<unit_range>& held, size_t& at, ulong64 n) {
  while (at < held.size() && held[at].end <= n) ++at;
  return at < held.size() && n < held[at].first ? held[at].first : n;
}

// Which size of the $MFT data the walk counts by.
enum class mft_size_rule { first_data, data_and_bitmap };

ulong64 range_data_size(const mft_entry_info& mft) {
  ulong64 data = 0, bitmap = 0;
  for (const auto& kv : mft.m_streams) {
    const uint32 type = stream_key_type(kv.first);
    if ((type != ATTR_DATA && type != ATTR_BITMAP) || kv.second.raw.empty()) continue;
    const byte_span attr(kv.second.raw);
    const ulong64 size = attr.u8(ATTR_H_NON_RESIDENT) ? attr.u64(ATTR_H_ALLOCATED_SIZE) : attr.u32(ATTR_H_VALUE_LENGTH);
    if (type == ATTR_BITMAP) {
      bitmap = size;
      continue;
    }
    data = size;
    if ((data && bitmap) || mft.m_streams.size() == 1) break;
  }
  return data;
}

// The set-up of the walks over entry numbers: the source opened, the cache
// emptied, entry 0 parsed; count receives the number of entries, held the
// entry numbers whose records lie inside the source. The count the $MFT's
// sizes give is cut to the last of those: a size field claims, the runs hold.
bool start_walk(mft_entries_ctx& ctx, mft_size_rule rule, bool clear_skips, ulong64& count,
                std::vector<unit_range>& held) {
  if (!ctx.open_source() || !ctx.is_source_open()) return false;
  ctx.m_dir_cache.clear();
  ctx.m_cached_paths.clear();
  ctx.set_read_ahead(true);
  mft_entry_info mft;
  const bool unkept = ctx.m_skip_unkept_attrs, index = ctx.m_skip_index_attrs;
  if (clear_skips) ctx.m_skip_unkept_attrs = ctx.m_skip_index_attrs = false;
  const bool parsed = mft.parse(ctx, 0, false);
  ctx.m_skip_unkept_attrs = unkept;
  ctx.m_skip_index_attrs = index;
  if (!parsed) return false;
  const ulong64 size = rule == mft_size_rule::first_data ? mft_data_size(mft) : range_data_size(mft);
  if (size == 0) return false;
  const ulong64 record = ctx.get_record_size();
  count = size / record;
  if (rule == mft_size_rule::data_and_bitmap && ctx.m_record_count) count = ctx.m_record_count;
  held.clear();
  if (ctx.m_mft_fileio) {
    unit_range all;
    all.end = ulong64(ctx.m_mft_fileio->get_size()) / record;
    if (all.end) held.push_back(all);
  } else if (ctx.m_ntfs) {
    ctx.m_ntfs->records_in_source(record, held);
  }
  const ulong64 in_source = held.empty() ? 0 : held.back().end;
  if (count > in_source) {
    debug_printf(&ctx, "err: the $MFT's size gives %llu entries, its runs hold %llu inside the source\n",
                 (unsigned long long)count, (unsigned long long)in_source);
    count = in_source;
  }
  return true;
}

void end_walk(mft_entries_ctx& ctx) {
  ctx.set_read_ahead(false);
  ctx.release_source();
  clear_progress_line(ctx);
}

// The last entry number (exclusive) of a range walk.
ulong64 range_end(mft_entries_ctx& ctx, ulong64 count) {
  if (ctx.m_mft_range == 0) {
    ctx.m_mft_range = count;
    return count;
  }
  const ulong64 end = ctx.m_mft_start + ctx.m_mft_range;
  return end < ctx.m_mft_start ? ~0ull : end;
}

// Reads entry n, selects it and writes it with the range walks' writer;
// false when the record could not be read.
bool take_selected(mft_entry_info& info, byte_array& record, ulong64 n, std::ostream& out, mft_entries_ctx& ctx,
                   bool report_baad) {
  bool baad = false;
  if (!ctx.read_record(record, baad, n) || record.empty()) return false;
  if (baad && report_baad) debug_printf(&ctx, "mft entry %llu has bad filerecord\n", (unsigned long long)n);
  if (!process_entry(info, record.data(), long64(record.size()), n, ctx)) return true;
  info.m_record_offset = ctx.m_filerecord_offset ? n * ctx.get_record_size() : 0;
  write_selected(info, out, ctx);
  return true;
}

}  // namespace

row_text_sink::int_type row_text_sink::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) m_text += traits_type::to_char_type(c);
  return traits_type::not_eof(c);
}

std::streamsize row_text_sink::xsputn(const char* s, std::streamsize n) {
  m_text.append(s, size_t(n));
  return n;
}

row_text_sink::pos_type row_text_sink::seekoff(off_type off, std::ios_base::seekdir dir,
                                               std::ios_base::openmode which) {
  if (off != 0 || dir != std::ios_base::cur || !(which & std::ios_base::out)) return pos_type(off_type(-1));
  return pos_type(off_type(m_text.size()));
}

bool walk_all_entries(std::ostream& out, mft_entries_ctx& ctx) {
  ulong64 count = 0;
  std::vector<unit_range> held;
  if (!start_walk(ctx, mft_size_rule::first_data, true, count, held)) {
    end_walk(ctx);
    return false;
  }
  const ulong64 end = range_end(ctx, count);
  mft_entry_info info;
  byte_array spare;
  row_buffer rows;
  status_pacer pacer;
  size_t at = 0;
  for (ulong64 n = next_held(held, at, ctx.m_mft_start); n < end; n = next_held(held, at, n + 1)) {
    progress(ctx, pacer, n, count);
    // The record is parsed where it was read; no writer of this walk reads
    // info.m_record, which stays empty.
    bool baad = false;
    byte_span record;
    if (!ctx.read_record_view(record, spare, baad, n) || record.empty()) continue;
    info.reset();
    info.m_source_text = ctx.m_source_text;
    const uint32 length = uint32(record.size());
    const uint32 first = info.set_header(n, record);
    if (ulong64(first) * 2 > length) continue;
    if (walk_record_attributes(info, ctx, n, record.data(), length, first, false, false) == 0) continue;
    if (ctx.m_cache_dir_names) cache_and_resolve_paths(info, ctx, false);
    info.m_record_offset = 0;
    write_any(info, rows.stream, ctx);
    flush_rows(rows, out, false);
  }
  flush_rows(rows, out, true);
  end_walk(ctx);
  return true;
}

bool walk_inode_range(std::ostream& out, mft_entries_ctx& ctx) {
  ulong64 count = 0;
  std::vector<unit_range> held;
  if (!start_walk(ctx, mft_size_rule::data_and_bitmap, false, count, held)) {
    end_walk(ctx);
    return false;
  }
  const ulong64 end = range_end(ctx, count);
  debug_printf(&ctx, "range of inodes to analyze: %llu -> %llu\n", (unsigned long long)ctx.m_mft_start,
               (unsigned long long)end);
  mft_entry_info info;
  byte_array record;
  row_buffer rows;
  status_pacer pacer;
  size_t at = 0;
  for (ulong64 n = next_held(held, at, ctx.m_mft_start); n < end; n = next_held(held, at, n + 1)) {
    debug_printf(&ctx, "-------------------------------\n");
    progress(ctx, pacer, n, count);
    const bool read = take_selected(info, record, n, rows.stream, ctx, true);
    flush_rows(rows, out, false);
    // Past the $MFT's end, the first record that cannot be read ends the walk.
    if (!read && n >= count) break;
  }
  flush_rows(rows, out, true);
  end_walk(ctx);
  return true;
}

bool walk_inode_list(std::ostream& out, mft_entries_ctx& ctx) {
  ulong64 count = 0;
  std::vector<unit_range> held;
  if (!start_walk(ctx, mft_size_rule::first_data, false, count, held)) {
    end_walk(ctx);
    return false;
  }
  if (ctx.m_mft_range == 0) ctx.m_mft_range = count;
  mft_entry_info info;
  byte_array record;
  row_buffer rows;
  std::vector<ulong64> wanted;
  wanted.reserve(ctx.m_filter_inodes.size());
  for (const auto& kv : ctx.m_filter_inodes) wanted.push_back(kv.first);
  status_pacer pacer;
  for (ulong64 n : wanted) {
    progress(ctx, pacer, n, count);
    take_selected(info, record, n, rows.stream, ctx, false);
    flush_rows(rows, out, false);
  }
  flush_rows(rows, out, true);
  end_walk(ctx);
  return true;
}

bool walk_unallocated_entries(std::ostream& out, mft_entries_ctx& ctx) {
  if (!ctx.open_source() || !ctx.is_source_open()) return false;
  ctx.m_dir_cache.clear();
  ctx.m_cached_paths.clear();
  CNtfs* volume = ctx.m_ntfs;
  RAW_DISK_IO* disk = volume ? volume->get_disk() : nullptr;
  if (!volume || !disk || volume->m_cluster_size <= 0) {
    end_walk(ctx);
    return false;
  }
  // The bitmap's bits for the clusters inside the source and no more: its
  // last cluster may hold padding, more than that is a claim not read.
  const ulong64 cluster = ulong64(volume->m_cluster_size);
  const ulong64 held_clusters = volume->source_clusters();
  const ulong64 needed = (held_clusters + 7) / 8;
  capped_sink sink(size_t((needed + cluster - 1) / cluster * cluster));
  std::ostream bitmap_stream(&sink);
  if (!volume->export_unnamed_data(6, bitmap_stream, false, false, ctx) && !sink.m_full) {
    end_walk(ctx);
    return false;
  }
  if (sink.m_full)
    debug_printf(&ctx,
                 "err: $Bitmap holds more than the %llu bytes the volume's %llu clusters need; the rest is not read\n",
                 (unsigned long long)sink.m_limit, (unsigned long long)held_clusters);
  const std::string& bitmap = sink.m_text;
  const byte* bits = reinterpret_cast<const byte*>(bitmap.data());
  const uint32 bitmap_bytes = uint32(std::min<size_t>(bitmap.size(), 0xFFFFFFFFu));
  const ulong64 clusters = std::min(ulong64(bitmap_bytes) * 8, held_clusters);
  const uint32 record_size = ctx.get_record_size();
  const ulong64 step = std::min<ulong64>(cluster, record_size);
  const ulong64 volume_offset = volume->m_volume_offset;

  mft_entry_info info;
  byte_array chunk, record;
  row_buffer rows;
  ulong64 c = ctx.m_resume_unalloc ? ctx.m_resume_entry : 0;
  status_pacer pacer;
  while (c < clusters) {
    // Skip whole bytes of allocated clusters, then find the free run.
    if (c % 8 == 0 && bits[c / 8] == 0xFF) {
      c += 8;
      continue;
    }
    if (test_bitmap_bit(bits, bitmap_bytes, c)) {
      ++c;
      continue;
    }
    ulong64 run_end = c + 1;
    while (run_end < clusters && !test_bitmap_bit(bits, bitmap_bytes, run_end)) {
      if (run_end % 8 == 0 && bits[run_end / 8] == 0 && run_end + 8 <= clusters)
        run_end += 8;
      else
        ++run_end;
    }
    if (!ctx.m_resume_unalloc && ctx.m_progress && pacer.due())
      print_status("analyzing entry %lld of %lld", (long long)c, (long long)clusters);
    // The free run's bytes, read in large pieces; each piece reads a
    // record's length past its end so a record starting in it is whole.
    const ulong64 first = c * cluster, last = run_end * cluster;
    for (ulong64 at = first; at < last;) {
      const ulong64 span = std::min<ulong64>(FREE_SPACE_CHUNK, last - at);
      uint32 length = uint32(span + record_size);
      try {
        chunk.resize(length);
      } catch (const std::bad_alloc&) {
        break;
      }
      // Near the source's end the record's length past the piece may not be
      // there: the piece alone is read then.
      if (!read_volume_bytes(disk, at, volume_offset, chunk.data(), length)) {
        length = uint32(span);
        if (!read_volume_bytes(disk, at, volume_offset, chunk.data(), length)) break;
      }
      if (length > chunk.size()) break;
      const byte_span held(chunk.data(), length);
      for (ulong64 p = 0; p < span; p += step) {
        if (!held.has(p, record_size)) break;
        if (!held.matches(p, "FILE", 4) && !held.matches(p, "BAAD", 4)) continue;
        record.assign(chunk.data() + p, chunk.data() + p + record_size);
        if (held.matches(p, "FILE", 4) && !restore_sector_tails(record.data(), record_size)) continue;
        ulong64 n = 0;
        if (!get_record_self_number(n, record.data(), int32(record_size))) n = ~0ull;
        if (!process_entry(info, record.data(), long64(record.size()), n, ctx)) continue;
        info.m_record_offset = ctx.m_filerecord_offset ? at + p : 0;
        write_selected(info, rows.stream, ctx);
        flush_rows(rows, out, false);
      }
      at += span;
    }
    c = run_end;
  }
  flush_rows(rows, out, true);
  end_walk(ctx);
  return true;
}
