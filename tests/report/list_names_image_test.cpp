// listnames.img through the walker: names holding ',', '|', ';' and double
// quotes found by name and by path with the items quoted, from the command
// line and from a script; names of letters beyond ASCII found in either
// case by name, full name, extension and wildcard; and the volume's own
// $UpCase deciding what is one letter, a short or damaged one giving way to
// the built-in folding. Rows are checked against fls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/report/walker_run.h"
#include "tests/support/bodyfile_rows.h"
#include "tests/support/test_support.h"
#include "util/le_bytes.h"

namespace {

using nesk_test::entry_rows;

std::string img() { return nesk_test::image_path("listnames.img"); }

class ListNames : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = nesk_test::make_temp_dir("listnames");
    ASSERT_FALSE(m_fls.empty());
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  entry_rows fls_rows(const std::vector<std::string>& paths) const { return m_fls.bodyfile_rows_of(paths); }

  // The walker's bodyfile rows for args on source (-image or -mftfile);
  // its standard error in err.
  entry_rows walk(const std::vector<std::string>& args, std::string& err, const std::string& source_option = "-image",
                  const std::string& source = img(), int status = 0) {
    std::vector<std::string> all{source_option, source, "-bodyfile"};
    all.insert(all.end(), args.begin(), args.end());
    const walker_test::run_result r = walker_test::walker(all, m_dir);
    EXPECT_EQ(r.status, status) << r.err;
    err = r.err;
    return nesk_test::bodyfile_rows(r.out);
  }
  entry_rows walk(const std::vector<std::string>& args) {
    std::string err;
    const entry_rows rows = walk(args, err);
    EXPECT_EQ(err, "");
    return rows;
  }

  std::string m_dir;
  const nesk_test::fls_listing m_fls{img()};
};

const std::vector<std::string> k_comma = {"lists/comma,name.txt", "lists/comma,name.txt:s,t"};
const std::vector<std::string> k_unicode = {"case/\u00dcn\u00efc\u00f6d\u00e9_\u0444\u0430\u0439\u043b.txt"};
const std::vector<std::string> k_seasons = {"case/\u00e9t\u00e9,hiver.txt"};
const std::vector<std::string> k_armenian = {"case/\u0531\u0547\u053d\u0531\u0550\u0540.txt"};
const std::vector<std::string> k_greek = {"case/\u039f\u0394\u039f\u03a3.txt"};

