// Tables read back as a standard CSV reader reads them: Python's csv module
// splitting each file at one character, blanks kept (no skipinitialspace),
// strict about what follows a closing quote.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace csv_test {

// One file's rows, each row its cells without their padding blanks. A file
// the reader refuses ends with a row whose one cell is "!" and the reason.
typedef std::vector<std::vector<std::string>> read_rows;

// Reads every file (its path and the character to split at) and gives the
// rows of each in order; false when the reader could not run.
inline bool read_with_standard_reader(const std::vector<std::pair<std::string, std::string>>& files,
                                      std::vector<read_rows>& tables, std::string& output) {
  // Per file a line "#", then per row its cells joined by 0x1f; rows end
  // with 0x1e.
  static const char k_reader[] =
      "import csv, sys\n"
      "out = sys.stdout.buffer\n"
      "for name, sep in zip(sys.argv[1::2], sys.argv[2::2]):\n"
      "    out.write(b'#\\x1e')\n"
      "    try:\n"
      "        with open(name, newline='', encoding='utf-8', errors='surrogateescape') as f:\n"
      "            for row in csv.reader(f, delimiter=sep, strict=True):\n"
      "                cells = '\\x1f'.join(c.strip(' ') for c in row)\n"
      "                out.write(cells.encode('utf-8', 'surrogateescape') + b'\\x1e')\n"
      "    except csv.Error as e:\n"
      "        out.write(('!' + str(e)).encode() + b'\\x1e')\n";
  std::vector<std::string> argv = {"python3", "-c", k_reader};
  for (const auto& f : files) argv.insert(argv.end(), {f.first, f.second});
  tables.clear();
  if (nesk_test::run_capture_quiet(argv, output) != 0) return false;
  size_t from = 0;
  for (size_t end = output.find('\x1e'); end != std::string::npos; from = end + 1, end = output.find('\x1e', from)) {
    const std::string line = output.substr(from, end - from);
    if (line == "#")
      tables.emplace_back();
    else if (!tables.empty())
      tables.back().push_back(nesk_test::split_fields(line, '\x1f'));
  }
  return true;
}

}  // namespace csv_test
