// Hostile text through the filter list builders, both path matchers, the
// argument-vector lookups and the key=value reader. The input's first line
// is the filter text, its second the folder restriction; every further line
// is a path tried against both lists (whole, and split into folder and
// name). Matching never reads content here: an added signature entry
// must never change a result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "util/argv_lists.h"
#include "util/cmd_params.h"
#include "util/path_filters.h"
#include "tests/fuzz/fuzz_lines.h"
#include "util/paths_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines = fuzz_lines_of(text);
  std::string filter_text = lines[0];
  std::string folder = lines.size() > 1 ? lines[1] : std::string();

  std::vector<path_filter> plain, in_folder;
  if (!parse_filter_list(plain, filter_text)) abort();  // a list always has at least one entry
  parse_filter_list_with_path(in_folder, filter_text, folder);
  path_filter sig;
  sig.m_signature = byte_array{0x4d, 0x5a};
  std::vector<path_filter> with_sig = plain;
  with_sig.push_back(sig);

  cmd_params params(0, false);
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::wstring path = utf8_to_wide(lines[i]);
    bool cno = false;
    const bool plain_hit = params.path_matches_filters(cno, path, plain, nullptr, i % 2 == 0);
    // Without a reader the signature entry never matches by content (a
    // one-entry list for every name passes before any test; with the
    // signature entry beside it the tests run).
    const bool early = plain.size() == 1 && plain[0].m_any_name && !plain[0].m_has_stream;
    if (!early && params.path_matches_filters(cno, path, with_sig, nullptr, i % 2 == 0) != plain_hit) abort();
    path_matches_filters_default(cno, path, in_folder, true);
    std::wstring dir, name;
    if (split_parent_path_w(path, dir, name)) {
      params.path_matches_filters_in_dir(cno, dir, name, plain, nullptr, true);
      params.path_matches_filters_in_dir(cno, dir, name, in_folder, nullptr, false);
    }
  }

  // The text as an argument vector (one entry per line), exact-size.
  std::vector<std::string> words(lines.begin(), lines.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  int32 count = static_cast<int32>(argv.size());
  std::string a, b, c, d;
  take_argv_values4(words.size() > 1 ? argv[1] : "-x", a, b, c, d, &count, argv.data());
  take_argv_values3("-a", a, b, c, &count, argv.data());
  take_argv_value("-out", a, &count, argv.data());
  take_argv_flag("-csv", &count, argv.data(), false);
  if (count < 0 || count > static_cast<int32>(argv.size())) abort();
  std::vector<std::string> list;
  argv_to_list(list, count, argv.data());
  take_option_value("-filter", list, a);
  argv_join_quoted(a, list, '"');

  std::map<std::string, std::string> pairs;
  parse_key_values(pairs, byte_array(data, data + size));
  return 0;
}
