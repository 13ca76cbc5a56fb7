// Filling a walking context from an option list, and opening its source.
#include "walk/engine_options.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "disk/mount_info.h"
#include "disk/mount_table.h"
#include "disk/raw_disk_io.h"
#include "disk/vmdk_disk.h"
#include "disk/volume_select.h"
#include "fileio/input_files.h"
#include "fileio/input_kind.h"
#include "fileio/fileio.h"
#include "fileio/path_status.h"
#include "fileio/path_text.h"
#include "fileio/read_open.h"
#include "fileio/text_conversions.h"
#include "ntfs/dir_tree.h"
#include "ntfs/mft_record.h"
#include "ntfs/ntfs.h"
#include "ntfs/path_lookup.h"
#include "ntfs/volume_path.h"
#include "ntfs/volume_children.h"
#include "time/jx_time.h"
#include "time/jx_time_parse.h"
#include "util/argv_lists.h"
#include "util/console_status.h"
#include "util/engine_options.h"
#include "util/guid_text.h"
#include "util/hex_text.h"
#include "util/number_text.h"
#include "util/paths_env.h"
#include "util/text_case.h"
#include "util/text_split.h"
#include "util/text_trim.h"
#include "walk/entry_walk.h"
#include "walk/record_children.h"

namespace {

// Why an -mftfile that is a folder is refused.
const char* const MFT_FILE_FOLDER = "a folder, not a file (an exported $MFT is a file)";
const ulong64 ONE_HOUR = 36000000000ull;  // in units of 100 ns
const uint32 DEPTH_ALL = 99;

void print_error(const std::string& raw) {
  std::FILE* err = console().err;
  const std::string text = shown_bytes(raw);
  std::fwrite(text.data(), 1, text.size(), err);
  std::fflush(err);
}

std::string utf8(const std::wstring& text) { return wide_to_utf8(text); }

// The value of the described word name read by the reader of its kind: 0
// when it reads, -1 when it does not (the message written).
int read_text_value(const char* name, const std::string& value, word_value& read) {
  const walker_word_rule* rule = walker_word_rule_of(name);
  std::string why = "not a word of the walker";
  if (rule && read_word_value(*rule, value, read, why)) return 0;
  print_error(std::string("Error: ") + name + " \"" + value + "\": " + why + ", aborting\n");
  return -1;
}

int read_value(const char* name, const std::wstring& value, word_value& read) {
  return read_text_value(name, utf8(value), read);
}

// The value of the described word name taken from list and read by the
// reader of its kind, the one the word check reads it with: 1 when the word
// is absent, 0 when its value reads, -1 when it does not (the message
// written, the reader's reason in it). given, when asked, gets the value
// as it stands.
int take_value(const char* name, std::vector<std::wstring>& list, word_value& read, std::wstring* given = nullptr) {
  std::wstring value;
  if (!take_option_value_w(name, value, list)) return 1;
  if (given) *given = value;
  // Read from its UTF-8 form: the room of the wide one (a list may hold a
  // hundred thousand names) goes first.
  const std::string text = utf8(value);
  std::wstring().swap(value);
  return read_text_value(name, text, read);
}

// As take_value, the value the word check read and handed over taken
// first: its words are not in list then.
int take_list_value(const char* name, std::vector<std::wstring>& list, word_value& read,
                    std::vector<handed_value>& handed) {
  for (size_t i = 0; i < handed.size(); ++i) {
    if (handed[i].option != name) continue;
    read = std::move(handed[i].value);
    handed.erase(handed.begin() + std::ptrdiff_t(i));
    return 0;
  }
  return take_value(name, list, read);
}

// A number word: as take_value, n getting the number.
int take_number(const char* name, std::vector<std::wstring>& list, ulong64& n) {
  word_value read;
  const int r = take_value(name, list, read);
  if (r == 0) n = read.number;
  return r;
}

bool take_flag(const char* name, std::vector<std::wstring>& list) { return take_option_flag_w(name, list, false); }

void insert_inode_target(std::map<ulong64, target_item>& map, ulong64 number, const std::wstring& stream, int32 kind) {
  auto it = map.find(number);
  if (it == map.end()) it = map.emplace(number, target_item(number, std::wstring(), kind)).first;
  target_item& target = it->second;
  if (stream.empty()) {
    target.m_whole_path = true;
  } else {
    target.m_names.insert(stream);
    target.m_has_stream = true;
    target.m_inode_stream = true;
  }
  target.describe();
}

// Why a script larger than a script may be is refused.
std::string script_size_fault() { return "larger than " + std::to_string(SCRIPT_TEXT_MAXIMUM >> 20) + " MiB"; }

// Signature words with their filter ids and the header bytes they need.
struct signature_word {
  const wchar_t* word;
  int32 id;
  uint32 header;
};
const signature_word SIGNATURE_WORDS[] = {
    {L"mz", FILTER_ID_SIG_MZ, 64},          {L"sqlite", FILTER_ID_SIG_SQLITE, 16},
    {L"lnk", FILTER_ID_SIG_LNK, 16},        {L"evt", FILTER_ID_SIG_EVT, 16},
    {L"hive", FILTER_ID_SIG_HIVE, 16},      {L"16bit_mz", FILTER_ID_SIG_MZ16, 64},
    {L"32bit_pe", FILTER_ID_SIG_PE32, 512}, {L"64bit_pe", FILTER_ID_SIG_PE64, 512},
    {L"pe", FILTER_ID_SIG_PE, 512},
};

// A mounted volume given as a block device or a mount point, opened
// read-only through its device; why says what was wrong with the text (it
// stays empty when the device was read but holds no valid NTFS volume).
// mounts: the run's table (null: one read for the question).
bool open_mounted_volume(const std::wstring& text, mount_table* mounts, CNtfs*& volume, std::string& why,
                         std::string* refusal = nullptr) {
  volume = nullptr;
  std::unique_ptr<mount_table> own;
  if (!mounts) {
    own.reset(new mount_table);
    mounts = own.get();
  }
  std::string device;
  if (!mounted_volume_device(utf8(text), *mounts, device, why)) return false;
  return open_ntfs_on_path(utf8_to_wide(device), volume, NTFS_SOURCE_DEVICE, refusal);
}

// After a volume check that refused the offset asked (0 included: a lone
// volume) because the source ends inside the NTFS volume found there: the
// option that reads what the source holds of it.
void suggest_ignore_image_size(std::ostream& out, bool ok, bool found, ulong64 asked, ulong64 at, bool ignore) {
  if (!ok && found && at == asked && !ignore)
    out << "use option [-ignore_image_size] to read the part of the volume the source holds" << std::endl;
}

// The failure rule of the volume checks of "-mounted_vmdk" and "-drivenum":
// a volume the source's end cuts is refused at any offset, as at none.
int volume_check_result(bool ok, const std::ostringstream& messages) {
  if (!ok) {
    print_error(messages.str() + "\n");
    return -1;
  }
  return 0;
}

// "path\*N" as the path and the depth of folders below it to take: none 0,
// a "*" at the end 1, "*?" 99, else N (0 when N does not read). Separators
// at the end of the path are dropped, the root's own kept.
void split_depth(const std::wstring& item, std::wstring& path, uint32& depth) {
  depth = 0;
  path = item;
  const size_t star = item.find(L'*');
  if (star != std::wstring::npos) {
    if (star + 1 == item.size())
      depth = 1;
    else if (item[star + 1] == L'?')
      depth = DEPTH_ALL;
    else if (!parse_uint_w(item.substr(star + 1), depth))
      depth = 0;
    path = item.substr(0, star);
  }
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
}

// Paths looked up on the opened source (look_up_paths): a volume through its
// indexes, an exported $MFT through its records' names and parents; in
// deleted mode the records not in use that name a folder are its children
// too, on either. For a folder neither lists, the paths the walk prints.
class path_lookup {
 public:
  explicit path_lookup(mft_entries_ctx& ctx) : m_ctx(ctx) {}

