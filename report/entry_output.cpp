#include "report/entry_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <sstream>
#include <vector>

#include "fileio/output_file.h"
#include "fileio/path_text.h"
#include "fileio/text_conversions.h"
#include "ntfs/stream_mapping.h"
#include "report/copy_folder.h"
#include "report/csv_per_path.h"
#include "report/default_record.h"
#include "report/hash_file.h"
#include "report/hole_writer.h"
#include "report/timeline_entry.h"
#include "time/jx_time_format.h"
#include "util/byte_span.h"
#include "util/digests.h"
#include "util/name_extension.h"
#include "util/null_streams.h"
#include "util/text_case.h"
#include "walk/stream_read.h"

namespace {

// Attribute header fields.
enum attr_field : uint32 {
  ATTR_TYPE = 0x00,
  ATTR_NONRESIDENT = 0x08,
  ATTR_VALUE_LENGTH = 0x10,
  ATTR_ALLOCATED_SIZE = 0x28
};
const uint32 TYPE_DATA = 0x80;
// An attribute header shorter than this holds no stream.
const size_t MIN_DATA_HEADER = 22;
// Longest file name component, in bytes.
const size_t MAX_COMPONENT = 255;
const char* const k_unnamed_label = "unnamed data";

bool is_data(const data_attr_rec& rec) { return byte_span(rec.raw.data(), rec.raw.size()).u32(ATTR_TYPE) == TYPE_DATA; }

bool is_unnamed_data(const data_attr_rec& rec) {
  return rec.raw.size() > MIN_DATA_HEADER && is_data(rec) && rec.name.empty() && rec.label == k_unnamed_label;
}

// Allocated size of a non-resident attribute, value length of a resident one.
ulong64 stream_size(const data_attr_rec& rec) {
  byte_span a(rec.raw.data(), rec.raw.size());
  return a.u8(ATTR_NONRESIDENT) ? a.u64(ATTR_ALLOCATED_SIZE) : a.u32(ATTR_VALUE_LENGTH);
}

bool any_hash(const mft_entries_ctx& ctx) { return ctx.m_hash_md5 || ctx.m_hash_sha1 || ctx.m_hash_sha256; }

void set_deleted_flag(const mft_entry_info& entry, mft_entries_ctx& ctx) {
  ctx.m_current_deleted = !(entry.header_flags() & 1) || entry.m_match_deleted;
}

void zero_digests(mft_entry_info& entry) {
  std::memset(entry.m_md5, 0, sizeof entry.m_md5);
  entry.m_sha1.assign(20, 0);
  entry.m_sha256.assign(32, 0);
}

// The digests of the entry's rows (its names') are those of its unnamed
// data stream, whichever stream was read last; zeros without one.
void show_digests(mft_entry_info& entry, const data_attr_rec* unnamed) {
  const stream_digest none;
  const stream_digest& d = unnamed ? unnamed->digests : none;
  std::memcpy(entry.m_md5, d.md5, sizeof d.md5);
  entry.m_sha1.assign(d.sha1, d.sha1 + sizeof d.sha1);
  entry.m_sha256.assign(d.sha256, d.sha256 + sizeof d.sha256);
}

// A stream the copy options select.
bool copy_selected(const mft_entry_info& entry, const mft_entries_ctx& ctx, const data_attr_rec& rec) {
  if (const target_item* target = ctx.m_filter_inodes.streams(entry.m_entry)) {
    for (const std::wstring& name : target->m_names)
      if (ctx.m_name_fold.same(rec.name, name)) return true;
    return false;
  }
  return ctx.m_copy_all_streams || (ctx.m_copy_named_data && !rec.name.empty()) ||
         (ctx.m_copy_normal_data && rec.name.empty() && rec.label == k_unnamed_label);
}

// The folder that names the filter that accepted the entry.
std::wstring match_folder(const mft_entry_info& entry) {
  if (entry.m_match_name.first) return entry.m_match_name.second;
  if (entry.m_match_ext.first) return std::wstring(entry.m_match_ext.second);
  if (entry.m_match_dir.first) {
    std::wstring text = entry.m_match_dir.second;
    if (!text.empty() && (text[0] == L'\\' || text[0] == L'/')) text = L"[root]" + text;
    std::wstring out;
    for (wchar_t c : text) {
      if (c == L'\\' || c == L'/')
        out += L'-';
      else if (c == L' ')
        out += L'_';
      else if (c != L':')
        out += c;
    }
    return out;
  }
  if (entry.m_match_signature.first) return entry.m_match_signature.second;
  if (entry.m_match_wildcard.first) return L"wildcard";
  if (entry.m_match_inode.first) return L"inodes";
  return L"catchall";
}

uint32 fnv1a(const std::string& bytes) {
  uint32 h = 2166136261u;
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

// Names tried for a copy: its own, then with "~2" up to "~64" before the
// kept suffix.
const int COPY_NAME_TRIES = 64;

// A copy this run made removed again (through its folder's descriptor,
// while its name is still that file's), and no longer counted.
void forget_copy(mft_entries_ctx& ctx, const copy_outcome& copy) {
  remove_if_still(copy.folder, copy.name, copy.device, copy.inode, false);
  if (ctx.m_copies_made) --ctx.m_copies_made;
  if (!ctx.m_copy_paths.empty()) ctx.m_copy_paths.pop_back();
}

// The err line of a copy that could not be written whole, in the debug log
// and to the context's listener.
void say_copy_failure(mft_entries_ctx& ctx, const std::string& text) {
  const std::string line = "err: " + shown_bytes(text);
  debug_printf(&ctx, "%s\n", line.c_str());
  if (ctx.m_copy_failure_said) ctx.m_copy_failure_said(line);
}

}  // namespace

std::string copy_name_component(const std::wstring& text, const std::string& keep_suffix) {
  std::wstring clean;
  clean.reserve(text.size());
  // Unpaired surrogates (a file name cannot hold them as UTF-8) become
  // U+FFFD; "~" and each one's hex before the extension keep such names apart.
  std::wstring surrogates;
  for (wchar_t c : text) {
    const bool control = (c >= 0 && c < 0x20) || c == 0x7F;
    if (c >= 0xD800 && c <= 0xDFFF) {
      wchar_t hex[8];
      std::swprintf(hex, 8, L"~%04X", unsigned(c));
      surrogates += hex;
      clean += wchar_t(0xFFFD);
      continue;
    }
    clean += (c == L'/' || c == L'\\' || control) ? L'_' : c;
  }
  if (!surrogates.empty()) {
    size_t start = 0;
    clean.insert(name_extension_at(clean, start) ? start - 1 : clean.size(), surrogates);
  }
  if (clean.empty() || clean == L".") clean = L"_";
  if (clean == L"..") clean = L"__";
  std::string body = path_bytes_from_wide(clean);
  if (body.size() + keep_suffix.size() <= MAX_COMPONENT) return body + keep_suffix;
  char tag[16];
  std::snprintf(tag, sizeof tag, "~%08x", fnv1a(body));
  const size_t room = MAX_COMPONENT > keep_suffix.size() + 9 ? MAX_COMPONENT - keep_suffix.size() - 9 : 0;
  size_t cut = std::min(room, body.size());
  // Back to the start of a UTF-8 sequence.
  while (cut > 0 && cut < body.size() && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  body.resize(cut);
  std::string out = body + tag + keep_suffix;
  if (out.size() > MAX_COMPONENT) out.resize(MAX_COMPONENT);
  return out;
}

bool hash_data_stream(mft_entry_info& entry, mft_entries_ctx& ctx, const si_attr_rec* si, const data_attr_rec* stream) {
  if (!si || !stream || stream->raw.empty() || !is_data(*stream) || stream_data_length(*stream) == 0) return false;
  uni::basic_nullstream<char> sink;
  return read_stream_data(sink, entry, ctx, stream);
}

bool copy_stream_to_results(mft_entry_info& entry, mft_entries_ctx& ctx, const si_attr_rec* si,
                            const data_attr_rec* stream, copy_outcome& outcome) {
  outcome = copy_outcome();
  if (!si || !stream || stream->raw.empty() || stream_size(*stream) == 0) return false;
  const std::string results = path_bytes_from_wide(ctx.m_copy_folder);
  if (results.empty()) return false;
  const std::string label = stream_label(byte_span(stream->raw).u32(ATTR_TYPE), wide_to_utf8(stream->name));
  // "record N: $Data:s1 of NAME", the name as the copy's name has it.
  const std::string subject =
      "record " + std::to_string(entry.m_entry) + ": " + label + " of " + copy_name_component(ctx.m_current_name, "");
  const auto failed_because = [&](const std::string& where, const std::string& why) {
    outcome.why = why;
    say_copy_failure(ctx, subject + " could not be copied to " + where + ": " + outcome.why);
    ++ctx.m_copies_failed;
    return false;
  };
  const auto failed = [&](const std::string& where, int error) { return failed_because(where, std::strerror(error)); };
  std::string why;
  int error = 0;
  // The copy folder is opened (and asked of the guard) before the walk.
  if (ctx.m_copy_folder_fd < 0) return failed(results, EBADF);
  copy_temp_file temp;
  if (!open_copy_temp_file(temp, ctx.m_copy_folder_fd, ctx.m_output_guard, error))
    return failed(results + "/" + temp.name, error);
  const std::string temp_path = results + "/" + temp.name;
  // A stream whose read ended early (the source's end, an unreadable
  // cluster) keeps the bytes it gave, as a partial copy; so does one whose
  // write failed (a full disk, a file size limit), which is a failed copy.
  // A read a stop cut short keeps nothing, as the entry gives no rows.
  ulong64 partial = 0;
  int write_error = 0;
  {
    hole_writer buffer(temp.fd);
    std::ostream os(&buffer);
    if (!buffer.ready()) return failed(temp_path, ENOMEM);
    const bool whole = read_stream_data(os, entry, ctx, stream);
    if (!whole && ctx.stop_asked()) return false;
    os.flush();
    const bool written = os && buffer.flush_buffer() == 0 && buffer.finish();
    if (!written || buffer.error()) {
      write_error = buffer.error() ? buffer.error() : EIO;
      if (!buffer.keep_taken(partial) || partial == 0) return failed(temp_path, write_error);
    } else if (!whole) {
      partial = buffer.length();
      if (partial == 0) {
        // Counted with the streams the walk could not read.
        outcome.why = "the stream could not be read";
        return false;
      }
    }
  }
  // The bytes are read again (a partial copy's digest, a comparison with a
  // file at the copy's name) through a second descriptor, so that the
  // close of the written one still says whether they reached the file.
  const int reader = ::fcntl(temp.fd, F_DUPFD_CLOEXEC, 0);
  if (reader < 0) return failed(temp_path, errno);
  if (!temp.close()) {
    error = errno;
    ::close(reader);
    return failed(temp_path, error);
  }
  temp.fd = reader;

  // STATE/MATCH below the results folder; a match folder the system cannot
  // make (a file at its name) gives way to STATE/catchall, a folder the
  // guard refuses fails the copy.
  const char* state = ctx.m_filter_unalloc_clusters ? "deleted-unalloc"
                      : ctx.m_current_deleted       ? "deleted-mft"
                                                    : "valid";
  int folder = -1;
  std::string relative = state, failed_at;
  if (!open_copy_subfolder(ctx, relative, folder, why, failed_at, error))
    return failed_because(results + "/" + failed_at, why);
  relative = std::string(state) + "/" + copy_name_component(match_folder(entry), "");
  if (!open_copy_subfolder(ctx, relative, folder, why, failed_at, error)) {
    if (error == 0) return failed_because(results + "/" + failed_at, why);
    relative = std::string(state) + "/catchall";
    if (!open_copy_subfolder(ctx, relative, folder, why, failed_at, error))
      return failed_because(results + "/" + failed_at, why);
  }

  // <stamp>_<md5>[-partial]_<name>[.<stream>][_<label>][.bin]; a partial
  // copy is named by the MD5 of the bytes it holds.
  byte md5[16];
  std::memcpy(md5, entry.m_md5, sizeof md5);
  if (partial && !md5_of_descriptor(temp.fd, md5)) return failed(temp_path, errno ? errno : EIO);
  std::wostringstream name;
  write_stamp_underscored_wide(name, si->modify_time(), true);
  static const char k_digits[] = "0123456789abcdef";
  name << L'_';
  for (byte b : md5) name << wchar_t(k_digits[b >> 4]) << wchar_t(k_digits[b & 0xF]);
  if (partial) name << L"-partial";
  name << L'_' << ctx.m_current_name;
  if (!stream->name.empty()) name << L'.' << stream->name;
  if (!stream->label.empty() && stream->label != k_unnamed_label) name << L'_' << utf8_to_wide(stream->label);
  // A file at the name is the copy only when it holds the copy's bytes;
  // else the copy takes the next free name of NAME~2.bin, NAME~3.bin, ...
  const std::string suffix = ctx.m_use_orig_ext ? std::string() : std::string(".bin");
  std::string file_name;
  copy_placing placed = copy_placing::OTHER_THERE;
  for (int attempt = 1; attempt <= COPY_NAME_TRIES && placed == copy_placing::OTHER_THERE; ++attempt) {
    file_name = copy_name_component(name.str(), attempt == 1 ? suffix : "~" + std::to_string(attempt) + suffix);
    placed = place_copy(temp, folder, file_name, ctx.m_output_guard, error);
  }
  const std::string destination = results + "/" + relative + "/" + file_name;
  if (placed == copy_placing::FAILED) return failed(destination, error);
  if (placed == copy_placing::OTHER_THERE) return failed(destination, EEXIST);
  outcome.made = placed == copy_placing::MADE;
  outcome.folder = folder;
  outcome.name = file_name;
  outcome.device = temp.device;
  outcome.inode = temp.inode;
  if (outcome.made) {
    ++ctx.m_copies_made;
    if (ctx.debug_on()) ctx.m_copy_paths.push_back(destination);
  }
  ctx.m_current_name = wide_from_path_bytes(destination);
  if (write_error) {
    outcome.why = std::strerror(write_error);
    say_copy_failure(ctx, subject + " could not be copied whole: " + outcome.why +
                              "; its partial copy holds the first " + std::to_string(partial) +
                              " bytes: " + destination);
    ++ctx.m_copies_failed;
    return true;
  }
  ++ctx.m_copies_written;
  if (partial)
    debug_printf(&ctx,
                 "err: record %llu: %s could not be read whole; its partial copy holds the first %llu bytes: %s\n",
                 (unsigned long long)entry.m_entry, label.c_str(), (unsigned long long)partial, destination.c_str());
  return true;
}

void output_bodyfile(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx) {
  ctx.clear_current_names();
  if (ctx.m_separator_text.size() != 1 || ctx.m_separator_text[0] != L'|') ctx.m_separator_text = L"|";
  out.fill('0');
  // The entry's own lines come from its unnamed data stream, or without a
  // stream when it has none (a directory); each named stream adds its own.
  // An entry without a name has its one line, without a stream (the no-name
  // record the writer puts in it names no parent for its streams).
  const bool named = !entry.m_parent_names.empty();
  bool unnamed = false;
  if (named)
    for (const auto& kv : entry.m_streams)
      if (is_data(kv.second) && kv.second.name.empty()) unnamed = true;
  if (!unnamed) write_bodyfile_record(entry, out, ctx, nullptr);
  if (!named) return;
  for (const auto& kv : entry.m_streams)
    if (is_data(kv.second)) write_bodyfile_record(entry, out, ctx, &kv.second);
}

void output_hashfile(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx) {
  if (entry.m_streams.empty() || entry.m_is_extension) return;
  ctx.clear_current_names();
  if (entry.m_std_infos.empty()) return;
  if (entry.m_parent_names.empty()) {
    write_hashfile_record(entry, out, ctx, nullptr);
    return;
  }
  if (!any_hash(ctx)) return;
  const si_attr_rec* si = &entry.m_std_infos.begin()->second;
  for (const auto& kv : entry.m_streams) {
    if (!is_unnamed_data(kv.second)) continue;
    ctx.clear_current_names();
    set_deleted_flag(entry, ctx);
    if (!hash_data_stream(entry, ctx, si, &kv.second)) zero_digests(entry);
    write_hashfile_record(entry, out, ctx, &kv.second);
  }
}

namespace {

// The row of a copied stream other than the entry's unnamed data stream:
// the stream's part of the row's name (after the name and ":") and the
// copy the row names, or why there is none.
struct stream_row {
  std::wstring stream;
  std::wstring cell;
};

// A named $DATA stream by its name ("s1"), any other attribute by its type
// and name ("$IndxAlloc:$I30", "$ObjectID", a second unnamed "$Data").
std::wstring row_stream_text(const data_attr_rec& rec) {
  const uint32 type = byte_span(rec.raw.data(), rec.raw.size()).u32(ATTR_TYPE);
  if (type == TYPE_DATA && !rec.name.empty()) return rec.name;
  std::wstring text = utf8_to_wide(stream_label(type, std::string()));
  if (!rec.name.empty()) text += L":" + rec.name;
  return text;
}

// Copies and hashes of output_csv and output_csvl2t; false when the entry
// has no parent-path record (the writer is then called without them). With
// copying on, the copy of the unnamed data stream (or why it has none) is
// left as the current name, for the row of the entry's name (the copy's
// name) alone; every other stream copied, or that failed, gets a row in
// rows. When a stop cuts a read short the copies this entry made are
// removed again, as its rows are left out.
bool prepare_streams(mft_entry_info& entry, mft_entries_ctx& ctx, std::vector<stream_row>& rows) {
  ctx.clear_current_names();
  rows.clear();
  const si_attr_rec* si = entry.m_std_infos.empty() ? nullptr : &entry.m_std_infos.begin()->second;
  if (entry.m_parent_names.empty()) return false;
  const std::wstring name = pick_file_name(entry.m_file_names, entry.m_entry);
  const bool plain = !(ctx.m_read_header || ctx.m_find_strings_in_header || ctx.m_include_cluster_info);
  if (entry.m_streams.empty() || (plain && !ctx.m_copy_files && !any_hash(ctx))) return true;
  bool unnamed_done = false;
  std::wstring unnamed_cell;
  std::vector<copy_outcome> made;
  const data_attr_rec* unnamed = nullptr;
  for (const auto& kv : entry.m_streams) {
    const data_attr_rec& rec = kv.second;
    if (!unnamed && is_unnamed_data(rec)) unnamed = &rec;
    ctx.clear_current_names();
    set_deleted_flag(entry, ctx);
    if (ctx.m_copy_files && si && copy_selected(entry, ctx, rec)) {
      ctx.m_current_name = name;
      copy_outcome outcome;
      std::wstring cell;
      if (copy_stream_to_results(entry, ctx, si, &rec, outcome)) {
        cell = ctx.m_current_name;
        if (outcome.made) made.push_back(outcome);
      } else if (!outcome.why.empty()) {
        cell = L"not copied: " + utf8_to_wide(outcome.why);
      }
      if (ctx.m_read_stopped) {
        for (auto it = made.rbegin(); it != made.rend(); ++it) forget_copy(ctx, *it);
        made.clear();
        break;
      }
      if (cell.empty()) continue;
      if (!unnamed_done && is_unnamed_data(rec)) {
        unnamed_done = true;
        unnamed_cell = cell;
      } else {
        rows.push_back({row_stream_text(rec), cell});
      }
    } else if (any_hash(ctx) && si && rec.name.empty() && rec.label == k_unnamed_label) {
      ctx.m_current_name = name;
      if (!hash_data_stream(entry, ctx, si, &rec)) ctx.m_current_name.clear();
    }
  }
  if (ctx.m_copy_files) {
    ctx.m_current_name = unnamed_cell;
    ctx.m_current_name_row = name;
  }
  show_digests(entry, unnamed);
  return true;
}

// The rows of the entry's streams copied besides its unnamed data stream,
// after its name rows: one each, in the per-path CSV (the only table whose
// rows name copies).
void write_stream_rows(const mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx,
                       const std::vector<stream_row>& rows) {
  if (!ctx.m_out_csv_per_path || ctx.m_out_path_only) return;
  for (const stream_row& row : rows) {
    ctx.m_current_name = row.cell;
    write_csv_per_path(entry, out, ctx, &row.stream);
  }
}

}  // namespace

void output_csvl2t(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx) {
  static thread_local std::vector<stream_row> rows;
  prepare_streams(entry, ctx, rows);
  write_l2t_record(entry, out, ctx);
}

void output_csv(mft_entry_info& entry, std::ostream& out, mft_entries_ctx& ctx) {
  static thread_local std::vector<stream_row> rows;
  prepare_streams(entry, ctx, rows);
  write_default_record(entry, out, ctx);
  write_stream_rows(entry, out, ctx, rows);
}
