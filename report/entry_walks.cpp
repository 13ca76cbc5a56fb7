// The walks: each opens the source, reads entry 0 for the size of the
// $MFT, then reads the entries in order (the context reads them in large
// chunks), selects them and writes them.
#include "report/entry_walks.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

#include "ntfs/attribute_iter.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/source_extent.h"
#include "report/default_record.h"
#include "report/entry_output.h"
#include "report/hash_file.h"
#include "report/record_text_report.h"
#include "report/timeline_entry.h"
#include "report/write_behind.h"
#include "fileio/fileio.h"
#include "util/console_status.h"
#include "walk/entry_walk.h"
#include "walk/mft_entry_info.h"

namespace {

// Rows are gathered and handed to the output stream in pieces this large.
const std::streamoff FLUSH_BYTES = 1 << 20;
// Bytes of free space read at once by the cluster walk.
const uint32 FREE_SPACE_CHUNK = 4u << 20;
// Listed entries at most this many numbers apart are read in the chunks of
// a walk (one read for many records); those further apart one by one.
const ulong64 LIST_CHUNK_GAP = 32;

// The rows a walk gathers before it hands them to the output stream.
struct row_buffer {
  row_text_sink sink;
  std::ostream stream{&sink};
  row_buffer() { sink.m_text.reserve(size_t(FLUSH_BYTES) + (64 << 10)); }
};

// The rows of one entry, written by write into rows: the entry counts as
// written when it gave rows. When a stop cut one of its stream reads short
// its rows are left out: a digest or a copy they name is missing.
template <class Write>
void write_entry_rows(row_buffer& rows, mft_entries_ctx& ctx, Write write) {
  std::string& text = rows.sink.m_text;
  const size_t before = text.size();
  ctx.m_read_stopped = false;
  write(rows.stream);
  if (ctx.m_read_stopped)
    text.resize(before);
  else if (text.size() > before)
    ++ctx.m_entries_written;
}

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
  } else if (ctx.m_csv || ctx.m_out_csv_per_path || ctx.m_out_path_only) {
    output_csv(info, out, ctx);
  } else if (ctx.m_out_hashfile) {
    output_hashfile(info, out, ctx);
  } else {
    output_csv(info, out, ctx);
  }
}

}  // namespace

void write_owed_header(std::ostream& out, mft_entries_ctx& ctx) {
  // The writer write_any would hand the first entry to (write_selected
  // picks the same one for every table a run can ask for).
  if (!ctx.m_header_pending || ctx.m_find_mft) return;
  if (ctx.m_bodyfile)
    write_bodyfile_record_header(out, ctx);
  else if (ctx.m_csvl2t)
    write_l2t_record_header(out, ctx);
  else if (ctx.m_out_csv_per_path || ctx.m_out_path_only || ctx.m_csv || !ctx.m_out_hashfile)
    write_default_record_header(out, ctx);
  else
    write_hashfile_header(out, ctx);
}