  // Each request looked up together with the others, sharing the reads of
  // the folders they pass through; others gets the entries past each one's
  // lowest (look_up_paths).
  void find(std::vector<path_request>& requests, std::vector<path_entry>& others) {
    others.clear();
    if (requests.empty()) return;
    children_source* from = source();
    if (!from) {
      for (path_request& r : requests) r.m_found = false;
      return;
    }
    look_up_paths(*from, requests, &m_ctx, &others);
    // An exported $MFT's records in use were the source; in deleted mode,
    // every record already was. A stopped run looks no further.
    if (m_ctx.stop_asked()) return;
    if (m_volume || !m_ctx.m_filter_deleted) find_among_records(requests, others);
  }

  // Whether entry's record has the directory flag.
  bool is_folder(ulong64 entry) {
    uint32 flags = 0;
    return m_ctx.get_record_flags(flags, entry) && (flags & MFT_REC_FLAG_DIRECTORY);
  }

  // For each path (its folded names), whether a folder lies there as the
  // walk prints paths: for those the lookup does not find.
  std::vector<bool> printed_folders(const std::vector<std::vector<std::string>>& paths) {
    return folders_print_at(paths, m_ctx);
  }

 private:
  children_source* source() {
    if (m_tried) return m_source;
    m_tried = true;
    const bool deleted = m_ctx.m_filter_deleted;
    if (m_ctx.m_ntfs && m_ctx.m_ntfs->is_valid()) {
      m_volume.reset(new volume_children(*m_ctx.m_ntfs, false));
      m_source = m_volume.get();
      if (!deleted) return m_source;
      m_records.reset(new record_children(m_ctx, record_children::records::not_in_use));
      if (!m_records->build()) return m_source;
      m_both.reset(new live_and_deleted_children(*m_volume, *m_records));
      m_source = m_both.get();
    } else if (m_ctx.m_mft_fileio) {
      m_records.reset(
          new record_children(m_ctx, deleted ? record_children::records::all : record_children::records::in_use));
      if (m_records->build()) m_source = m_records.get();
    }
    return m_source;
  }

  // The paths a volume's indexes do not find, looked for among its records
  // by the names they hold and the folders those names lie in: a child an
  // index omits or names otherwise than its record is still found, as the
  // walk prints its path. The records are read (one pass over the $MFT)
  // only when a path was not found; a path the indexes find costs no more.
  // Every record is read, in use or not: a path names the entries the walk
  // prints there, a deleted file's as a live one's, and a path through a
  // deleted folder finds what the walk prints below it. Of the names, the
  // pass keeps only those that fold to a step of a path not found (every
  // step, "." and ".." aside, and of one holding ":" the name before it
  // too, as the lookup reads a last step): on a large volume it holds a
  // few names, not every one. A link met on the way leads to steps no
  // path here holds, whose names are not kept: such a path may then not
  // be found by the pass, as when the link's target lies in a folder its
  // index omits.
  // A path whose index entries name only slots that hold no record is
  // looked for among the records too: a live record elsewhere may hold the
  // name in that folder, and the walk prints it there.
  void find_among_records(std::vector<path_request>& requests, std::vector<path_entry>& others) {
    std::vector<uint32> missed;
    for (size_t i = 0; i < requests.size(); ++i)
      if (!requests[i].m_found && (requests[i].m_stop == path_stop::none || requests[i].m_stop == path_stop::no_record))
        missed.push_back(uint32(i));
    if (missed.empty()) return;
    // Each path's steps as the lookup reads them, a device path prepared
    // as it prepares one.
    std::vector<std::wstring> prepared;
    prepared.reserve(missed.size());
    std::vector<std::wstring_view> steps;
    for (const uint32 i : missed) {
      std::wstring_view text = requests[i].m_path;
      if (text.size() >= 4 && text[0] == L'\\' && text[1] == L'\\') {
        prepared.emplace_back(text);
        prepare_path(prepared.back());
        text = prepared.back();
      }
      const volume_path_text path(text);
      size_t begin = 0, end = 0;
      for (size_t from = path.first(); path.step_at(from, begin, end); from = end) {
        const std::wstring_view step = text.substr(begin, end - begin);
        if (step == L"." || step == L"..") continue;
        steps.push_back(step);
        if (step.find(L':') != std::wstring_view::npos) steps.push_back(split_step(step).m_name);
      }
    }
    // No name to look for: the records name nothing more.
    if (steps.empty()) return;
    record_children records(m_ctx, record_children::records::all);
    if (!records.build(steps)) return;
    std::vector<path_request> again;
    again.reserve(missed.size());
    for (const uint32 i : missed) again.push_back(requests[i]);
    std::vector<path_entry> more;
    look_up_paths(records, again, &m_ctx, &more);
    for (size_t j = 0; j < missed.size(); ++j) {
      path_request& was = requests[missed[j]];
      if (again[j].m_found) {
        // The slot the index named is still said, as the walk says it.
        if (was.m_stop == path_stop::no_record) m_ctx.note_empty_slot(was.m_no_record);
        was = again[j];
      } else if (was.m_stop == path_stop::none && again[j].m_stop != path_stop::none) {
        was = again[j];
      }
    }
    if (more.empty()) return;
    for (path_entry& e : more) e.m_request = missed[e.m_request];
    others.insert(others.end(), more.begin(), more.end());
    std::sort(others.begin(), others.end(), [](const path_entry& a, const path_entry& b) {
      return a.m_request != b.m_request ? a.m_request < b.m_request : a.m_entry < b.m_entry;
    });
  }

  mft_entries_ctx& m_ctx;
  std::unique_ptr<volume_children> m_volume;
  std::unique_ptr<record_children> m_records;
  std::unique_ptr<live_and_deleted_children> m_both;
  children_source* m_source = nullptr;
  bool m_tried = false;
};

// The bytes of a script read a piece at a time.
const size_t SCRIPT_PIECE_SIZE = 64 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// A blank named as a reason says it.
const char* blank_name(char c) {
  switch (c) {
    case '\t':
      return "a tab";
    case '\v':
      return "a vertical tab";
    case '\f':
      return "a form feed";
    default:
      return "a blank";
  }
}

// The words of a script's line, appended to words: runs of characters
// between blanks; a word that opens with a double quote runs to the next
// double quote that a blank or the line's end follows, and is the bytes
// between the two quotes as they stand (runs of blanks, tabs and list
// separators kept, as a shell keeps a quoted argument). False when a quote
// that opens a word is never closed: the word is then the rest of the line.
// A long last word that the line's end closes (a list given on one line)
// takes the line's room rather than a copy of it; line is then left empty.
bool split_script_line(std::string& line, std::vector<std::string>& words) {
  size_t i = 0;
  const size_t end = line.size();
  while (i < end) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    const bool quoted = line[i] == '"';
    size_t stop = quoted ? i + 1 : i;
    if (quoted)
      while (stop < end && !(line[stop] == '"' && (stop + 1 == end || is_blank(line[stop + 1])))) ++stop;
    else
      while (stop < end && !is_blank(line[stop])) ++stop;
    const size_t begin = quoted ? i + 1 : i;
    const bool last = quoted ? stop + 1 >= end : stop == end;
    if (last && stop - begin >= SCRIPT_PIECE_SIZE) {
      line.erase(stop);
      line.erase(0, begin);
      words.emplace_back(std::move(line));
      line.clear();
    } else {
      words.emplace_back(line, begin, stop - begin);
    }
    if (quoted && stop == end) return false;
    i = stop + 1;
  }
  return true;
}

