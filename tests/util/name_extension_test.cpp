// A name's extension: the text after its last dot, when that dot has text
// before it and after it; the same in narrow (UTF-8) and wide text.
#include <gtest/gtest.h>

#include <string>

#include "fileio/text_conversions.h"
#include "util/name_extension.h"

namespace {

TEST(NameExtension, TheTextAfterTheLastDotWithTextOnBothSides) {
  const struct {
    const char* name;
    bool has;
    const char* ext;
  } cases[] = {
      {"a.txt", true, "txt"},
      {"A.TXT", true, "TXT"},
      {"a.b.c", true, "c"},
      {"LONGNA~1.HTM", true, "HTM"},
      {"..txt", true, "txt"},
      {"a..txt", true, "txt"},
      {"caf\xC3\xA9.\xC3\xA9t\xC3\xA9", true, "\xC3\xA9t\xC3\xA9"},
      {".hidden", false, ""},
      {"dot.", false, ""},
      {"dots...", false, ""},
      {"noext", false, ""},
      {".", false, ""},
      {"..", false, ""},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t start = 99;
    EXPECT_EQ(name_extension_at(std::string(c.name), start), c.has);
    EXPECT_EQ(std::string(name_extension(std::string_view(c.name))), c.ext);
    const std::wstring wide = utf8_to_wide(c.name);
    size_t wide_start = 99;
    EXPECT_EQ(name_extension_at(wide, wide_start), c.has);
    EXPECT_EQ(wide_to_utf8(std::wstring(name_extension(std::wstring_view(wide)))), c.ext);
    if (c.has) {
      EXPECT_EQ(std::string(c.name).substr(start), c.ext);
      EXPECT_EQ(wide.substr(wide_start), utf8_to_wide(c.ext));
    }
  }
}

}  // namespace
