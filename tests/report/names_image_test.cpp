// names.img through every reader and writer: a file whose 62 $DATA
// attributes fill extension records that repeat attribute ids, its
// $FILE_NAME held by an extension record, two links in one folder, names
// holding the CSV separators and line breaks, and names holding unpaired
// UTF-16 surrogates; against fls, icat, ntfscat, ntfsls and python's csv
// reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using nesk_test::file_contents;
using nesk_test::image_path;
using nesk_test::probe_path;
using nesk_test::run_capture;
using nesk_test::run_capture_quiet;
using nesk_test::run_oracle_cached;
using nesk_test::split_fields;
using nesk_test::split_lines;

const char* const k_many = "streams/many.bin";
const char* const k_many_entry = "65";  // its base record

std::string img() { return image_path("names.img"); }

// Runs the walker with args; its standard error is left out.
int walker(const std::vector<std::string>& args) {
  std::vector<std::string> argv{NESK_WALKER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  return run_capture_quiet(argv, out);
}

// The walker's output file for one output option (and its words).
std::string walker_output(const std::vector<std::string>& option, const std::string& dir) {
  const std::string out = dir + "/out.txt";
  std::filesystem::remove(out);
  std::vector<std::string> args{"-image", img()};
  args.insert(args.end(), option.begin(), option.end());
  args.insert(args.end(), {"-outfile", out});
  EXPECT_EQ(walker(args), 0) << option[0];
  return file_contents(out);
}

std::string probe(const std::vector<std::string>& args, int* status = nullptr) {
  std::vector<std::string> argv{probe_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  const int rc = run_capture_quiet(argv, out);
  if (status) *status = rc;
  return out;
}

std::string md5_of(const std::string& bytes, const std::string& dir) {
  const std::string file = dir + "/bytes";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return std::string();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  std::string sum;
  run_capture({"md5sum", file}, sum);
  return sum.substr(0, 32);
}

// fls -r -p of names.img: path to "N-T-I" address.
std::map<std::string, std::string> fls_addresses() {
  std::string fls;
  run_oracle_cached({"fls", "-r", "-p", img()}, fls);
  std::map<std::string, std::string> out;
  for (const std::string& line : split_lines(fls)) {
    const size_t tab = line.find('\t'), space = line.find(' ');
    if (tab == std::string::npos || line.compare(0, 4, "r/r ") != 0) continue;
    out[line.substr(tab + 1)] = line.substr(space + 1, tab - space - 2);
  }
  return out;
}

// The streams of many.bin as fls gives them: its name ("" for the unnamed
// one) to the address.
std::map<std::string, std::string> many_streams() {
  std::map<std::string, std::string> out;
  for (const auto& kv : fls_addresses()) {
    if (kv.first.rfind(k_many, 0) != 0) continue;
    const size_t colon = kv.first.find(':');
    out[colon == std::string::npos ? std::string() : kv.first.substr(colon + 1)] = kv.second;
  }
  return out;
}

// Rows of a delimited file as python's csv module reads it (RFC 4180, split
// at sep with no blanks skipped, strict about what follows a closing quote;
// cells trimmed).
std::vector<std::vector<std::string>> csv_rows(const std::string& text, char sep, const std::string& dir) {
  const std::string file = dir + "/table.csv";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return {};
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  static const char* const k_script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8', errors='surrogateescape') as f:\n"
      "    for row in csv.reader(f, delimiter=sys.argv[2], strict=True):\n"
      "        cells = '\\x1f'.join(c.strip() for c in row)\n"
      "        sys.stdout.buffer.write(cells.encode('utf-8', 'surrogateescape') + b'\\x1e')\n";
  std::string out;
  EXPECT_EQ(run_capture({"python3", "-c", k_script, file, std::string(1, sep)}, out), 0);
  std::vector<std::vector<std::string>> rows;
  size_t from = 0;
  for (size_t end = out.find('\x1e'); end != std::string::npos; from = end + 1, end = out.find('\x1e', from))
    rows.push_back(split_fields(out.substr(from, end - from), '\x1f'));
  return rows;
}

class NamesImage : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = nesk_test::make_temp_dir("nesk_names"); }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string m_dir;
};