// Each name holding a separator or a quote, and each beyond ASCII, found by
// a quoted item in upper and in lower case.
TEST_F(ListNames, NamesFoundByQuotedItemsInEitherCase) {
  const struct {
    std::vector<std::string> words;
    std::vector<std::string> paths;
  } cases[] = {
      {{"-filter_name", "\"COMMA,NAME\""}, k_comma},
      {{"-filter_name", "\"comma,name\""}, k_comma},
      {{"-filter_name", "\"A|B\""}, {"lists/a|b.txt"}},
      {{"-filter_name", "\"a|b\""}, {"lists/a|b.txt"}},
      {{"-filter_name", "\"SEMI;COLON\""}, {"lists/semi;colon.txt"}},
      {{"-filter_name", "\"SAY \"\"HI\"\"\""}, {"lists/say \"hi\".txt"}},
      {{"-filter_name", "\"say \"\"hi\"\"\""}, {"lists/say \"hi\".txt"}},
      {{"-filter_name", "\"\"\"QUOTED\"\"\""}, {"lists/\"quoted\".txt"}},
      {{"-filter_name", "\"ODD\"\" ONE\""}, {"lists/odd\" one.txt"}},
      // Inside quotes a blank counts; outside, items are trimmed.
      {{"-filter_name", "\" LEAD\""}, {"lists/ lead.txt"}},
      {{"-filter_name", "\" LEAD\"|zzz"}, {"lists/ lead.txt"}},
      {{"-filter_name", " LEAD|zzz"}, {"lists/ lead.txt", "lists/lead.txt"}},
      {{"-filter_name", "\"comma,name\"|\"A|B\"|semi"},
       {"lists/comma,name.txt", "lists/comma,name.txt:s,t", "lists/a|b.txt", "lists/semi;colon.txt"}},
      {{"-filter_fullname", "\"COMMA,NAME.TXT\",\"\u00c9T\u00c9,HIVER.TXT\""},
       {"lists/comma,name.txt", "lists/comma,name.txt:s,t", "case/\u00e9t\u00e9,hiver.txt"}},
      {{"-filter_fullname", "\"\u00e9t\u00e9,hiver.txt\""}, k_seasons},
      {{"-filter_name", "\u00dcN\u00cfC\u00d6D\u00c9_\u0424\u0410\u0419\u041b"}, k_unicode},
      {{"-filter_name", "\u00fcn\u00efc\u00f6d\u00e9_\u0444\u0430\u0439\u043b"}, k_unicode},
      {{"-filter_name", "\"\u00c9T\u00c9,H\""}, k_seasons},
      {{"-filter_name", "\u0531\u0547\u053d"}, k_armenian},
      {{"-filter_name", "\u0561\u0577\u056d"}, k_armenian},
      {{"-filter_name", "\u039f\u0394\u039f\u03a3"}, k_greek},
      {{"-filter_name", "\u03bf\u03b4\u03bf\u03c3"}, k_greek},
      {{"-filter_ext", "\u00dcBER"}, {"case/report.\u00dcBER"}},
      {{"-filter_ext", ".\u00fcber"}, {"case/report.\u00dcBER"}},
      {{"-filter_wildcard", "*\u00dcN\u00cf*\u0424\u0410\u0419\u041b.TXT"}, k_unicode},
      {{"-filter_wildcard", "\u00fcn\u00ef?\u00f6d\u00e9"}, k_unicode},
      {{"-filter_wildcard", "\u00c9T\u00c9,H?VER"}, k_seasons},
      {{"-filter_wildcard", "*\u0561\u0577?\u0561\u0580\u0570*"}, k_armenian},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    EXPECT_EQ(walk(c.words), fls_rows(c.paths));
  }
}

// Paths, folders and streams holding separators, as quoted items of the
// command line and of a script, whose own double quotes group a value's
// words: the item's quotes go inside them.
TEST_F(ListNames, PathsFoundByQuotedItemsOnTheCommandLineAndInAScript) {
  const std::string files =
      "\"\\lists\\comma,name.txt\"|\"/LISTS/A|B.TXT\"|\"\\lists\\say \"\"hi\"\".txt\"|"
      "\"\\CASE\\\u00c9T\u00c9,HIVER.TXT\"|\\case\\\u0561\u0577\u056d\u0561\u0580\u0570.TXT";
  const entry_rows want_files = fls_rows({"lists/comma,name.txt", "lists/comma,name.txt:s,t", "lists/a|b.txt",
                                          "lists/say \"hi\".txt", "case/\u00e9t\u00e9,hiver.txt", k_armenian[0]});
  const entry_rows want_dir = fls_rows({"lists/dir,with|seps/inner.txt"});
  const entry_rows want_stream = fls_rows(k_comma);
  EXPECT_EQ(walk({"-filter_file", files}), want_files);
  EXPECT_EQ(walk({"-filter_dir", "\"\\lists\\dir,with|seps\""}), want_dir);
  EXPECT_EQ(walk({"-filter_file", "\"\\lists\\comma,name.txt:S,T\""}), want_stream);
  EXPECT_EQ(walk({"-filter_inode", "\"" + m_fls.entry_of("lists/comma,name.txt") + ":s,t\""}), want_stream);

  const struct {
    std::string line;
    entry_rows want;
  } scripts[] = {
      {"-filter_file \"" + files + "\"", want_files},
      {"-filter_dir \"\"\\lists\\dir,with|seps\"\"", want_dir},
      {"-filter_name \"\"comma,name\"|\"A|B\"|\"SAY \"\"HI\"\"\"\"",
       fls_rows({"lists/comma,name.txt", "lists/comma,name.txt:s,t", "lists/a|b.txt", "lists/say \"hi\".txt"})},
      // The script's quotes alone group words: the comma still cuts.
      {"-filter_fullname \"COMMA,NAME.TXT\"", entry_rows()},
      {"-filter_fullname \"\"COMMA,NAME.TXT\"\"", fls_rows(k_comma)},
  };
  for (const auto& s : scripts) {
    SCOPED_TRACE(s.line);
    const std::string script = m_dir + "/script.txt";
    std::ofstream(script, std::ios::binary) << "// quoted items\n" << s.line << "\n";
    EXPECT_EQ(walk({"-script", script}), s.want);
  }
  // A name whose double quote stands before a blank: on the command line
  // only (a script's words would close the value there).
  EXPECT_EQ(walk({"-filter_file", "\"\\lists\\odd\"\" one.txt\""}), fls_rows({"lists/odd\" one.txt"}));
}