// The words of a script's lines as its pieces come in: a line is held only
// until its end comes, then split into words.
class script_line_reader {
 public:
  explicit script_line_reader(std::vector<script_word>& words) : m_words(words) {}

  // The next n bytes; false, with why and the line, at a fault.
  bool take(const char* p, size_t n, std::string& why, uint32& line) {
    size_t i = 0;
    while (i < n) {
      const char c = p[i];
      if (c == '\0') {
        why = "not text";
        return false;
      }
      if (c == '\n' && m_after_cr) {
        m_after_cr = false;
        ++i;
        continue;
      }
      m_after_cr = c == '\r';
      if (c == '\r' || c == '\n') {
        if (!end_line(why, line)) return false;
        ++i;
        continue;
      }
      size_t run = i + 1;
      while (run < n && p[run] != '\r' && p[run] != '\n' && p[run] != '\0') ++run;
      m_line.append(p + i, run - i);
      i = run;
    }
    return true;
  }

  // Room for a line of up to bytes.
  void expect(size_t bytes) { m_line.reserve(bytes); }
  // The last line, when nothing ends it.
  bool finish(std::string& why, uint32& line) { return m_line.empty() || end_line(why, line); }

 private:
  bool end_line(std::string& why, uint32& line) {
    ++m_number;
    // A byte-order mark says the text is UTF-8, which it is read as anyway.
    if (m_number == 1 && m_line.compare(0, 3, "\xEF\xBB\xBF") == 0) m_line.erase(0, 3);
    trim_whitespace(m_line);
    if (!m_line.empty() && m_line.compare(0, 2, "//") != 0) {
      m_line_words.clear();
      if (!split_script_line(m_line, m_line_words)) {
        why = "the double quote that opens a word is never closed";
        line = m_number;
        // Kept as split, for what the script names (see
        // read_option_script).
        for (std::string& w : m_line_words) m_words.push_back(script_word{std::move(w), m_number});
        return false;
      }
      if (m_words.size() + m_line_words.size() > SCRIPT_WORDS_MAXIMUM) {
        why = "more than " + std::to_string(SCRIPT_WORDS_MAXIMUM) + " words";
        return false;
      }
      for (std::string& w : m_line_words) m_words.push_back(script_word{std::move(w), m_number});
    }
    m_line.clear();
    return true;
  }

  std::vector<script_word>& m_words;
  std::vector<std::string> m_line_words;
  std::string m_line;
  uint32 m_number = 0;  // lines ended so far
  bool m_after_cr = false;
};

}  // namespace

bool entry_has_stream(mft_entries_ctx& ctx, ulong64 entry, const std::wstring& name) {
  mft_entry_info info;
  if (!info.parse(ctx, entry, false)) return false;
  for (const auto& s : info.m_streams)
    if (ctx.m_name_fold.same(s.second.name, name)) return true;
  return false;
}

bool is_signature_word(const std::wstring& word) {
  for (const signature_word& s : SIGNATURE_WORDS)
    if (word == s.word) return true;
  return false;
}