// Every stream of many.bin, addressed by the id fls gives it, reads as
// ntfs-3g reads it, through the volume's reader (cat), its export and the
// walker's stream reader; the attribute list gives every stream that id.
TEST_F(NamesImage, EveryStreamReadsAsNtfs3gReadsItByItsId) {
  const std::map<std::string, std::string> streams = many_streams();
  ASSERT_EQ(streams.size(), 62u);
  std::set<std::string> fls_ids, our_ids;
  std::vector<std::string> cat_args{"cat-md5", img()}, hash_args{"stream-hash", img()};
  std::map<std::string, std::string> want;  // address to md5
  for (const auto& kv : streams) {
    std::vector<std::string> argv{"ntfscat", "-q"};
    if (!kv.first.empty()) argv.insert(argv.end(), {"-n", kv.first});
    argv.insert(argv.end(), {img(), std::string("/") + k_many});
    std::string bytes;
    ASSERT_EQ(run_capture(argv, bytes), 0) << kv.first;
    want[kv.second] = md5_of(bytes, m_dir);
    fls_ids.insert(kv.second.substr(kv.second.rfind('-') + 1));
    cat_args.push_back(kv.second);
    hash_args.push_back(kv.second);
  }
  for (const std::string& line : split_lines(probe({"attrs", img(), k_many_entry}))) {
    if (line.rfind("attr: type=128 ", 0) != 0) continue;
    const size_t id = line.find("id=") + 3;
    our_ids.insert(line.substr(id, line.find(' ', id) - id));
  }
  EXPECT_EQ(our_ids, fls_ids);
  // On disk the ids repeat: extension records 67 to 99 hold one 128-0 each.
  for (const char* record : {"67", "99"})
    EXPECT_NE(probe({"record", img(), record}).find("attribute: type=128 id=0 name=s"), std::string::npos) << record;

  for (const std::string& line : split_lines(probe(cat_args))) {
    const std::vector<std::string> f = split_fields(line, ' ');
    ASSERT_EQ(f.size(), 2u) << line;
    EXPECT_EQ(f[1], want[f[0]]) << "cat " << f[0];
  }
  size_t hashed = 0;
  for (const std::string& line : split_lines(probe(hash_args))) {
    const std::vector<std::string> f = split_fields(line, ' ');
    ASSERT_GE(f.size(), 2u) << line;
    EXPECT_EQ(f[1], want[f[0]]) << "stream-hash " << f[0];
    ++hashed;
  }
  EXPECT_EQ(hashed, 62u);
  // The export of the volume engine, for streams of the base record and of
  // extension records, resident and not.
  for (const char* name : {"s01", "s05", "s14", "s15", "s29", "s30", "s61"}) {
    const std::string address = streams.at(name);
    std::vector<std::string> argv{probe_path(), "export", img(), address};
    std::string bytes;
    ASSERT_EQ(run_capture(argv, bytes), 0) << address;
    EXPECT_EQ(md5_of(bytes, m_dir), want[address]) << "export " << name;
  }
}