// An unquoted item is trimmed of blanks at both ends, alone as in a list,
// on the command line and in a script; a quoted one is kept whole. The
// names with and without a leading blank tell which the walker took.
TEST_F(ListNames, ItemsTrimmedAloneAsInAListQuotedKeptWhole) {
  const entry_rows lead = fls_rows({"lists/lead.txt"}), blank_lead = fls_rows({"lists/ lead.txt"});
  const entry_rows both = fls_rows({"lists/lead.txt", "lists/ lead.txt"});
  const entry_rows report = fls_rows({"case/report.\u00dcBER"});
  const std::string record = m_fls.entry_of("lists/lead.txt");
  ASSERT_NE(record, "?");
  const struct {
    std::string word, value;
    entry_rows want;
  } cases[] = {
      {"-filter_fullname", " lead.txt", lead},      {"-filter_fullname", "lead.txt ", lead},
      {"-filter_fullname", " lead.txt ", lead},     {"-filter_fullname", " lead.txt,zzz", lead},
      {"-filter_fullname", "zzz| lead.txt ", lead}, {"-filter_name", " LEAD", both},
      {"-filter_name", "LEAD.TXT ", both},          {"-filter_ext", " \u00fcber", report},
      {"-filter_ext", ".\u00dcBER ", report},       {"-filter_file", " \\lists\\lead.txt", lead},
      {"-filter_file", "\\lists\\lead.txt ", lead}, {"-filter_inode", " " + record, lead},
      {"-filter_inode", record + " ", lead},
  };
  const std::string script = m_dir + "/script.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word + " [" + c.value + "]");
    EXPECT_EQ(walk({c.word, c.value}), c.want);
    std::ofstream(script, std::ios::binary | std::ios::trunc) << c.word << " \"" << c.value << "\"\n";
    EXPECT_EQ(walk({"-script", script}), c.want);
  }
  // Quoted, an item keeps its blanks to the volume.
  const struct {
    std::string word, value;
    entry_rows want;
  } whole[] = {
      {"-filter_fullname", "\" lead.txt\"", blank_lead}, {"-filter_fullname", "\" lead.txt\",zzz", blank_lead},
      {"-filter_name", "\" LEAD\"", blank_lead},         {"-filter_fullname", "\"lead.txt \"", entry_rows()},
      {"-filter_ext", "\" \u00fcber\"", entry_rows()},
  };
  for (const auto& c : whole) {
    SCOPED_TRACE(c.word + " [" + c.value + "]");
    EXPECT_EQ(walk({c.word, c.value}), c.want);
  }
}

