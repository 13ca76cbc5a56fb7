// Display-free rules of the dialogs: sizes, dropped text, chosen folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "widgets/jx_dialogs.h"

using namespace jx_fox;

namespace {

std::string lines_of(size_t count, size_t width) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i) text += '\n';
    text += std::string(width, 'x');
  }
  return text;
}

TEST(TextDialogSize, ClampsAsTheDialogsDo) {
  struct {
    std::string text;
    bool fixed, save;
    int w, h;
  } cases[] = {
      {lines_of(3, 40), false, false, 300, 100},
      {lines_of(3, 120), true, false, 700, 100},   // 960 is cut to 700
      {lines_of(3, 95), true, false, 760, 100},    // 701..800 stay
      {lines_of(40, 10), false, false, 300, 500},  // 720 is cut to 500
      {lines_of(30, 10), false, false, 300, 540},  // 501..600 stay
      {lines_of(20, 10), false, true, 300, 720},
      {lines_of(30, 10), false, true, 300, 500},  // 1080 is cut to 500
      {"", false, false, 300, 100},
  };
  for (auto& c : cases) {
    FX::FXint w = 0, h = 0;
    text_dialog_size(c.text, c.fixed, c.save, w, h);
    EXPECT_EQ(w, c.w) << c.text.size();
    EXPECT_EQ(h, c.h) << c.text.size();
  }
}

TEST(DroppedPath, LocalFilesAreTakenOthersRefused) {
  struct {
    std::string text;
    bool ok;
    std::wstring path;
  } cases[] = {
      {"file:///mnt/x.dd\r\n", true, L"/mnt/x.dd"},
      {"/mnt/y.dd", true, L"/mnt/y.dd"},
      {"/mnt/y.dd\r\n", true, L"/mnt/y.dd"},
      {"file:///a%20b", true, L"/a b"},
      {"file:///t%C3%BCr.img", true, L"/t\u00fcr.img"},
      {"file://localhost/srv/img.dd\n", true, L"/srv/img.dd"},
      // A name that is no UTF-8 is taken as its bytes, each kept as its
      // escape.
      {"file:///ev/odd%FFname.img", true, L"/ev/odd" + std::wstring(1, wchar_t(0x1100FF)) + L"name.img"},
      {"/ev/other.csv\xE9", true, L"/ev/other.csv" + std::wstring(1, wchar_t(0x1100E9))},
      {"file:///one.dd\r\nfile:///two.dd\r\n", true, L"/one.dd"},
      {"file://otherhost/share/img.dd", false, L""},
      {"file:///bad%2", false, L""},
      {"file:///bad%zz", false, L""},
      {"file:///nul%00here", false, L""},
      {"http://example.com/x.img", false, L""},
      {"relative/name.img", false, L""},
      {"", false, L""},
  };
  for (auto& c : cases) {
    std::vector<std::wstring> paths = {L"old"};
    std::string why;
    bool ok = add_dropped_path(paths, c.text, &why);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      ASSERT_EQ(paths.size(), 1u) << c.text;
      EXPECT_EQ(paths[0], c.path) << c.text;
    } else {
      EXPECT_FALSE(why.empty()) << c.text;
      EXPECT_TRUE(paths.empty() || c.text.empty()) << c.text;
    }
  }
}

TEST(ChosenFolder, FolderOfTheChosenFile) {
  EXPECT_EQ(folder_of_chosen_file("/data/img.dd"), "/data");
  EXPECT_EQ(folder_of_chosen_file("/img.dd"), "");  // left to the dialog's directory
  EXPECT_EQ(folder_of_chosen_file("img.dd"), "img.dd");
  EXPECT_EQ(folder_of_chosen_file(""), "");
}

// What the file dialogs hand back is the text typed, never simplified:
// an absolute name as it is, any other in the dialog's folder.
TEST(TypedPath, TheTextTypedInTheDialogsFolder) {
  const struct {
    const char* folder;
    const char* typed;
    const char* path;
  } cases[] = {
      {"/cases", "/data/lnk/../ev.img", "/data/lnk/../ev.img"},
      {"/cases", "lnk/../ev.img", "/cases/lnk/../ev.img"},
      {"/cases/", "a//./b ", "/cases/a//./b "},
      {"/", "ev.img", "/ev.img"},
      {"", "ev.img", "ev.img"},
      {"/cases", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(typed_path(c.folder, c.typed), c.path) << c.folder << " " << c.typed;
}

TEST(TypedNames, EachNameInDoubleQuotesOrTheWholeText) {
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"\"a.img\" \"b c.img\"", {"a.img", "b c.img"}},
      {"\"lnk/../a\"", {"lnk/../a"}},
      {" plain name ", {" plain name "}},
      {"\"a\"  \"\" \"b", {"a", "b"}},  // an empty pair is nothing; an open quote runs to the end
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names = {"left over"};
    split_typed_names(c.text, names);
    EXPECT_EQ(names, c.names) << c.text;
  }
}

TEST(RowsThatFit, PartialRowExcluded) {
  EXPECT_EQ(rows_that_fit(200, 13, false), 15);
  EXPECT_EQ(rows_that_fit(200, 13, true), 14);
  EXPECT_EQ(rows_that_fit(10, 13, true), 0);
  EXPECT_EQ(rows_that_fit(200, 0, false), 0);
}

TEST(LinesAndWidth, CountsLineFeeds) {
  size_t lines = 0, width = 0;
  count_text_lines_and_width("ab\nabcd\n", lines, width);
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(width, 4u);
}

}  // namespace