// Each writer lists every stream of many.bin, under its base record.
TEST_F(NamesImage, EveryOutputListsEveryStream) {
  std::set<std::string> names;  // s01 ... s61
  for (const auto& kv : many_streams())
    if (!kv.first.empty()) names.insert(kv.first);
  ASSERT_EQ(names.size(), 61u);

  // The bodyfile: a line per stream, its size and times as fls -m gives them.
  std::string fls;
  ASSERT_EQ(run_oracle_cached({"fls", "-r", "-m", "/", img()}, fls), 0);
  std::map<std::string, std::string> tsk;
  for (const std::string& l : split_lines(fls)) {
    const std::vector<std::string> f = split_fields(l, '|');
    if (f.size() == 11 && f[1].rfind("/streams/many.bin", 0) == 0)
      tsk[f[1]] = f[2].substr(0, f[2].find('-')) + "|" + f[6] + "|" + f[7] + "|" + f[8] + "|" + f[9] + "|" + f[10];
  }
  ASSERT_EQ(tsk.size(), 62u);
  std::map<std::string, std::string> ours;
  for (const std::string& l : split_lines(walker_output({"-bodyfile"}, m_dir))) {
    const std::vector<std::string> f = split_fields(l, '|');
    if (f.size() != 11 || f[1].rfind("[root]\\streams\\many.bin", 0) != 0) continue;
    std::string path = f[1].substr(6, f[1].rfind(" (") - 6);
    for (char& c : path)
      if (c == '\\') c = '/';
    // One line per stream: its own times are those of the base record.
    EXPECT_NE(f[1].find("SI & FN times match"), std::string::npos) << l;
    EXPECT_TRUE(ours.emplace(path, f[2] + "|" + f[6] + "|" + f[7] + "|" + f[8] + "|" + f[9] + "|" + f[10]).second) << l;
  }
  EXPECT_EQ(ours, tsk);

  // The per-path CSV's stream column, the XML listing, the record report
  // and the walker's parse.
  const std::vector<std::vector<std::string>> perpath = csv_rows(walker_output({"-csvperpath"}, m_dir), '|', m_dir);
  ASSERT_FALSE(perpath.empty());
  size_t ads_column = perpath[0].size();
  for (size_t k = 0; k < perpath[0].size(); ++k)
    if (perpath[0][k] == "ADS metadata") ads_column = k;
  ASSERT_LT(ads_column, perpath[0].size());
  std::string ads;
  for (const auto& row : perpath)
    if (row.size() > ads_column && std::find(row.begin(), row.end(), "many.bin") != row.end()) ads = row[ads_column];
  const std::string xml = probe({"list", img(), "\\streams", "1", "xml"});
  const std::string report = probe({"report", img(), k_many_entry});
  const std::string parsed = probe({"parsed", img(), k_many_entry});
  for (const std::string& name : names) {
    // Each stream's data size, as fls gives it (every fifth stream is
    // non-resident: never its allocated size).
    const size_t sz = ads.find(name + " [sz:");
    ASSERT_NE(sz, std::string::npos) << name;
    const size_t from = sz + name.size() + 5;
    const std::string size_cell = ads.substr(from, ads.find(']', from) - from);
    const std::string& listed = tsk["/streams/many.bin:" + name];
    EXPECT_EQ(std::stoull(size_cell, nullptr, 0), std::stoull(split_fields(listed, '|').at(1))) << name;
    EXPECT_NE(xml.find("many.bin:" + name + "<"), std::string::npos) << name;
    EXPECT_NE(report.find("Data Attrib: " + name + "\n"), std::string::npos) << name;
    EXPECT_NE(parsed.find("label=ads name=" + name + " "), std::string::npos) << name;
  }
  size_t data_lines = 0;
  for (const std::string& l : split_lines(report)) data_lines += l.rfind("Data Attrib", 0) == 0;
  EXPECT_EQ(data_lines, 62u);
}

// many.bin's $FILE_NAME lies in extension record 66: every row is the base
// record's (entry 65, its $STANDARD_INFORMATION times), none the extension
// record's.
TEST_F(NamesImage, RowsAreForTheBaseRecord) {
  std::string istat;
  ASSERT_EQ(run_oracle_cached({"istat", img(), "65"}, istat), 0);
  ASSERT_NE(istat.find("Type: 48-0 \tMFT Entry: 66"), std::string::npos) << istat.substr(0, 2000);

  const std::vector<std::vector<std::string>> hash = csv_rows(walker_output({"-hashfile", "md5"}, m_dir), '|', m_dir);
  const std::vector<std::vector<std::string>> perpath = csv_rows(walker_output({"-csvperpath"}, m_dir), '|', m_dir);
  const std::vector<std::vector<std::string>> csv = csv_rows(walker_output({"-csv"}, m_dir), ',', m_dir);
  size_t rows = 0;
  for (const auto* table : {&hash, &perpath, &csv}) {
    for (const auto& row : *table) {
      if (std::find(row.begin(), row.end(), "many.bin") == row.end()) continue;
      ++rows;
      // The entry number is the table's first cell but for the hash file's
      // digest before it.
      const std::string entry = table == &hash ? row[1] : row[0];
      EXPECT_EQ(entry, "0x00000041") << row[0];
    }
  }
  EXPECT_GE(rows, 3u);
  for (const std::string& l : split_lines(walker_output({"-bodyfile"}, m_dir))) {
    const std::vector<std::string> f = split_fields(l, '|');
    if (f.size() == 11 && f[1].find("many.bin") != std::string::npos) {
      EXPECT_EQ(f[2], "65") << l;
    }
  }
  const std::string l2t = walker_output({"-csvl2t"}, m_dir);
  EXPECT_NE(l2t.find("$SI:Last Modified; $SI:Last Access; $SI:Metadata Changed; $SI:Created,,,many.bin,"),
            std::string::npos);
}

