// brimlock32: the command-line MFT walker. Takes the engine's options (from
// the command line and a "-script" file), chooses the walk they ask for and
// writes its rows to "-outfile" or standard output.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "fileio/jx_portable_dir.h"
#include "fileio/text_conversions.h"
#include "report/entry_walks.h"
#include "report/walker_run.h"
#include "util/text_case.h"
#include "util/text_lines.h"
#include "util/text_split.h"
#include "walk/engine_options.h"
#include "walk/mft_entries_ctx.h"

namespace {

// Options whose value names a file the walker reads.
const char* const SOURCE_OPTIONS[] = {"-image", "-mftfile", "-vmdk", "-partition", "-script"};

bool same_word(const std::string& a, const char* b) {
  std::wstring wa = utf8_to_wide(a), wb = utf8_to_wide(b);
  return to_lower_w(wa) == to_lower_w(wb);
}

// The words of argv and of the "-script" file they name, as the engine
// will merge them.
std::vector<std::string> all_words(const std::vector<std::string>& args) {
  std::vector<std::string> words = args;
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (!same_word(args[i], "-script")) continue;
    byte_array bytes;
    if (!jxportdir::read_path_head_w(bytes, utf8_to_wide(args[i + 1]), SCRIPT_FILE_MAXIMUM)) break;
    std::vector<std::string> lines;
    split_text_lines(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), lines);
    for (const std::string& line : lines) {
      if (line.empty() || line.compare(0, 2, "//") == 0) continue;
      split_command_words(line.c_str(), 0, words, true);
    }
    break;
  }
  return words;
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A refusal the walker makes before the options are parsed: the volume
// shadow copy source, or an output file that is one of its inputs.
bool refused_before_parsing(const std::vector<std::string>& words, std::string& message) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (same_word(words[i], "-vss")) {
      message = "-vss: volume shadow copies are not supported";
      return true;
    }
    if ((same_word(words[i], "-outfile") || same_word(words[i], "-out")) && i + 1 < words.size()) out = words[i + 1];
  }
  if (out.empty()) return false;
  for (size_t i = 0; i + 1 < words.size(); ++i)
    for (const char* option : SOURCE_OPTIONS)
      if (same_word(words[i], option) && same_file(out, words[i + 1])) {
        message = "-outfile " + out + " is an input of this run, refused";
        return true;
      }
  return false;
}

// "-action_hash" with its words md5, sha1, sha256 (any case, any
// separator) from what the parsers left; false for a word it does not know.
bool take_action_hash(std::vector<std::string>& rest, mft_entries_ctx& ctx, std::string& bad) {
  for (size_t i = 0; i < rest.size(); ++i) {
    if (!same_word(rest[i], "-action_hash")) continue;
    if (i + 1 >= rest.size()) {
      bad = rest[i];
      return false;
    }
    std::wstring value = utf8_to_wide(rest[i + 1]);
    to_lower_w(value);
    std::wstring word;
    value += L' ';
    for (wchar_t c : value) {
      if (c == L'|' || c == L',' || c == L';' || c == L' ') {
        if (word == L"md5")
          ctx.m_hash_md5 = true;
        else if (word == L"sha1")
          ctx.m_hash_sha1 = true;
        else if (word == L"sha256")
          ctx.m_hash_sha256 = true;
        else if (!word.empty()) {
          bad = wide_to_utf8(word);
          return false;
        }
        word.clear();
      } else {
        word += c;
      }
    }
    rest.erase(rest.begin() + long(i), rest.begin() + long(i) + 2);
    --i;
  }
  return true;
}

// Words the command-line entry has already acted on but leaves in the list:
// the digest switches and "-hashfile" with its value.
void drop_taken_words(std::vector<std::string>& rest) {
  for (size_t i = 0; i < rest.size();) {
    if (same_word(rest[i], "-hashfile") && i + 1 < rest.size())
      rest.erase(rest.begin() + long(i), rest.begin() + long(i) + 2);
    else if (same_word(rest[i], "-md5") || same_word(rest[i], "-sha1") || same_word(rest[i], "-sha256"))
      rest.erase(rest.begin() + long(i));
    else
      ++i;
  }
}

