// Display-free rules of the dialogs: sizes, dropped text, chosen folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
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
// an absolute name as it is, "~" and "~/..." in the home folder, any other
// in the dialog's folder.
TEST(TypedPath, TheTextTypedInTheDialogsFolder) {
  const struct {
    const char* folder;
    const char* typed;
    const char* home;
    const char* path;
  } cases[] = {
      {"/cases", "/data/lnk/../ev.img", "/home/u", "/data/lnk/../ev.img"},
      {"/cases", "lnk/../ev.img", "/home/u", "/cases/lnk/../ev.img"},
      {"/cases/", "a//./b ", "/home/u", "/cases/a//./b "},
      {"/", "ev.img", "/home/u", "/ev.img"},
      {"", "ev.img", "/home/u", "ev.img"},
      {"/cases", "", "/home/u", ""},
      {"/cases", "~/tilde.img", "/home/u", "/home/u/tilde.img"},
      {"/cases", "~", "/home/u", "/home/u"},
      {"/cases", "~/lnk/../x", "/home/u", "/home/u/lnk/../x"},
      {"/cases", "~x/t.img", "/home/u", "/cases/~x/t.img"},
      {"/cases", "a/~/t.img", "/home/u", "/cases/a/~/t.img"},
      {"/cases", "~/t.img", "", "/cases/~/t.img"},
  };
  for (const auto& c : cases) EXPECT_EQ(typed_path(c.folder, c.typed, c.home), c.path) << c.folder << " " << c.typed;
}

// What Return in a file dialog does with a typed name is asked of the
// kernel on a real tree: a ".." after a link is the link's target's parent
// (the dialog's folder holds lnk -> x/y/z, and x/dest is there while the
// dest the text simplifies to is not), and "~/" is the home folder.
TEST(TypedPath, AnsweredByTheKernel) {
  const std::string root = nesk_test::make_temp_dir("typed_answer");
  for (const char* folder : {"/f", "/x", "/x/y", "/x/y/z", "/x/dest", "/home"})
    ASSERT_EQ(mkdir((root + folder).c_str(), 0755), 0) << folder;
  ASSERT_EQ(symlink((root + "/x/y/z").c_str(), (root + "/f/lnk").c_str()), 0);
  std::ofstream(root + "/home/tilde.img") << "t";
  std::ofstream(root + "/x/dest/there.txt") << "t";
  const std::string f = root + "/f", home = root + "/home";
  const auto answer = [&](const char* typed, FX::FXuint mode) {
    return answer_typed_name(typed_path(f, typed, home), mode);
  };
  using A = typed_name_answer;
  const struct {
    const char* typed;
    FX::FXuint mode;
    A answer;
  } cases[] = {
      {"lnk/../../dest/x.txt", FX::SELECTFILE_ANY, A::take},
      {"lnk/../../dest/there.txt", FX::SELECTFILE_EXISTING, A::take},
      {"lnk/../../dest/x.txt", FX::SELECTFILE_EXISTING, A::refuse},
      {"lnk/../../dest", FX::SELECTFILE_ANY, A::enter_folder},
      {"lnk/../../dest", FX::SELECTFILE_DIRECTORY, A::take},
      {"lnk/../../dest/there.txt", FX::SELECTFILE_DIRECTORY, A::refuse},
      {"../dest/x.txt", FX::SELECTFILE_ANY, A::refuse},  // root/dest is not there
      {"nothere/x.txt", FX::SELECTFILE_ANY, A::refuse},
      {"new.txt", FX::SELECTFILE_ANY, A::take},
      {"~/tilde.img", FX::SELECTFILE_EXISTING, A::take},
      {"~/tilde.img", FX::SELECTFILE_MULTIPLE, A::take},
      {"~", FX::SELECTFILE_EXISTING, A::enter_folder},
      {"~/tilde.img/", FX::SELECTFILE_EXISTING, A::refuse},
      {"", FX::SELECTFILE_ANY, A::refuse},
      // The name is asked as it is: a '\\' or '/' at its end or its
      // folder's end is kept ("dest\\" is no folder here).
      {"lnk/../../dest\\", FX::SELECTFILE_DIRECTORY, A::refuse},
      {"lnk/../../dest\\", FX::SELECTFILE_ANY, A::take},
      {"lnk/../../dest\\", FX::SELECTFILE_EXISTING, A::refuse},
      {"lnk/../../dest\\/x.txt", FX::SELECTFILE_ANY, A::refuse},
      {"lnk/../../dest/", FX::SELECTFILE_DIRECTORY, A::take},
      {"lnk/../../dest//x.txt", FX::SELECTFILE_ANY, A::take},
      {"lnk/../../dest/there.txt/", FX::SELECTFILE_DIRECTORY, A::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(int(answer(c.typed, c.mode)), int(c.answer)) << c.typed << " " << c.mode;
}

// The path a dialog's name field stands for: the typed path, and in a
// folder dialog an empty name is the folder shown.
TEST(TypedPath, AnEmptyNameInAFolderDialogIsTheFolderShown) {
  const struct {
    const char* folder;
    const char* typed;
    FX::FXuint mode;
    const char* path;
  } cases[] = {
      {"/cases", "", FX::SELECTFILE_DIRECTORY, "/cases"},
      {"/", "", FX::SELECTFILE_DIRECTORY, "/"},
      {"/cases", "sub", FX::SELECTFILE_DIRECTORY, "/cases/sub"},
      {"/cases", "~", FX::SELECTFILE_DIRECTORY, "/home/u"},
      {"/cases", "", FX::SELECTFILE_ANY, ""},
      {"/cases", "", FX::SELECTFILE_EXISTING, ""},
      {"/cases", "", FX::SELECTFILE_MULTIPLE, ""},
      {"/cases", "lnk/../ev.img", FX::SELECTFILE_EXISTING, "/cases/lnk/../ev.img"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chosen_path(c.folder, c.typed, "/home/u", c.mode), c.path) << c.folder << " " << c.typed << " " << c.mode;
  // The folder shown is taken when the kernel finds it there.
  const std::string root = nesk_test::make_temp_dir("typed_folder");
  EXPECT_EQ(int(answer_typed_name(chosen_path(root, "", "", FX::SELECTFILE_DIRECTORY), FX::SELECTFILE_DIRECTORY)),
            int(typed_name_answer::take));
  EXPECT_EQ(
      int(answer_typed_name(chosen_path(root + "/gone", "", "", FX::SELECTFILE_DIRECTORY), FX::SELECTFILE_DIRECTORY)),
      int(typed_name_answer::refuse));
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