// links/one.txt and links/two.txt are one file: the listings and the tree's
// path list give both names, as fls does.
TEST_F(NamesImage, EveryNameInOneFolderIsListed) {
  std::set<std::string> tsk;
  for (const auto& kv : fls_addresses())
    if (kv.first.rfind("links/", 0) == 0) tsk.insert(kv.first.substr(6) + " " + kv.second.substr(0, 3));
  ASSERT_EQ(tsk, (std::set<std::string>{"one.txt 101", "two.txt 101"}));
  for (const char* format : {"csv", "paths", "xml", "default"}) {
    const std::string listing = probe({"list", img(), "\\links", "1", format});
    for (const char* name : {"one.txt", "two.txt"}) EXPECT_NE(listing.find(name), std::string::npos) << format;
  }
  const std::vector<std::vector<std::string>> rows =
      csv_rows(probe({"list", img(), "\\links", "1", "csv", "dec"}), '|', m_dir);
  std::set<std::string> ours;
  for (const auto& row : rows)
    if (row.size() > 5 && row[0] == "file") ours.insert(row[1].substr(row[1].rfind('\\') + 1) + " " + row[5]);
  EXPECT_EQ(ours, tsk);
}

// Names holding "," or "|" are quoted, not changed, and line breaks are
// marked, in every CSV output: python's csv reader gets every name back and
// every row has the header's cells. The bodyfile keeps its own rule.
TEST_F(NamesImage, SeparatorsAndLineBreaksKeepTheirRowAndName) {
  const std::vector<std::string> odd = {"a,b.txt", "a b.txt",           "p|q.txt",
                                        "p;q.txt", "line[LF]break.txt", "cr[CR]name.txt"};
  const struct {
    std::vector<std::string> option;
    char sep;
    size_t name_column;
  } outputs[] = {
      {{"-csv"}, ',', 11}, {{"-csvl2t"}, ',', 9}, {{"-csvperpath"}, '|', 23}, {{"-hashfile", "md5"}, '|', 19}};
  for (const auto& o : outputs) {
    SCOPED_TRACE(o.option[0]);
    const std::vector<std::vector<std::string>> rows = csv_rows(walker_output(o.option, m_dir), o.sep, m_dir);
    ASSERT_GT(rows.size(), 10u);
    std::map<std::string, size_t> seen;
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), rows[0].size()) << row[0];
      ASSERT_GT(row.size(), o.name_column);
      ++seen[row[o.name_column]];
    }
    for (const std::string& name : odd) EXPECT_GT(seen[name], 0u) << name;
  }
  // The listing's CSV too (" | " between cells, as many as the header's).
  const std::vector<std::vector<std::string>> listing =
      csv_rows(probe({"list", img(), "\\odd", "1", "csv"}), '|', m_dir);
  ASSERT_GT(listing.size(), 2u);
  std::set<std::string> listed;
  for (size_t r = 1; r < listing.size(); ++r) {
    ASSERT_EQ(listing[r].size(), listing[0].size()) << listing[r][0];
    if (listing[r][0] == "file") listed.insert(listing[r][1].substr(listing[r][1].rfind('\\') + 1));
  }
  EXPECT_EQ(listed, std::set<std::string>(odd.begin(), odd.end()));
  // The bodyfile: "|" splits fields for mactime, so a name's "|" is written
  // as ";".
  size_t pipes = 0;
  for (const std::string& l : split_lines(walker_output({"-bodyfile"}, m_dir))) {
    ASSERT_EQ(split_fields(l, '|').size(), 11u) << l;
    pipes += l.find("\\odd\\p;q.txt (") != std::string::npos;
  }
  EXPECT_EQ(pipes, 2u);
}

