// Hostile option lists and scripts through the walking engine's parsers,
// and hostile head bytes through the signature tests.
//
// The first byte chooses: 0-84 the lines are words for the engine's option
// parser; 85-169 the rest is a script read by the command-line entry;
// otherwise the rest is a stream head given to every signature test and to
// match_signature under every content id. Words and script lines that would
// make folders or open sources are left out.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fileio/text_conversions.h"
#include "tests/fuzz/fuzz_lines.h"
#include "util/console_status.h"
#include "util/text_case.h"
#include "walk/engine_options.h"
#include "walk/filter_entry.h"
#include "walk/mft_entries_ctx.h"

namespace {

const char* const OPENING_WORDS[] = {"-out",   "-outfile",      "-diags",       "-action_copy_files",
                                     "-image", "-mounted_vmdk", "-drivenum",    "-partition",
                                     "-vmdk",  "-script",       "-hashfile_out"};

bool opens_something(const std::string& text) {
  std::string lower = text;
  to_lower(lower);
  for (const char* w : OPENING_WORDS)
    if (lower.find(w) != std::string::npos) return true;
  return false;
}

void parse_words(const std::vector<std::string>& lines) {
  std::vector<std::wstring> list;
  for (const std::string& line : lines)
    if (!opens_something(line)) list.push_back(utf8_to_wide(line));
  const size_t before = list.size();
  mft_entries_ctx ctx;
  std::wstring text;
  const int r = ctx.parse_options(text, list);
  if (r != 0 && r != -1 && r != -3) abort();
  if (list.size() > before) abort();
  if (ctx.m_source_attached) abort();
}

void run_script(const std::string& script) {
  std::string kept;
  for (const std::string& line : fuzz_lines_of(script))
    if (!opens_something(line)) kept += line + "\n";
  const int fd = memfd_create("script", 0);
  if (fd < 0) return;
  if (write(fd, kept.data(), kept.size()) == ssize_t(kept.size())) {
    std::vector<std::string> list = {"prog", "-script", "/proc/self/fd/" + std::to_string(fd)};
    mft_entries_ctx ctx;
    const int r = run_from_command_line(ctx, list, "", "", "");
    if (r < -3 || r > 0) abort();
    if (ctx.m_source_attached) abort();
  }
  close(fd);
}

void test_head(const uint8_t* data, size_t size) {
  // An exact-size copy: a read past the head is seen by ASan.
  std::unique_ptr<byte[]> head(new byte[size ? size : 1]);
  if (size) std::memcpy(head.get(), data, size);
  const int32 length = int32(size);
  bool is_16bit = false;
  const bool mz = sig_is_mz(is_16bit, head.get(), length);
  if (sig_is_mz16(head.get(), length) != (mz && is_16bit)) abort();
  const bool pe = sig_is_pe(head.get(), length);
  if ((sig_is_pe32(head.get(), length) || sig_is_pe64(head.get(), length)) && !pe) abort();
  if (pe && !mz) abort();
  sig_is_regf(head.get(), length);
  sig_is_evt(head.get(), length);
  sig_is_lnk(head.get(), length);
  sig_is_sqlite(head.get(), length);
  for (int32 id = 28; id <= 41; ++id) {
    filter_entry e(match_signature, id);
    if (size > 2) e.m_pattern.assign(data, data + 2);
    match_signature(&e, head.get(), length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::FILE* quiet = std::fopen("/dev/null", "w");
  set_console_sink(quiet, quiet);
  if (size == 0 || size > 8192) return 0;
  const uint8_t mode = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode < 85)
    parse_words(fuzz_lines_of(rest));
  else if (mode < 170)
    run_script(rest);
  else
    test_head(data + 1, size - 1);
  return 0;
}