bool only_inode_list(const mft_entries_ctx& ctx) {
  return !ctx.m_filter_inodes.empty() && !ctx.m_filter_deleted && !ctx.has_filter_entries() && !ctx.has_time_range() &&
         ctx.m_filter_ext.empty() && ctx.m_filter_names.empty() && ctx.m_filter_dir.empty() &&
         ctx.m_filter_dir_inodes.empty() && ctx.m_filter_wildcards.empty() && !ctx.m_filter_max_size &&
         !ctx.m_filter_min_size && !ctx.m_filter_min_ads_size && !ctx.m_mft_start && !ctx.m_mft_range;
}

bool any_filter(const mft_entries_ctx& ctx) {
  return ctx.has_filters() || ctx.has_filter_entries() || ctx.has_time_range() || ctx.m_filter_deleted ||
         ctx.m_mft_start || ctx.m_mft_range || ctx.m_find_mft;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "brimlock32: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string message;
  const std::vector<std::string> words = all_words(args);
  if (refused_before_parsing(words, message)) return fail(message);

  mft_entries_ctx ctx;
  std::vector<std::string> list(argv, argv + argc);
  const int parsed = run_from_command_line(ctx, list, std::string(), std::string(), std::string());
  if (parsed == -2 && argc < 2) return fail("no options given (-image FILE and an output format, or -script FILE)");
  if (parsed == -3) return fail("no input source given");
  if (parsed != 0) return fail("the options were refused");
  std::vector<std::string> rest(list.begin() + (list.empty() ? 0 : 1), list.end());
  drop_taken_words(rest);
  std::string bad;
  if (!take_action_hash(rest, ctx, bad)) return fail("-action_hash: unknown digest " + bad);
  if (!rest.empty()) {
    std::string unknown;
    for (const std::string& w : rest) unknown += " " + w;
    return fail("unknown option words:" + unknown);
  }
  const std::vector<std::string> idle = options_without_effect(words);
  if (!idle.empty()) {
    std::string names;
    for (const std::string& o : idle) names += (names.empty() ? "" : ", ") + o;
    std::fprintf(stderr, "brimlock32: %s: no effect in this build\n", names.c_str());
  }

  // A file of INDX blocks is the whole source: its report, no walk.
  const bool indx_only = !ctx.m_indx_file.empty() && ctx.m_mft_file.empty() && ctx.m_partition.empty();
  byte_array indx_blocks;
  walk_targets targets;
  if (indx_only) {
    if (!read_indx_file(ctx, indx_blocks, message)) return fail(message);
  } else {
    if (!resolve_walk_targets(ctx, targets))
      return fail("the walk failed: the source did not open or its $MFT could not be read");
    for (const std::string& line : targets.m_unresolved) std::fprintf(stderr, "brimlock32: %s\n", line.c_str());
    if (targets.m_given && targets.m_unresolved.size() == targets.m_given && !selects_beyond_targets(ctx))
      return fail("no target resolved: nothing to walk");
  }

  std::ofstream file;
  std::ostream* out = &std::cout;
  if (!ctx.m_out_file.empty()) {
    file.open(ctx.m_out_file, std::ios::binary | std::ios::trunc);
    if (!file) return fail("cannot write " + ctx.m_out_file);
    out = &file;
  }

  // Deleted records only, in the $MFT and in the free clusters alike.
  if (ctx.m_filter_deleted_all) ctx.m_filter_deleted = ctx.m_and_logic = true;
  bool ok = true;
  if (indx_only) {
    if (!write_indx_file_report(*out, ctx, indx_blocks, message)) return fail(message);
  } else if (ctx.m_filter_unalloc_clusters) {
    ok = walk_unallocated_entries(*out, ctx);
  } else if (ctx.m_filter_all_clusters || ctx.m_filter_deleted_all) {
    ok = (any_filter(ctx) ? walk_inode_range(*out, ctx) : walk_all_entries(*out, ctx)) &&
         walk_unallocated_entries(*out, ctx);
  } else if (only_inode_list(ctx)) {
    ok = walk_inode_list(*out, ctx);
  } else if (any_filter(ctx)) {
    ok = walk_inode_range(*out, ctx);
  } else {
    ok = walk_all_entries(*out, ctx);
  }
  out->flush();
  if (!*out) return fail("writing the rows failed");
  if (!ok) return fail("the walk failed: the source did not open or its $MFT could not be read");
  return 0;
}