// Names with unpaired surrogates read through one decoder: every route
// gives the text ntfs-3g gives (the unit in its own 3-byte form), two names
// that differ in such a unit stay two, the text resolves back to the entry,
// and copies out get names kept apart.
TEST_F(NamesImage, UnpairedSurrogatesKeepOneTextEverywhere) {
  std::string ntfsls;
  ASSERT_EQ(run_capture({"ntfsls", "-p", "/surrogate", img()}, ntfsls), 0);
  std::set<std::string> names;
  for (const std::string& n : split_lines(ntfsls))
    if (n != "." && n != "..") names.insert(n);
  ASSERT_EQ(names.size(), 4u);
  const std::string lone_d800 = "lone\xed\xa0\x80.txt", lone_d801 = "lone\xed\xa0\x81.txt";
  const std::string mixed =
      "\xed\xa0\x80"
      "A\xf0\x9f\x98\x80.txt";
  EXPECT_EQ(names.count(lone_d800) + names.count(lone_d801) + names.count(mixed), 3u);

  const std::string paths = probe({"paths", img()});
  const std::string index = probe({"ls", img(), "/surrogate"});
  const std::string hash = walker_output({"-hashfile", "md5"}, m_dir);
  std::map<std::string, std::string> entries;
  for (const std::string& name : names) {
    EXPECT_NE(paths.find("\\surrogate\\" + name + "\n"), std::string::npos) << name;
    EXPECT_NE(index.find(" " + name + "\n"), std::string::npos) << name;
    EXPECT_NE(hash.find("|" + name + "|"), std::string::npos) << name;
    int status = 1;
    const std::string resolved = probe({"resolve", img(), "/surrogate/" + name}, &status);
    ASSERT_EQ(status, 0) << name;
    entries[name] = resolved.substr(7, resolved.find('\n') - 7);
    const std::string report = probe({"report", img(), entries[name]});
    EXPECT_NE(report.find("Filename Attrib: " + name + "\n"), std::string::npos) << name;
  }
  EXPECT_NE(entries[lone_d800], entries[lone_d801]);

  // Copied out: "~D800" and "~D801" keep the two lone names apart.
  const std::string copies = m_dir + "/copies";
  std::filesystem::create_directory(copies);
  for (const std::string& name : {lone_d800, lone_d801})
    probe({"entries", img(), "csv", "--copy", copies, "--normal-data", "--entry", entries[name]});
  std::map<std::string, std::string> copied;  // suffix to content
  for (const auto& f : std::filesystem::recursive_directory_iterator(copies)) {
    if (!f.is_regular_file()) continue;
    const std::string file = f.path().filename().string();
    for (const char* suffix : {"lone\xef\xbf\xbd~D800.txt.bin", "lone\xef\xbf\xbd~D801.txt.bin"})
      if (file.size() > std::strlen(suffix) &&
          file.compare(file.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
        copied[suffix] = file_contents(f.path().string());
  }
  EXPECT_EQ(copied, (std::map<std::string, std::string>{{"lone\xef\xbf\xbd~D800.txt.bin", "lone d800\n"},
                                                        {"lone\xef\xbf\xbd~D801.txt.bin", "lone d801\n"}}));
}

// A path naming a stream the file lacks is not found.
TEST_F(NamesImage, MissingStreamIsNotFound) {
  int status = 0;
  probe({"resolve", img(), "/streams/many.bin:nosuchstream"}, &status);
  EXPECT_EQ(status, 1);
  for (const char* path : {"/streams/many.bin:s29", "/streams/many.bin:S61", "/streams/many.bin"}) {
    const std::string out = probe({"resolve", img(), path}, &status);
    EXPECT_EQ(status, 0) << path;
    EXPECT_EQ(out.rfind("entry: 65\n", 0), 0u) << path << "\n" << out;
  }
}

}  // namespace