namespace {

// The walk's progress line: the entry it is at; while one stream has been
// read for more than a second, the entry of that stream and its bytes done
// of its size.
void progress(const mft_entries_ctx& ctx, status_pacer& pacer, ulong64 n, ulong64 count) {
  if (!ctx.m_progress || !pacer.due()) return;
  const stream_progress& stream = ctx.m_stream_progress;
  if (stream.long_running())
    print_status_width(70, "analyzing entry %llu: %llu of %llu bytes", (unsigned long long)stream.entry,
                       (unsigned long long)stream.done, (unsigned long long)stream.size);
  else
    print_status("analyzing entry %llu of %llu", (unsigned long long)n, (unsigned long long)count);
}

// Lets a long stream read of the walk rewrite its progress line as it goes.
std::function<void()> stream_tick(const mft_entries_ctx& ctx, status_pacer& pacer) {
  return [&ctx, &pacer] {
    if (ctx.m_stream_progress.long_running()) progress(ctx, pacer, ctx.m_stream_progress.entry, 0);
  };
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

// The entries a walk goes by. count: the number of entries it walks, cut to
// the last entry the source holds; held: the entries below the $MFT's data
// size, which the source must give (one among them that it cannot give is
// counted as unread); ranges: the entry numbers whose records lie inside
// the source (a volume's $MFT runs, an exported $MFT's whole records).
struct walk_extent {
  ulong64 count = 0;
  ulong64 held = 0;
  std::vector<unit_range> ranges;
};

// The set-up of the walks over entry numbers: the source opened, the cache
// emptied, entry 0 parsed into the extent. The count the $MFT's sizes give
// is cut to the last entry inside the source: a size field claims, the runs
// hold. False, with the reason in ctx.m_walk_refusal, when the walk cannot
// start.
bool start_walk(mft_entries_ctx& ctx, mft_size_rule rule, bool clear_skips, walk_extent& extent) {
  if (!ctx.open_source() || !ctx.is_source_open()) {
    if (ctx.m_walk_refusal.empty()) ctx.m_walk_refusal = "the source did not open";
    return false;
  }
  ctx.m_dir_cache.clear();
  ctx.m_cached_paths.clear();
  ctx.set_read_ahead(true);
  mft_entry_info mft;
  const bool unkept = ctx.m_skip_unkept_attrs, index = ctx.m_skip_index_attrs;
  if (clear_skips) ctx.m_skip_unkept_attrs = ctx.m_skip_index_attrs = false;
  const bool parsed = mft.parse(ctx, 0, false);
  ctx.m_skip_unkept_attrs = unkept;
  ctx.m_skip_index_attrs = index;
  if (!parsed) {
    ctx.m_walk_refusal = "the $MFT's own record (entry 0) could not be read";
    return false;
  }
  const ulong64 size = rule == mft_size_rule::first_data ? mft_data_size(mft) : range_data_size(mft);
  if (size == 0) {
    ctx.m_walk_refusal = "the $MFT's own record (entry 0) gives it no size";
    return false;
  }
  // No writer of a walk reads the entries' lower-case names: only filter
  // entries do, so without any they are left out of every record parsed.
  ctx.m_lower_names_unused = !ctx.has_filter_entries();
  const ulong64 record = ctx.get_record_size();
  extent = walk_extent();
  extent.count = size / record;
  extent.held = mft_held_size(mft) / record;
  if (rule == mft_size_rule::data_and_bitmap && ctx.m_record_count) extent.count = ctx.m_record_count;
  if (ctx.m_mft_fileio) {
    unit_range all;
    all.end = ctx.mft_file_size() / record;
    if (all.end) extent.ranges.push_back(all);
  } else if (ctx.m_ntfs) {
    ctx.m_ntfs->records_in_source(record, extent.ranges);
  }
  const ulong64 in_source = extent.ranges.empty() ? 0 : extent.ranges.back().end;
  if (extent.count > in_source) {
    debug_printf(&ctx, "err: the $MFT's size gives %llu entries, its runs hold %llu inside the source\n",
                 (unsigned long long)extent.count, (unsigned long long)in_source);
    extent.count = in_source;
  }
  return true;
}

// Where entry n lies in the source, as an unread record is reported.
ulong64 entry_source_offset(const mft_entries_ctx& ctx, ulong64 n) {
  ulong64 offset = 0;
  if (!ctx.record_offset(offset, n)) return UNKNOWN_SOURCE_OFFSET;
  if (ctx.m_mft_fileio) return offset;
  const ulong64 volume = ctx.m_ntfs->m_volume_offset;
  return offset > ~0ull - volume ? UNKNOWN_SOURCE_OFFSET : volume + offset;
}

// Entry n did not read whole: counted when the source should have given it.
// Such a record is unread in every walk: the bytes a cut source holds of it
// give no rows.
bool note_unread(mft_entries_ctx& ctx, ulong64 n, const walk_extent& extent) {
  if (ctx.m_record_unread && n < extent.held) ctx.m_shortfall.add_records(n, 1, ctx.m_unread_offset);
  return ctx.m_record_unread;
}

// The entries of [from, to) the walk passed over because the source does
// not hold them (past its end, or where the $MFT's runs place no record
// inside it): those the source should have given are counted as unread.
void note_passed_over(mft_entries_ctx& ctx, const walk_extent& extent, ulong64 from, ulong64 to) {
  to = std::min(to, extent.held);
  if (from < to) ctx.m_shortfall.add_records(from, to - from, entry_source_offset(ctx, from));
}

void end_walk(mft_entries_ctx& ctx) {
  ctx.m_lower_names_unused = false;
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
// false when the record could not be read whole (counted when the source
// should have given it).
bool take_selected(mft_entry_info& info, byte_array& spare, ulong64 n, row_buffer& rows, mft_entries_ctx& ctx,
                   bool report_baad, const walk_extent& extent) {
  bool baad = false;
  byte_span record;
  const bool read = ctx.read_record_view(record, spare, baad, n);
  if (note_unread(ctx, n, extent) || !read || record.empty()) {
    ctx.end_record_view();
    if (baad && report_baad) debug_printf(&ctx, "mft entry %llu has bad filerecord\n", (unsigned long long)n);
    // A slot the volume says holds a record, and that holds none, is said.
    if (!read && !ctx.m_record_unread) ctx.note_empty_slot(n);
    return false;
  }
  // The record is parsed where it was read: what the entry keeps of it is
  // copied out by the parse, and the view is done with after it.
  const bool taken = process_entry(info, record.data(), long64(record.size()), n, ctx);
  ctx.end_record_view();
  if (!taken) return true;
  info.m_record_offset = ctx.shown_record_offset(n);
  info.m_record_copy = ctx.record_copy_offset(n);
  write_entry_rows(rows, ctx, [&](std::ostream& to) { write_selected(info, to, ctx); });
  return true;
}

// Hands the rows gathered to the writing thread once they are a block's
// worth (or at force); false once the output has failed.
bool hand_rows(row_buffer& rows, write_behind& behind, bool force) {
  if (!force && std::streamoff(rows.sink.m_text.size()) < FLUSH_BYTES) return true;
  return behind.hand(rows.sink.m_text);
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
  walk_extent extent;
  if (!start_walk(ctx, mft_size_rule::first_data, true, extent)) {
    end_walk(ctx);
    return false;
  }
  const ulong64 count = extent.count;
  const bool whole = ctx.m_mft_range == 0;
  const ulong64 end = range_end(ctx, count);
  mft_entry_info info;
  byte_array spare;
  row_buffer rows;
  // The rows go out on a second thread while the walk goes on: until
  // behind has finished, out is not touched here.
  write_behind behind(out);
  bool writing = bool(out);
  // No writer of this walk shows a security descriptor's text.
  ctx.m_sd_text_unused = true;
  status_pacer pacer;
  const stream_ticks ticks(ctx.m_stream_progress, stream_tick(ctx, pacer));
  size_t at = 0;
  ulong64 next = ctx.m_mft_start;  // the first entry not gone by
  for (ulong64 n = next_held(extent.ranges, at, next); n < end && writing && !ctx.stop_asked();
       n = next_held(extent.ranges, at, n + 1)) {
    note_passed_over(ctx, extent, next, n);
    next = n + 1;
    progress(ctx, pacer, n, count);
    // The record is parsed where it was read; no writer of this walk reads
    // info.m_record, which stays empty.
    bool baad = false;
    byte_span record;
    const bool read = ctx.read_record_view(record, spare, baad, n);
    if (note_unread(ctx, n, extent) || !read || record.empty()) {
      // A slot the volume says holds a record, and that holds none, is said.
      if (!read && !ctx.m_record_unread) ctx.note_empty_slot(n);
      continue;
    }
    info.reset(ctx.m_source_text);
    const uint32 length = uint32(record.size());
    const uint32 first = info.set_header(n, record);
    if (ulong64(first) * 2 > length) continue;
    if (walk_record_attributes(info, ctx, n, record.data(), length, first, false, false) == 0) continue;
    if (ctx.m_cache_dir_names) cache_and_resolve_paths(info, ctx, false);
    // The cells of an entry a filter took: the time checks, the head bytes
    // a header column shows, the record's offset.
    if (ctx.m_time_checks) info.check_time_anomalies();
    if (ctx.header_column() && ctx.m_header_length) read_stream_heads(info, ctx);
    info.m_record_offset = ctx.shown_record_offset(n);
    info.m_record_copy = ctx.record_copy_offset(n);
    write_entry_rows(rows, ctx, [&](std::ostream& to) { write_any(info, to, ctx); });
    if (std::streamoff(rows.sink.m_text.size()) >= FLUSH_BYTES) writing = behind.hand(rows.sink.m_text);
  }
  if (writing) behind.hand(rows.sink.m_text);
  behind.finish();
  ctx.m_sd_text_unused = false;
  if (out && !ctx.stop_asked()) note_passed_over(ctx, extent, next, whole ? extent.held : end);
  end_walk(ctx);
  return true;
}

bool walk_inode_range(std::ostream& out, mft_entries_ctx& ctx) {
  walk_extent extent;
  if (!start_walk(ctx, mft_size_rule::data_and_bitmap, false, extent)) {
    end_walk(ctx);
    return false;
  }
  const ulong64 count = extent.count;
  const bool whole = ctx.m_mft_range == 0;
  const ulong64 end = range_end(ctx, count);
  debug_printf(&ctx, "range of inodes to analyze: %llu -> %llu\n", (unsigned long long)ctx.m_mft_start,
               (unsigned long long)end);
  mft_entry_info info;
  byte_array record;
  row_buffer rows;
  // The rows go out on a second thread while the walk goes on, as in the
  // walk over every entry: until behind has finished, out is not touched.
  write_behind behind(out);
  bool writing = bool(out);
  // Only the record dump shows a security descriptor's text.
  ctx.m_sd_text_unused = !ctx.m_find_mft;
  status_pacer pacer;
  const stream_ticks ticks(ctx.m_stream_progress, stream_tick(ctx, pacer));
  size_t at = 0;
  ulong64 next = ctx.m_mft_start;  // the first entry not gone by
  for (ulong64 n = next_held(extent.ranges, at, next); n < end && writing && !ctx.stop_asked();
       n = next_held(extent.ranges, at, n + 1)) {
    note_passed_over(ctx, extent, next, n);
    next = n + 1;
    if (ctx.debug_on()) debug_printf(&ctx, "-------------------------------\n");
    progress(ctx, pacer, n, count);
    const bool read = take_selected(info, record, n, rows, ctx, true, extent);
    writing = hand_rows(rows, behind, false);
    // Past the $MFT's end, the first record that cannot be read ends the walk.
    if (!read && n >= count) break;
  }
  if (writing) hand_rows(rows, behind, true);
  behind.finish();
  ctx.m_sd_text_unused = false;
  if (out && !ctx.stop_asked()) note_passed_over(ctx, extent, next, whole ? extent.held : end);
  end_walk(ctx);
  return true;
}

bool walk_inode_list(std::ostream& out, mft_entries_ctx& ctx) {
  walk_extent extent;
  if (!start_walk(ctx, mft_size_rule::first_data, false, extent)) {
    end_walk(ctx);
    return false;
  }
  const ulong64 count = extent.count;
  if (ctx.m_mft_range == 0) ctx.m_mft_range = count;
  mft_entry_info info;
  byte_array record;
  row_buffer rows;
  write_behind behind(out);
  bool writing = bool(out);
  status_pacer pacer;
  const stream_ticks ticks(ctx.m_stream_progress, stream_tick(ctx, pacer));
  const inode_targets& wanted = ctx.m_filter_inodes;
  for (size_t i = 0; i < wanted.size(); ++i) {
    const ulong64 n = wanted.number_at(i);
    if (!writing || ctx.stop_asked()) break;
    progress(ctx, pacer, n, count);
    // The numbers are in order: one close after the one before, or before
    // the next, is read with its neighbours in one chunk, as a walk of
    // every entry reads them.
    if ((i > 0 && n - wanted.number_at(i - 1) <= LIST_CHUNK_GAP) ||
        (i + 1 < wanted.size() && wanted.number_at(i + 1) - n <= LIST_CHUNK_GAP))
      ctx.expect_record(n);
    take_selected(info, record, n, rows, ctx, false, extent);
    writing = hand_rows(rows, behind, false);
  }
  if (writing) hand_rows(rows, behind, true);
  behind.finish();
  end_walk(ctx);
  return true;
}

bool walk_unallocated_entries(std::ostream& out, mft_entries_ctx& ctx) {
  if (!ctx.open_source() || !ctx.is_source_open()) {
    if (ctx.m_walk_refusal.empty()) ctx.m_walk_refusal = "the source did not open";
    return false;
  }
  ctx.m_dir_cache.clear();
  ctx.m_cached_paths.clear();
  CNtfs* volume = ctx.m_ntfs;
  RAW_DISK_IO* disk = volume ? volume->get_disk() : nullptr;
  if (!volume || !disk || volume->m_cluster_size <= 0) {
    ctx.m_walk_refusal = "free clusters are searched on a volume only";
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
    ctx.m_walk_refusal = "the volume's cluster bitmap ($Bitmap, entry 6) could not be read";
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
  const stream_ticks ticks(ctx.m_stream_progress, ctx.m_resume_unalloc ? nullptr : stream_tick(ctx, pacer));
  while (c < clusters && out && !ctx.stop_asked()) {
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
    for (ulong64 at = first; at < last && !ctx.stop_asked();) {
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
        if (!read_volume_bytes(disk, at, volume_offset, chunk.data(), length)) {
          ctx.m_shortfall.add_free_bytes(volume_offset + at, last - at);
          break;
        }
      }
      if (length > chunk.size()) break;
      if (length < span) ctx.m_shortfall.add_free_bytes(volume_offset + at + length, span - length);
      const byte_span held(chunk.data(), length);
      for (ulong64 p = 0; p < span && !ctx.stop_asked(); p += step) {
        if (!held.has(p, record_size)) break;
        if (!held.matches(p, "FILE", 4) && !held.matches(p, "BAAD", 4)) continue;
        record.assign(chunk.data() + p, chunk.data() + p + record_size);
        if (held.matches(p, "FILE", 4) && !restore_sector_tails(record.data(), record_size)) continue;
        ulong64 n = 0;
        if (!get_record_self_number(n, record.data(), int32(record_size))) n = ~0ull;
        if (!process_entry(info, record.data(), long64(record.size()), n, ctx)) continue;
        info.m_record_offset = ctx.m_filerecord_offset ? at + p : 0;
        write_entry_rows(rows, ctx, [&](std::ostream& to) { write_selected(info, to, ctx); });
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