bool read_option_script(const std::wstring& path, std::vector<script_word>& words, std::string& why, uint32& line) {
  words.clear();
  line = 0;
  // Opened as it is, whatever it is: a pipe waits for its writer, as any
  // reader of one does. A run that holds its inputs opens it once and
  // reads the file held.
  const std::string bytes = path_bytes_from_wide(path);
  input_files* inputs = input_files::current();
  int fd = -1, error = 0;
  if (inputs) {
    if (inputs->hold_stream(bytes, fd, error)) fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0 && !error) error = errno;
  } else {
    fd = open_to_read(bytes, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    error = errno;
  }
  if (fd == -1) {
    why = error == ENOENT ? "no such file" : std::strerror(error);
    return false;
  }
  // Read whole and in order, so a stream too; a folder is no script.
  input_shape shape;
  int unknown = 0;
  const bool known = input_shape_of(bytes, fd, shape, unknown);
  if (known && shape.is_folder()) {
    ::close(fd);
    why = FOLDER_REFUSAL;
    return false;
  }
  // A file or a device is read from its start (a second reader of the file
  // held sees all of it); a stream is read once.
  const bool from_start = known && shape.is_random();
  script_line_reader reader(words);
  // A file's line may be the whole of it (a list on one line): its room is
  // made once, not grown piece by piece; so is the list of its words (at
  // most one for every two bytes), which is written only as far as it fills.
  if (from_start && shape.size > 0) {
    const size_t size = size_t(std::min<ulong64>(shape.size, SCRIPT_TEXT_MAXIMUM));
    reader.expect(size);
    words.reserve(std::min<size_t>(size / 2 + 1, SCRIPT_WORDS_MAXIMUM + 1));
  }
  std::vector<char> piece(SCRIPT_PIECE_SIZE);
  ulong64 total = 0;
  bool ok = true;
  for (;;) {
    const ssize_t got =
        from_start ? ::pread(fd, piece.data(), piece.size(), off_t(total)) : ::read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = std::strerror(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    total += ulong64(got);
    if (total > SCRIPT_TEXT_MAXIMUM) {
      why = script_size_fault();
      ok = false;
      break;
    }
    if (!reader.take(piece.data(), size_t(got), why, line)) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (ok && total == 0) {
    why = "empty";
    ok = false;
  }
  if (ok) ok = reader.finish(why, line);
  if (ok && words.empty()) {
    why = "holds no options";
    ok = false;
  }
  return ok;
}

bool option_script_words(const std::string& text, std::vector<script_word>& words, std::string& why) {
  words.clear();
  if (text.size() > SCRIPT_TEXT_MAXIMUM) {
    why = script_size_fault();
    return false;
  }
  script_line_reader reader(words);
  uint32 line = 0;
  if (reader.take(text.data(), text.size(), why, line) && reader.finish(why, line)) return true;
  if (line) why = "line " + std::to_string(line) + ": " + why;
  words.clear();
  return false;
}

std::string script_word_fault(const std::string& text, bool quoted) {
  if (!quoted && text.empty()) return "nothing";
  if (!quoted && text[0] == '"') return "a double quote at its start";
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') return "a line break";
    if (c == '\0') return "a zero byte";
    if (!quoted && is_blank(c)) return blank_name(c);
    // What split_script_line takes for the quote that closes the word.
    if (quoted && c == '"' && i + 1 < text.size() && is_blank(text[i + 1]))
      return std::string("a double quote before ") + blank_name(text[i + 1]);
  }
  return std::string();
}

bool mft_entries_ctx::update_deleted_or_inode_filter() {
  m_has_filters = m_filter_deleted || !m_filter_inodes.empty();
  return m_has_filters;
}

// ---- output and source options ---------------------------------------------------

int mft_entries_ctx::parse_source_options(const std::wstring&, std::vector<std::wstring>& list) {
  if (take_flag("-hide_dos_fntimes", list)) m_hide_dos_fn_times = true;
  m_separator_text = utf8_to_wide(m_separator);
  if (take_flag("-default_output", list)) {
    m_separator_text = L"|";
    m_sep_char = '|';
    m_sep_replacement = ';';
    m_out_default = true;
    m_out_path_only = m_out_csv_per_path = m_out_hashfile = false;
    m_csvl2t = m_bodyfile = false;
  }
  if (take_flag("-filepath_only", list)) {
    m_separator_text = L"|";
    m_sep_char = 0;
    m_sep_replacement = 0;
    m_out_path_only = true;
    m_out_csv_per_path = m_out_default = m_out_hashfile = false;
    m_csvl2t = m_bodyfile = false;
  }
  if (m_csv) m_out_hashfile = m_out_csv_per_path = m_out_path_only = m_out_default = false;
  if (m_csvl2t || m_bodyfile) {
    m_out_hashfile = m_out_csv_per_path = m_out_path_only = m_out_default = false;
    m_no_whitespace = true;
    m_pad_fields = false;
  }
  if (take_flag("-csvperpath", list)) {
    m_separator_text = L"|";
    m_sep_char = '|';
    m_sep_replacement = ';';
    m_out_csv_per_path = true;
    m_out_path_only = m_out_default = m_out_hashfile = false;
    m_csvl2t = m_bodyfile = false;
  }
  if (take_flag("-verbose", list)) m_verbose = true;
  // The rows' file as given: the kernel alone resolves it.
  if (m_out_file_set && !m_out_file.empty()) m_out_path = wide_from_path_bytes(m_out_file);
  // The common parser has looked at it already; it is the engine's word.
  if (take_flag("-append", list)) m_append_output = true;
  ulong64 n = 0;
  int r = take_number("-mftstart", list, n);
  if (r < 0) return -1;
  if (r == 0) {
    m_mft_start = n;
    m_mft_range = 1;
  }
  r = take_number("-mftrange", list, n);
  if (r < 0) return -1;
  if (r == 0) m_mft_range = n;
  std::wstring value;
  if (take_option_value_w("-partition", value, list)) {
    m_partition = value;
    const bool device = value.compare(0, 2, L"\\\\") == 0;
    m_source_kind = device ? WALK_SOURCE_DEVICE : WALK_SOURCE_DRIVE_LETTER;
    if (!m_defer_source_check && check_partition_source() != 0) return -1;
  } else if (take_option_value_w("-mftfile", value, list)) {
    m_source_kind = WALK_SOURCE_MFT_FILE;
    m_mft_file = value;
  }
  return 0;
}

// The mounted volume of "-partition", when one is named: 0 when it holds a
// valid NTFS volume, else -1 with the message written.
int mft_entries_ctx::check_partition_source() {
  if (m_partition.empty()) return 0;
  CNtfs* volume = nullptr;
  std::string why;
  const bool valid = open_mounted_volume(m_partition, m_mounts, volume, why);
  delete volume;
  if (!why.empty()) return refuse_input(std::string("-partition ") + why);
  if (!valid) {
    print_error("prob validating volume " + utf8(m_partition) + " as a NTFS partition, aborting...\n");
    return -1;
  }
  return 0;
}

// ---- the engine's options ----------------------------------------------------------

int mft_entries_ctx::parse_options(std::wstring& option_text, std::vector<std::wstring>& list) {
  if (parse_source_options(option_text, list) == -1) return -1;
  std::wstring value;
  ulong64 n = 0;
  int r;

  if (take_flag("-raw", list)) m_copy_raw = true;
  if (take_flag("-skip_sparse_clusters", list)) m_skip_sparse = true;
  if (take_flag("-regen_mft", list)) m_regen_mft = true;
  // A mode picks the records walked; the selection words combine the same
  // way in every mode (every kind of them only under -filter_AND_logic).
  if (take_flag("-filter_deleted_files", list)) m_filter_deleted = true;
  if (take_flag("-use_orig_ext", list)) m_use_orig_ext = true;

  if (take_option_value_w("-action_copy_files", value, list)) {
    bool choose_per_path = true;
    if (m_csv || m_bodyfile || m_csvl2t) {
      m_csv = m_bodyfile = m_csvl2t = false;
    } else if (m_out_csv_per_path) {
      if (m_out_path_only) return -1;
      choose_per_path = false;
    }
    if (choose_per_path) {
      // The per-path CSV is the table whose rows name each copy: the hash
      // file and the path-only lines have no room for them.
      m_out_csv_per_path = true;
      m_out_hashfile = m_out_path_only = false;
      m_separator_text = L",";
      m_sep_char = ',';
      m_sep_replacement = ' ';
    }
    m_copy_folder = value;
    m_copy_files = m_copy_enabled = true;
    if (take_flag("-all", list))
      m_copy_all_streams = true;
    else if (take_flag("-named_data", list))
      m_copy_named_data = true;
    else {
      m_copy_normal_data = true;
      take_flag("-normal_data", list);
    }
  }

  word_value read;
  if ((r = take_value("-filter_start_time", list, read)) < 0) return -1;
  if (r == 0) {
    m_filter_start_time = read.first;
    m_time_window_start = true;
    m_filter_stop_time = ~0ull;
    m_time_window = true;
  }
  if ((r = take_value("-filter_stop_time", list, read)) < 0) return -1;
  if (r == 0) {
    m_filter_stop_time = read.last;
    m_time_window = true;
  }
  // A run may give the word tens of thousands of times: its values are taken
  // from the list at once, and kept as given (compile_name_targets compiles
  // them).
  std::vector<std::wstring> patterns;
  take_option_all_values_w("-filter_wildcard", patterns, list);
  for (const std::wstring& pattern : patterns)
    if (read_value("-filter_wildcard", pattern, read) < 0) return -1;
  if (m_filter_wildcards.empty()) {
    m_filter_wildcards.swap(patterns);
  } else {
    m_filter_wildcards.reserve(m_filter_wildcards.size() + patterns.size());
    for (std::wstring& pattern : patterns) m_filter_wildcards.push_back(std::move(pattern));
  }
  if ((r = take_list_value("-filter_ext", list, read, m_handed_values)) < 0) return -1;
  if (r == 0) m_name_targets.set_extensions(std::move(read.items), std::move(read.given));
  // Names are kept as given, in the order given; a text given twice, or in
  // another case, or as a full name and as a part of names, takes what its
  // first place in that order takes (the parts of names come first).
  target_names names;
  if ((r = take_list_value("-filter_fullname", list, read, m_handed_values)) < 0) return -1;
  if (r == 0) names.full = std::move(read.items);
  if ((r = take_list_value("-filter_name", list, read, m_handed_values)) < 0) return -1;
  if (r == 0) names.partial = std::move(read.items);
  if (!names.empty()) m_name_targets.set_names(std::move(names));
  // The items read are done with: their room goes before the lists are
  // compiled.
  read = word_value();
  r = take_number("-offset", list, n);
  if (r < 0) return -1;
  if (r == 0) m_source_offset = m_volume_offset = n;
  if (take_flag("-action_include_zoneinfo", list)) m_include_zone_info = true;
  if (take_flag("-action_include_ownersid", list)) m_include_owner_sid = true;
  if (take_flag("-action_include_header", list)) {
    m_header_length = std::max(m_header_length, 32u);
    m_header_column_length = 32;
    m_read_header = true;
    m_heads_for_filters = false;
    m_entry_rows_only = false;
    m_include_cluster_info = false;
  }
  if (take_flag("-action_find_strings_in_hdr", list)) {
    m_header_length = std::max(m_header_length, 256u);
    m_header_column_length = 256;
    m_read_header = true;
    m_heads_for_filters = false;
    m_find_strings_in_header = true;
    m_entry_rows_only = false;
    m_include_cluster_info = false;
  }
  if (take_flag("-action_include_clusterinfo", list)) {
    m_entry_rows_only = false;
    m_include_cluster_info = true;
  }
  if (take_flag("-hexdump", list)) m_hexdump = true;
  // A second "-filter_file" list replaces the first.
  for (int i = 0; i < 2; ++i) {
    if ((r = take_list_value("-filter_file", list, read, m_handed_values)) < 0) return -1;
    if (r == 0) m_filter_file = std::move(read.items);
  }
  if ((r = take_list_value("-filter_dir_recurse", list, read, m_handed_values)) < 0) return -1;
  if (r == 0) m_filter_dir_recurse = read.items.texts();
  if ((r = take_list_value("-filter_dir", list, read, m_handed_values)) < 0) return -1;
  if (r == 0) m_filter_dir = read.items.texts();
  if ((r = take_list_value("-filter_dir_inode", list, read, m_handed_values)) < 0) return -1;
  if (r == 0)
    for (const record_item& item : read.records)
      insert_inode_target(m_filter_dir_inodes, item.number, item.stream, TARGET_DIRECTORY_INODE);
  if ((r = take_list_value("-filter_inode", list, read, m_handed_values)) < 0) return -1;
  if (r == 0)
    for (const record_item& item : read.records) m_filter_inodes.add(item.number, item.stream, true);
  m_filter_inodes.finish();
  std::vector<handed_value>().swap(m_handed_values);
  if (take_flag("-filerecord_offset", list)) m_filerecord_offset = true;

  if ((r = take_value("-filter_pattern", list, read, &value)) < 0) return -1;
  if (r == 0) {
    m_pattern = read.bytes;
    m_signature_filter = true;
    r = take_number("-scanstart", list, n);
    if (r < 0) return -1;
    if (r == 0) m_scan_start = n;
    r = take_number("-scansize", list, n);
    if (r < 0) return -1;
    if (r == 0) {
      option_text += L"-scansize \"" + utf8_to_wide(std::to_string(n)) + L"\" ";
      m_scan_size = n;
    }
    filter_entry pattern(match_signature, FILTER_ID_PATTERN);
    pattern.m_pattern = m_pattern;
    pattern.m_sample_offset = m_scan_start;
    pattern.m_sample_length = uint32(m_scan_size > 0xFFFFFFFFull ? 0xFFFFFFFFull : m_scan_size);
    pattern.m_match_label = value;
    m_filter_entries.push_back(pattern);
  }

  if (take_flag("-filter_unalloc_clusters", list)) m_filter_unalloc_clusters = true;
  if (take_flag("-filter_all_clusters", list)) m_filter_all_clusters = true;
  if (take_flag("-filter_deleted_files_all", list)) m_filter_deleted_all = true;
  if (take_flag("-filter_AND_logic", list)) m_and_logic = true;

  if ((r = take_value("-filter_sig", list, read)) < 0) return -1;
  if (r == 0) {
    m_signature_filter = true;
    for (std::wstring_view w : read.items) {
      const signature_word* found = nullptr;
      for (const signature_word& s : SIGNATURE_WORDS)
        if (w == s.word) {
          found = &s;
          break;
        }
      if (!found) return -1;  // the reader takes only these words
      if (m_header_length < found->header) {
        if (!m_read_header) m_heads_for_filters = true;
        m_read_header = true;
        m_header_offset = 0;
        m_header_length = found->header;
      }
      m_signature_id = uint32(found->id);
      m_filter_entries.push_back(filter_entry(match_signature, found->id));
      m_filter_entries.back().m_match_label = w;
    }
  }

  if ((r = take_value("-find_objid", list, read)) < 0) return -1;
  if (r == 0 && read.bytes.size() >= sizeof m_objid) {
    m_find_objid = true;
    std::copy(read.bytes.begin(), read.bytes.begin() + sizeof m_objid, m_objid);
  }
  if ((r = take_number("-filter_max_size", list, n)) < 0) return -1;
  if (r == 0) m_filter_max_size = n;
  if ((r = take_number("-filter_min_size", list, n)) < 0) return -1;
  if (r == 0) m_filter_min_size = n;
  if ((r = take_number("-filter_min_ads_size", list, n)) < 0) return -1;
  if (r == 0) m_filter_min_ads_size = n;
  r = take_number("-find_mft", list, n);
  if (r < 0) return -1;
  if (r == 0) {
    m_find_mft = true;
    m_mft_start = n;
    m_mft_range = 1;
    m_read_header = true;
    m_heads_for_filters = false;
    m_header_length = m_header_column_length = 2048;
  }
  // The header cell of every row, as -action_include_header gives it,
  // whether a signature word reads a longer head or none is given.
  if (take_option_value_w("-action_include_header_ex", value, list)) {
    m_header_length = std::max(m_header_length, 32u);
    if (!m_header_column_length) m_header_column_length = 32;
    m_read_header = true;
    m_heads_for_filters = false;
  }
  if (take_flag("-jp", list)) m_opt_jp = true;
  if (take_flag("-lnk", list)) m_opt_lnk = true;

  for (filter_entry& e : m_filter_entries) e.load();
  // The name targets are compiled when the source is opened, under its
  // folding.
  return choose_input_source(list);
}

int mft_entries_ctx::choose_input_source(std::vector<std::wstring>& list) {
  const int taken = take_input_source(list);
  if (taken != 0 || m_defer_source_check) return taken;
  return check_input_source();
}

int mft_entries_ctx::take_input_source(std::vector<std::wstring>& list) {
  std::wstring value;
  m_input_source = INPUT_SOURCE_NONE;
  m_ignore_image_size = take_flag("-ignore_image_size", list);
  if (take_option_value_w("-image", value, list)) {
    // As given, every byte: the kernel alone resolves it.
    m_image_path = value;
    m_input_source = INPUT_SOURCE_IMAGE;
    return 0;
  }
  if (take_option_value_w("-mounted_vmdk", value, list)) {
    m_mounted_vmdk = value;
    if (value.compare(0, 2, L"\\\\") == 0)
      return refuse_input(input_refusal("-mounted_vmdk", path_bytes_from_wide(value),
                                        "a Windows device path: give the block device or file the virtual disk is "
                                        "attached as (such as /dev/nbd0)"));
    m_input_source = INPUT_SOURCE_MOUNTED_VMDK;
    return 0;
  }
  ulong64 n = 0;
  const int r = take_number("-drivenum", list, n);
  if (r < 0) return -1;
  if (r == 0) {
    m_drive_number = int32(n);
    m_input_source = INPUT_SOURCE_DRIVE;
    return 0;
  }
  if (!m_vmdk_files.empty() || has_option_w("-vmdk", list, 1)) {
    // The chain's words are taken for the check: they are not left over for
    // the caller.
    m_vmdk_words.clear();
    while (take_option_value_w("-vmdk", value, list)) {
      m_vmdk_words.push_back(L"-vmdk");
      m_vmdk_words.push_back(value);
    }
    m_input_source = INPUT_SOURCE_VMDK;
    return 0;
  }
  if (take_option_value_w("-indxfile", value, list)) {
    m_indx_file = utf8(value);
    m_input_source = INPUT_SOURCE_INDX_FILE;
  }
  return 0;
}

int mft_entries_ctx::check_input_source() {
  m_input_refusal.clear();
  if (m_defer_source_check && check_partition_source() != 0) return -1;
  std::ostringstream messages;
  bool found = false;
  ulong64 offset = m_source_offset;
  switch (m_input_source) {
    case INPUT_SOURCE_IMAGE: {
      std::string refused;
      const bool ok = select_ntfs_volume_in_image(messages, m_image_path, offset, found, m_ignore_image_size, &refused);
      if (!refused.empty()) return refuse_input(input_refusal("-image", path_bytes_from_wide(m_image_path), refused));
      suggest_ignore_image_size(messages, ok, found, m_source_offset, offset, m_ignore_image_size);
      if (m_source_offset != 0) {
        if (!ok) {
          print_error(messages.str() + "\n");
          return -1;
        }
        return 0;
      }
      // A lone volume the image's end cuts is refused as a cut volume at
      // any offset is.
      if (!ok) {
        print_error(messages.str() + "\n");
        return -1;
      }
      if (offset == 0) {
        m_volume_image_path = m_image_path;
        m_image_path.clear();
      }
      return 0;
    }
    case INPUT_SOURCE_MOUNTED_VMDK: {
      std::string refused;
      const bool ok =
          select_ntfs_volume_in_image_sectors(messages, m_mounted_vmdk, offset, found, m_ignore_image_size, &refused);
      if (!refused.empty())
        return refuse_input(input_refusal("-mounted_vmdk", path_bytes_from_wide(m_mounted_vmdk), refused));
      suggest_ignore_image_size(messages, ok, found, m_source_offset, offset, m_ignore_image_size);
      return volume_check_result(ok, messages);
    }
    case INPUT_SOURCE_DRIVE: {
      const bool ok = select_ntfs_volume_on_drive(messages, uint32(m_drive_number), offset, found, m_ignore_image_size);
      suggest_ignore_image_size(messages, ok, found, m_source_offset, offset, m_ignore_image_size);
      return volume_check_result(ok, messages);
    }
    case INPUT_SOURCE_VMDK: {
      // Each file given is a source read at random: one that is not (or does
      // not open) is refused as any input is, before its chain is read.
      std::string refused;
      const image_list_check list_check = [&refused](const std::vector<std::wstring>& files, std::ostream& log,
                                                     std::vector<std::wstring>& suggested) {
        for (const std::wstring& file : files) {
          const RAW_DISK_IO reader(file, RAW_DISK_IO::kind_path);
          if (reader.m_opened) continue;
          refused = input_refusal("-vmdk", path_bytes_from_wide(file), reader.open_refusal_text());
          return false;
        }
        return vmdk_resolve_chain_list(files, log, suggested);
      };
      bool checked = false, accepted = false;
      const image_offset_check offset_check = [&](std::ostream& out, const std::vector<std::wstring>& files,
                                                  ulong64& at, bool& reported, bool ignore) {
        checked = true;
        const ulong64 asked = at;
        accepted = select_ntfs_volume_in_snapshots(out, files, at, reported, ignore);
        suggest_ignore_image_size(out, accepted, reported, asked, at, ignore);
        return accepted;
      };
      std::vector<std::wstring> words = m_vmdk_words;
      if (m_ignore_image_size) words.push_back(L"-ignore_image_size");
      const bool parsed = !words.empty() && parse_vmdk_options(words, list_check, offset_check, true);
      if (!refused.empty()) return refuse_input(refused);
      // As for an image: an offset that was given is checked, never
      // replaced by the one the check proposes, a disk whose volume is
      // not at its start needs the offset given, and a volume the disk's end
      // cuts needs -ignore_image_size (the refusal has been written, with
      // the proposal).
      if (checked && !accepted) {
        m_volume_offset = m_source_offset;
        return -1;
      }
      if (parsed || m_vmdk_words.empty()) m_source_offset = m_volume_offset;
      return 0;
    }
    case INPUT_SOURCE_INDX_FILE:
      return 0;
    default:
      break;
  }
  if (!m_partition.empty()) return 0;
  if (m_mft_file.empty()) {
    print_error("error: need to specify at least an input source [-mftfile, -image, -drivenum, -partition, -vmdk]\n");
    return -3;
  }
  // An exported $MFT is a file (or a device holding one), read at random:
  // a folder and a stream are refused before the walk (and again on what
  // the walk opens).
  std::string refusal;
  if (!mft_file_readable(-1, refusal)) return refuse_input(refusal);
  return 0;
}

int mft_entries_ctx::refuse_input(const std::string& refusal) {
  m_input_refusal = refusal;
  if (!m_defer_source_check) print_error(refusal + "\n");
  return -1;
}

// ---- opening the source ----------------------------------------------------------

bool mft_entries_ctx::mft_file_readable(int fd, std::string& refusal, ulong64* size) const {
  refusal.clear();
  const std::string path = path_bytes_from_wide(m_mft_file);
  input_shape shape;
  int error = 0;
  if (!input_shape_of(path, fd, shape, error)) {
    // Without a descriptor, the open that follows says why.
    if (fd >= 0) refusal = input_refusal("-mftfile", path, std::strerror(error ? error : EIO));
    return fd < 0;
  }
  if (shape.is_random()) {
    if (size) *size = shape.size;
    return true;
  }
  refusal = input_refusal("-mftfile", path, shape.is_folder() ? MFT_FILE_FOLDER : stream_refusal(shape));
  return false;
}

bool mft_entries_ctx::open_source() {
  if (m_source_attached) return true;
  m_walk_refusal.clear();
  m_input_refusal.clear();
  if (!m_mft_file.empty()) {
    ulong64 size = 0;
    if (!m_mft_fileio) {
      m_mft_fileio = new uni::fileio();
      const bool opened = m_mft_fileio->open(m_mft_file, false) && m_mft_fileio->is_open();
      const int error = errno;
      // What was opened decides, whatever the name has become since (a
      // stream, which the open refuses, is named).
      if (!mft_file_readable(opened ? m_mft_fileio->fd() : -1, m_walk_refusal, &size) || !opened) {
        if (m_walk_refusal.empty())
          m_walk_refusal =
              input_refusal("-mftfile", path_bytes_from_wide(m_mft_file), std::strerror(error ? error : EIO));
        delete m_mft_fileio;
        m_mft_fileio = nullptr;
        m_input_refusal = m_walk_refusal;
        return false;
      }
    } else if (!mft_file_readable(m_mft_fileio->fd(), m_walk_refusal, &size)) {
      m_input_refusal = m_walk_refusal;
      return false;
    }
    m_source_text = m_mft_file;
    m_source_attached = true;
    const ulong64 record = ulong64(m_record_size ? m_record_size : 1024);
    m_record_count = size / record;
  } else if (m_ntfs && m_ntfs->validate(m_mft_position)) {
    m_source_attached = true;
    m_record_count = m_ntfs->get_record_count();
    m_record_size = m_ntfs->get_mft_record_size();
  } else {
    CNtfs* volume = nullptr;
    bool tried = true, opened = false;
    if (!m_vmdk_files.empty()) {
      opened = open_ntfs_on_disk_images(m_vmdk_files, long64(m_volume_offset), volume, &m_walk_refusal);
      std::wstring text = L"vmdk file";
      if (m_vmdk_files.size() > 1) text += L"s";
      text += L": ";
      for (size_t i = 0; i < m_vmdk_files.size(); ++i) text += (i ? L"; '" : L"'") + m_vmdk_files[i] + L"'";
      m_source_text = text;
    } else if (m_drive_number == -1 && !m_volume_image_path.empty()) {
      opened = open_ntfs_from_source(m_volume_image_path, m_source_offset, volume, &m_walk_refusal);
      m_source_text = wide_from_path_bytes(kernel_path_name(path_bytes_from_wide(m_volume_image_path)));
    } else if (m_drive_number == -1 && !m_image_path.empty()) {
      opened = open_ntfs_from_source(m_image_path, m_source_offset, volume, &m_walk_refusal);
      m_source_text = wide_from_path_bytes(kernel_path_name(path_bytes_from_wide(m_image_path)));
    } else if (m_drive_number == -1 && !m_partition.empty()) {
      std::string why;
      opened = open_mounted_volume(m_partition, m_mounts, volume, why, &m_walk_refusal);
      if (!opened && !why.empty()) m_walk_refusal = why;
      m_source_text = L"partition: " + m_partition;
    } else if (m_drive_number == -1 && !m_mounted_vmdk.empty()) {
      // Attached here as a block device or a file of the whole disk.
      opened = open_ntfs_from_source(m_mounted_vmdk, m_source_offset, volume, &m_walk_refusal);
      m_source_text = m_mounted_vmdk;
    } else if (m_drive_number != -1) {
      opened = open_ntfs_on_drive(uint32(m_drive_number), m_source_offset, volume, &m_walk_refusal);
      m_source_text = L"physical drive: " + utf8_to_wide(std::to_string(m_drive_number));
    } else {
      tried = false;
      m_walk_refusal = "no source to open";
    }
    if (tried) {
      if (!opened || !volume) return false;
      if (m_ntfs && m_owns_ntfs) delete m_ntfs;
      m_ntfs = volume;
      m_record_size = m_ntfs->get_mft_record_size();
      if (m_ntfs->validate(m_mft_position)) {
        m_source_attached = true;
        m_record_count = m_ntfs->get_record_count();
      }
    }
  }
  if (m_ntfs && m_ntfs->is_valid()) {
    if (m_regen_mft && m_ntfs->load_mft_copy(m_ntfs->m_volume_offset, m_running) && m_ntfs->use_memory_mft())
      m_record_count = m_ntfs->get_record_count();
    read_name_fold();
    resolve_path_filters();
  } else if (m_source_attached && m_mft_fileio) {
    resolve_path_filters();
  }
  // Under the built-in folding when the volume gave none.
  if (!m_name_targets.built()) compile_name_targets();
  return m_source_attached;
}

void mft_entries_ctx::read_name_fold() {
  if (m_name_fold_volume == m_ntfs) return;
  m_name_fold_volume = m_ntfs;
  m_name_fold.use_builtin();
  const bool streams = m_filter_inodes.any_streams();
  if (!m_name_targets.has_names() && !m_name_targets.has_extensions() && m_filter_wildcards.empty() &&
      m_filter_file.empty() && m_filter_dir.empty() && m_filter_dir_recurse.empty() && !streams)
    return;
  m_name_fold = m_ntfs->name_fold();
  if (!m_ntfs->m_name_fold_why.empty())
    debug_printf(this, "err: $UpCase: %s; names are compared by the built-in case folding\n",
                 m_ntfs->m_name_fold_why.c_str());
  compile_name_targets();
}

void mft_entries_ctx::compile_name_targets() { m_name_targets.build(m_filter_wildcards, m_name_fold); }

namespace {

// Each entry the found query i names, ascending: its lowest, then those
// others (look_up_paths) holds for it.
template <class Take>
void each_named_entry(const std::vector<path_request>& queries, const std::vector<path_entry>& others, size_t i,
                      Take take) {
  if (!queries[i].m_found) return;
  take(queries[i].m_entry);
  auto it = std::lower_bound(others.begin(), others.end(), uint32(i),
                             [](const path_entry& e, uint32 request) { return e.m_request < request; });
  for (; it != others.end() && it->m_request == i; ++it) take(it->m_entry);
}

// Why a path names nothing: what stopped its walks on the way, else
// otherwise. An entry an index names whose slot holds no record is said by
// its number.
std::wstring unresolved_why(const path_request& q, const wchar_t* otherwise) {
  if (q.m_stop == path_stop::no_record) return utf8_to_wide(empty_slot_text(q.m_no_record));
  const char* stop = path_stop_text(q.m_stop);
  return stop ? utf8_to_wide(stop) : std::wstring(otherwise);
}

// The line of a file item that resolves to nothing.
std::wstring unresolved_file_line(std::wstring_view item, const std::wstring& why) {
  std::wstring line;
  line.reserve(item.size() + 40);
  line += L"-filter_file \"";
  line += item;
  line += L"\": ";
  line += why;
  return line;
}

}  // namespace

void mft_entries_ctx::resolve_path_filters() {
  if (m_path_filters_resolved) return;
  m_path_filters_resolved = true;
  m_unresolved_targets.clear();
  path_lookup lookup(*this);
  std::vector<std::wstring> folders = m_filter_dir;
  // A recursing folder takes every level below it unless it names a depth.
  for (const std::wstring& item : m_filter_dir_recurse)
    folders.push_back(item.find(L'*') == std::wstring::npos ? item + L"\\*?" : item);
  // Each item looked up, folders and files together; the folders not found
  // are looked for among the paths the walk prints, all in one pass. A file
  // item's path is looked up where its text lies. A path names every entry
  // its steps name (case twins, deleted namesakes in deleted mode).
  struct folder_item {
    std::wstring path;
    uint32 depth = 0;
    std::wstring resolved;
  };
  std::vector<folder_item> items(folders.size());
  std::vector<path_request> queries(folders.size() + m_filter_file.size());
  std::vector<path_entry> others;
  // Links on the way are followed; a folder item's last step too, as it
  // names the folder a link leads to, while a file item's last step names
  // the entry itself (the link, when it is one).
  for (size_t i = 0; i < folders.size(); ++i) {
    split_depth(folders[i], items[i].path, items[i].depth);
    queries[i].m_path = items[i].path;
    queries[i].m_follow_links = queries[i].m_follow_last = true;
    queries[i].m_resolved = &items[i].resolved;
  }
  for (size_t i = 0; i < m_filter_file.size(); ++i) {
    queries[folders.size() + i].m_path = m_filter_file[i];
    queries[folders.size() + i].m_follow_links = true;
    queries[folders.size() + i].m_check_stream = false;
  }
  lookup.find(queries, others);
  // The folders each folder item names.
  std::vector<std::vector<ulong64>> folder_entries(folders.size());
  for (size_t i = 0; i < folders.size(); ++i)
    each_named_entry(queries, others, i, [&](ulong64 entry) {
      if (lookup.is_folder(entry)) folder_entries[i].push_back(entry);
    });
  std::vector<std::vector<std::string>> unlisted(folders.size());
  // (A path whose links on the way cannot be followed names nothing here,
  // even where the walk prints a folder of its text: the link's own.)
  for (size_t i = 0; i < folders.size(); ++i)
    if (!queries[i].m_found && queries[i].m_stop == path_stop::none)
      folded_path_pieces(items[i].path, unlisted[i], m_name_fold);
  const std::vector<bool> printed = lookup.printed_folders(unlisted);
  for (size_t i = 0; i < folders.size(); ++i) {
    const bool recurse = i >= m_filter_dir.size();
    const std::wstring option = recurse ? L"-filter_dir_recurse \"" : L"-filter_dir \"";
    const std::wstring& given = recurse ? m_filter_dir_recurse[i - m_filter_dir.size()] : folders[i];
    const char* const word = recurse ? "-filter_dir_recurse" : "-filter_dir";
    folder_item& f = items[i];
    const path_request& q = queries[i];
    if (q.m_found) {
      if (folder_entries[i].empty()) {
        m_unresolved_targets.push_back(option + given + L"\": not a folder");
        continue;
      }
      if (f.resolved == L"\\") f.resolved = L"[root]";
      for (ulong64 entry : folder_entries[i]) {
        if (f.depth == 0) {
          target_item& dir =
              m_filter_dir_inodes.emplace(entry, target_item::folder_at(entry, f.resolved)).first->second;
          if (!dir.m_word) {
            dir.m_word = word;
            dir.m_item = given;
            dir.m_place = uint32(i);
          }
        } else {
          folder_target target;
          make_folder_target(target, entry, f.depth, *this);
          target.m_word = word;
          target.m_item = given;
          target.m_place = uint32(i);
          m_folder_targets.push_back(target);
        }
      }
    } else if (printed[i]) {
      // Not found by the lookup, but the walk prints a folder there: its
      // entries are taken as the walk's paths place them.
      folder_target target;
      target.m_pieces = unlisted[i];
      target.m_depth = f.depth;
      target.m_word = word;
      target.m_item = given;
      target.m_place = uint32(i);
      m_folder_targets.push_back(target);
      f.resolved = f.path;
    } else {
      if (q.m_stop == path_stop::no_record) m_shortfall.add_empty_slot(q.m_no_record, true);
      m_unresolved_targets.push_back(option + given + L"\": " + unresolved_why(q, L"no such folder"));
      continue;
    }
    if (!recurse) {
      m_filter_dir[i] = f.resolved;
      if (f.depth) m_filter_dir[i] += L"\\*" + utf8_to_wide(std::to_string(f.depth));
    }
  }
  m_filter_inodes.reserve(m_filter_file.size());
  for (size_t i = 0; i < m_filter_file.size(); ++i) {
    const std::wstring_view item = m_filter_file[i];
    const path_request& q = queries[folders.size() + i];
    if (!q.m_found) {
      if (q.m_stop == path_stop::no_record) m_shortfall.add_empty_slot(q.m_no_record, true);
      m_unresolved_targets.push_back(unresolved_file_line(item, unresolved_why(q, L"no such file or folder")));
      continue;
    }
    // The stream the last step names, unless it named its entries whole
    // (the stream's own text only for the few items that name one).
    const step_parts parts = q.m_named_whole ? step_parts() : split_step(volume_path_text(item).last_step());
    const std::wstring wanted(parts.m_stream);
    bool any = false;
    if (!names_data_stream(parts)) {
      m_unresolved_targets.push_back(unresolved_file_line(item, L"no such stream"));
      continue;
    }
    each_named_entry(queries, others, folders.size() + i, [&](ulong64 entry) {
      if (!wanted.empty() && !entry_has_stream(*this, entry, wanted)) return;
      m_filter_inodes.add(entry, wanted, false, uint32(i));
      any = true;
    });
    if (!any) m_unresolved_targets.push_back(unresolved_file_line(item, L"no such stream"));
  }
  m_filter_inodes.finish();
  // Each folder target's record as the source holds it: a name lies in the
  // folder by the one rule, its parent reference's sequence number against
  // the record's (parent_names_folder), never by the entry number alone.
  for (auto& kv : m_filter_dir_inodes) {
    byte_array record;
    bool baad = false;
    uint32 sequence = 0, flags = 0;
    if (!read_record(record, baad, kv.first) || baad || !byte_span(record).read_u16(MFT_REC_SEQUENCE, sequence) ||
        !byte_span(record).read_u16(MFT_REC_FLAGS, flags))
      continue;
    kv.second.m_folder_sequence = ushort16(sequence);
    kv.second.m_folder_in_use = (flags & MFT_REC_FLAG_IN_USE) != 0;
  }
}

// ---- command-line entry ------------------------------------------------------------

int run_from_command_line(mft_entries_ctx& ctx, std::vector<std::string>& list, const std::string& text_one,
                          const std::string& text_two, const std::string& source_type, bool defer_source_check,
                          std::vector<handed_value>* handed) {
  ctx.reset();
  ctx.m_input_refusal.clear();
  ctx.m_handed_values.clear();
  if (handed) ctx.m_handed_values.swap(*handed);
  ctx.m_defer_source_check = defer_source_check;
  if (source_type.empty()) ctx.m_source_type = "NTFS$MFT";
  if (list.size() < 2) return -2;
  ctx.m_future_time = jx::time::now().m_filetime + ONE_HOUR;
  ctx.m_run_text = utf8_to_wide(ctx.m_command_line);
  std::vector<std::wstring> work;
  utf8_list_to_wide(work, list);

  std::wstring value;
  if (take_option_value_w("-script", value, work)) {
    std::vector<script_word> words;
    std::string why;
    uint32 line = 0;
    if (!read_option_script(value, words, why, line)) {
      const std::string at = line ? ":" + std::to_string(line) : std::string();
      print_error("Error: -script file " + utf8(value) + at + ": " + why + ", aborting\n");
      return -1;
    }
    for (const script_word& w : words) work.push_back(utf8_to_wide(w.text));
  }
  wide_list_to_utf8(list, work);

  word_value digests;
  const int hashfile = take_value("-hashfile", work, digests);
  if (hashfile < 0) return -1;
  if (hashfile == 0) {
    ctx.m_separator = "|";
    ctx.m_sep_char = '|';
    ctx.m_sep_replacement = ';';
    ctx.m_no_whitespace = true;
    for (std::wstring_view item : digests.items) {
      bool* flag = item == L"md5"      ? &ctx.m_hash_md5
                   : item == L"sha1"   ? &ctx.m_hash_sha1
                   : item == L"sha256" ? &ctx.m_hash_sha256
                                       : nullptr;
      if (!flag) continue;
      *flag = true;
      ctx.m_csv = ctx.m_csvl2t = ctx.m_bodyfile = false;
      ctx.m_out_hashfile = true;
    }
  }
  if (take_flag("-md5", work)) ctx.m_hash_md5 = true;
  if (take_flag("-sha1", work)) ctx.m_hash_sha1 = true;
  if (take_flag("-sha256", work)) ctx.m_hash_sha256 = true;
  std::wstring signatures;
  const bool has_signatures = take_option_value_w("-filter_sig", signatures, work);

  // The common parser reads "-filter_sig" as signature bytes, not words:
  // the value held aside is handed to the engine's parser alone.
  if (has_signatures) {
    std::string ignored;
    take_option_value("-filter_sig", list, ignored);
  }
  if (!parse_common_options(ctx, list)) return -2;
  ctx.m_entry_text = text_one;
  ctx.m_entry_text2 = text_two;
  utf8_list_to_wide(work, list);
  if (has_signatures) {
    work.push_back(L"-filter_sig");
    work.push_back(signatures);
  }
  std::wstring option_text;
  const int result = ctx.parse_options(option_text, work);
  if (result == 0) wide_list_to_utf8(list, work);
  return result;
}