// Quotes that do not read: the list is refused before anything is walked.
TEST_F(ListNames, UnreadableQuotesRefused) {
  std::string err;
  const std::string out = m_dir + "/rows.txt";
  EXPECT_EQ(walk({"-filter_file", "\"\\lists\\comma,name.txt", "-outfile", out}, err, "-image", img(), 1),
            entry_rows());
  EXPECT_EQ(err,
            "brimlock32: -filter_file \"\"\\lists\\comma,name.txt\": the double quote that opens an item is never "
            "closed; expected -filter_file PATH[:STREAM[:TYPE]][,...]\n"
            "brimlock32: try 'brimlock32 --help'\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Bytes of the image at offset replaced (the copy at path).
void patch(const std::string& path, size_t offset, const std::string& bytes) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(std::streamoff(offset));
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string le16(uint32 v) { return std::string{char(v & 0xFF), char(v >> 8)}; }

// The volume's $UpCase decides what is one letter: the kit's leaves the
// final sigma apart from the capital (NTFS on it would too), which the
// built-in folding joins to it. An exported $MFT has no table; a short or
// damaged one gives way to the built-in folding, said in the -diags log.
TEST_F(ListNames, TheVolumesUpCaseDecides) {
  std::string table;
  ASSERT_EQ(nesk_test::run_capture({"icat", img(), "10"}, table), 0);
  ASSERT_EQ(table.size(), 0x20000u);
  const auto upper = [&](uint32 unit) { return le16_at(reinterpret_cast<const byte*>(table.data()) + 2 * unit); };
  ASSERT_EQ(upper(0x3C2), 0x3C2u) << "the kit's table maps the final sigma";
  ASSERT_EQ(upper(0x3C3), 0x3A3u);
  const std::string final_sigma = "\u03bf\u03b4\u03bf\u03c2";  // "οδος"

  std::string err;
  EXPECT_EQ(walk({"-filter_name", final_sigma}, err), entry_rows());
  EXPECT_EQ(err, "");
  EXPECT_EQ(walk({"-filter_name", final_sigma + "|\u00fcn\u00efc\u00f6d\u00e9"}), fls_rows(k_unicode));

  const std::string mft = m_dir + "/listnames.mft";
  std::string bytes;
  ASSERT_EQ(nesk_test::run_capture({"icat", img(), "0"}, bytes), 0);
  std::ofstream(mft, std::ios::binary) << bytes;
  EXPECT_EQ(walk({"-filter_name", final_sigma}, err, "-mftfile", mft), fls_rows(k_greek));
  EXPECT_EQ(err, "");

  // Where the table and record 10's $DATA header lie in the image.
  std::string image = nesk_test::file_contents(img());
  const size_t table_at = image.find(table);
  ASSERT_NE(table_at, std::string::npos);
  const byte* boot = reinterpret_cast<const byte*>(image.data());
  const size_t cluster = size_t(le16_at(boot + 0x0B)) * boot[0x0D];
  const size_t record = size_t(le64_at(boot + 0x30)) * cluster + 10 * 1024;
  size_t attribute = record + le16_at(boot + record + 0x14);
  while (attribute + 0x40 < record + 1024 &&
         !(le32_at(boot + attribute) == 0x80 && boot[attribute + 9] == 0 && boot[attribute + 8] == 1))
    attribute += le32_at(boot + attribute + 4);
  ASSERT_LT(attribute + 0x40, record + 510) << "the sizes must lie clear of the update sequence";
  ASSERT_EQ(le64_at(boot + attribute + 0x30), 0x20000u);

  const struct {
    const char* what;
    size_t offset;
    std::string bytes;
    std::string diag;
  } broken[] = {
      {"a letter maps to itself", table_at + 2 * 'q', le16('q'),
       "err: $UpCase: a unit below 0x80 does not map to its ASCII capital; names are compared by the built-in case "
       "folding"},
      {"cut short", attribute + 0x30, std::string("\x00\x10\0\0\0\0\0\0\x00\x10\0\0\0\0\0\0", 16),
       "err: $UpCase: its data holds 4096 bytes, not 131072; names are compared by the built-in case folding"},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.what);
    const std::string copy = m_dir + "/broken.img";
    std::filesystem::remove(copy);
    std::filesystem::copy_file(img(), copy);
    patch(copy, b.offset, b.bytes);
    const std::string diags = m_dir + "/diags.txt";
    std::filesystem::remove(diags);
    EXPECT_EQ(walk({"-filter_name", final_sigma, "-diags", diags}, err, "-image", copy), fls_rows(k_greek));
    EXPECT_EQ(err, "");
    EXPECT_NE(nesk_test::file_contents(diags).find(b.diag + "\n"), std::string::npos)
        << nesk_test::file_contents(diags);
    EXPECT_EQ(walk({"-filter_name", "\u00dcN\u00cfC\u00d6D\u00c9"}, err, "-image", copy), fls_rows(k_unicode));
  }
}

}  // namespace
