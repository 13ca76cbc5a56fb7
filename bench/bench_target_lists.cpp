// Target lists on the walker's volumes: `brimlock32 -image IMG -csv -outfile
// OUT` with a list of targets beside the same walk without one, in turn, nine
// pairs each, the median of the pairs' ratios counting (a pair runs close
// together, so a machine slowed by others' work slows both alike; a
// machine shared with others slows one run of a pair now and then, which
// the median of nine passes over more steadily than that of five). Each
// ratio is taken of the processor time and of the wall time (a loaded
// machine keeps the first steadier), and both are shown.
//
// On the volume of a million files (2 GiB, folders d000..d999 of 1,000 empty
// files file_NNNNNNN.txt each, NNNNNNN the file's number over the whole
// volume): -filter_name with 1,000 parts of names, -filter_ext with 1,000
// extensions and -filter_wildcard 1,000 times (each at most 1.5 times the
// unfiltered walk's wall time) and -filter_inode with 100,000 record numbers;
// the names also against `fls -r -m / IMG | grep -F -i -f NAMES` (at most
// half its time).
//
// On that volume and on the one of 200,000 files (folders of 100,000):
// -filter_file with 1,000, 10,000 and 100,000 paths, each at most 1.5 times
// the unfiltered walk in processor and in wall time; the 10,000 paths on a
// million files at most 6 times their processor time on 200,000. Paths the
// folders' indexes do not find are looked for again among the records, in
// one pass over them: on the million files 1,000 paths of which 10 name
// files not there (in folders that are) at most 1.2 times the processor
// time of the same 1,000 paths with none missing, paired with them as a
// list with the unfiltered walk, in at most 32 MB; on the 200,000 files
// 100,000 paths of which 1,000 are missing at most 1.5 times the
// unfiltered walk in processor and in wall time. Lists of
// 100,000 items: parts of names, full names, extensions (every file has the
// last) and record numbers, and as many wildcards as a script holds words
// for (32,768); each at most 1.3 times the unfiltered walk in processor
// time, 1.5 times in wall time and 32 MB. And a filter that takes every
// entry (-filter_ext txt): at most 1.10 times in processor time.
//
// The long lists go through -script (as one argument each they would pass
// the 128 KiB the system allows one), the others on the command line. The
// rows of each list's last run must name exactly the files its list selects
// (and grep's lines the same files). A list over three times its bound in its
// first pair is not run again (more runs would not bring it within).
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_run.h"

namespace {

// The volume a bench walks: its image, files and files a folder.
struct volume {
  std::string image;
  long files;
  long folder_files;
  const char* size_mib;
  const char* folder_arg;  // the builder's folder size, or null for its own
};

const volume k_million = {NESK_BENCH_IMAGES "/walker_1m.img", 1000000, 1000, "2048", "1000"};
const volume k_200k = {NESK_BENCH_IMAGES "/default_csv_200k.img", 200000, 100000, "1024", nullptr};
const int k_pairs = 9;
const size_t k_list_items = 1000;
const long k_long_list = 100000;
// A script holds at most 65,536 words: "-filter_wildcard PATTERN" is two.
const long k_most_wildcards = 32768;

// The volume the lists are made for (set before each is made).
long k_files = k_million.files;
long k_folder_files = k_million.folder_files;

// Numbers that look random, the same every run.
struct number_source {
  uint64_t x = 88172645463325252ull;
  long below(long n) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    return long((x >> 33) % uint64_t(n));
  }
};

std::string file_name(long i) { return formatted_text("file_%07ld.txt", i); }

std::string file_path(long i) { return formatted_text("\\d%03ld\\%s", i / k_folder_files, file_name(i).c_str()); }

// The file number of a name file_NNNNNNN.txt (any case), or -1.
long file_number(const std::string& name) {
  if (name.size() != 16 || strncasecmp(name.c_str(), "file_", 5) != 0 || strcasecmp(name.c_str() + 12, ".txt") != 0)
    return -1;
  long i = 0;
  for (size_t k = 5; k < 12; ++k) {
    if (name[k] < '0' || name[k] > '9') return -1;
    i = i * 10 + (name[k] - '0');
  }
  return i < k_files ? i : -1;
}

// text with each letter in upper or lower case, at random.
std::string mixed_case(std::string text, number_source& random) {
  for (char& c : text)
    if (std::isalpha(static_cast<unsigned char>(c)) && random.below(2)) c = char(std::toupper(c));
  return text;
}

std::string joined(const std::vector<std::string>& items, char sep) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += sep;
    text += item;
  }
  return text;
}

// A list of targets and the files (by number) it selects.
struct target_list {
  std::vector<std::string> items;
  std::vector<char> selects = std::vector<char>(size_t(k_files), 0);

  void select(long i) { selects[size_t(i)] = 1; }
  size_t count() const {
    size_t n = 0;
    for (char s : selects) n += s;
    return n;
  }
};

// Parts of names, in mixed case: four in ten name one file ("file_0012345",
// "0012345.txt"), three a hundred ("_00123": file_0012300 to 0012399;
// "2345.txt": every name ending so), three none ("file_1234567": every
// number starts with 0; "invoice_0042.pdf", "img_0042.jpg"). Each holds a
// '_' or a '.', so that none is found in a folder's name or in fls's other
// fields.
target_list name_list() {
  number_source random;
  target_list list;
  for (size_t k = 0; k < k_list_items; ++k) {
    const size_t kind = k % 10;
    std::string item;
    if (kind < 4) {
      const long i = random.below(k_files);
      item = formatted_text(kind < 2 ? "file_%07ld" : "%07ld.txt", i);
      list.select(i);
    } else if (kind < 6) {
      const long p = random.below(k_files / 100);
      item = formatted_text("_%05ld", p);
      for (long d = 0; d < 100; ++d) list.select(p * 100 + d);
    } else if (kind < 7) {
      const long p = random.below(10000);
      item = formatted_text("%04ld.txt", p);
      for (long j = 0; j < k_files / 10000; ++j) list.select(j * 10000 + p);
    } else if (kind < 8) {
      item = formatted_text("file_1%06ld", random.below(1000000));
    } else if (kind < 9) {
      item = formatted_text("invoice_%04ld.pdf", random.below(10000));
    } else {
      item = formatted_text("img_%04ld.jpg", random.below(10000));
    }
    list.items.push_back(mixed_case(item, random));
  }
  return list;
}

// Extensions, in mixed case: 999 that no name has, near ones included ("tx",
// "txtx", "xt", "text"), then "TXT" (every file).
target_list extension_list() {
  number_source random;
  target_list list;
  std::set<std::string> taken = {"txt"};
  const char* const common[] = {"doc", "docx", "pdf", "jpg",  "jpeg", "png",  "gif", "xls", "xlsx", "ppt",
                                "zip", "rar",  "7z",  "exe",  "dll",  "sys",  "lnk", "log", "ini",  "dat",
                                "db",  "evtx", "pf",  "tmp",  "bak",  "csv",  "xml", "htm", "html", "js",
                                "mp3", "mp4",  "avi", "mov",  "eml",  "msg",  "pst", "iso", "vmdk", "tx",
                                "xt",  "txtx", "t",   "text", "txt1", "ttxt", "tx_"};
  for (const char* ext : common)
    if (taken.insert(ext).second) list.items.push_back(mixed_case(ext, random));
  const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  while (list.items.size() < k_list_items - 1) {
    std::string ext;
    for (long n = 2 + random.below(4); n > 0; --n) ext += letters[random.below(36)];
    if (taken.insert(ext).second) list.items.push_back(mixed_case(ext, random));
  }
  // Last, so that every file is compared with the whole list, as every file
  // of a real volume that no extension selects is.
  list.items.push_back("TXT");
  for (long i = 0; i < k_files; ++i) list.select(i);
  return list;
}

// Patterns, in mixed case: four in ten name one file ("*0012345*",
// "file_0012345.t?t"), three a hundred ("file_0123?4*": file_01230x4 to
// file_01239x4; "_00123??.t?t"), three none ("*.doc", "file_1*",
// "*report*2019*", "img_????.jpg").
target_list wildcard_list() {
  number_source random;
  target_list list;
  for (size_t k = 0; k < k_list_items; ++k) {
    const size_t kind = k % 10;
    std::string item;
    if (kind < 4) {
      const long i = random.below(k_files);
      item = formatted_text(kind < 2 ? "*%07ld*" : "file_%07ld.t?t", i);
      list.select(i);
    } else if (kind < 6) {
      const long q = random.below(1000), y = random.below(10);
      item = formatted_text("file_%04ld?%ld*", q, y);
      for (long x = 0; x < 10; ++x)
        for (long z = 0; z < 10; ++z) list.select(q * 1000 + x * 100 + y * 10 + z);
    } else if (kind < 7) {
      const long p = random.below(k_files / 100);
      item = formatted_text("_%05ld??.t?t", p);
      for (long d = 0; d < 100; ++d) list.select(p * 100 + d);
    } else {
      const long kind_of_none = random.below(4), n = random.below(100);
      item = kind_of_none == 0   ? std::string("*.doc")
             : kind_of_none == 1 ? formatted_text("*report*20%02ld*", n)
             : kind_of_none == 2 ? formatted_text("img_??%02ld.jpg", n)
                                 : formatted_text("file_1%02ld*", n);
    }
    list.items.push_back(mixed_case(item, random));
  }
  return list;
}

// Every tenth file by its record number (taken from the unfiltered walk's
// rows).
target_list inode_list(const std::vector<uint64_t>& records) {
  target_list list;
  for (long i = 0; i < k_files; i += 10) {
    list.items.push_back(std::to_string(records[size_t(i)]));
    list.select(i);
  }
  return list;
}

// Every step-th file of the volume, first the file 0: step so that count
// files are taken.
long list_step(long count) { return std::max(1L, k_files / count); }

// Parts of names "file_NNNNNNN" (one file each), full names
// "FILE_NNNNNNN.TXT", record numbers and paths of 100,000 files; patterns
// "file_NNNNNNN.t?t" of 32,768.
target_list long_name_list(bool full) {
  number_source random;
  target_list list;
  const long step = list_step(k_long_list);
  for (long i = 0; i < k_files && long(list.items.size()) < k_long_list; i += step) {
    list.items.push_back(full ? mixed_case(file_name(i), random) : mixed_case(file_name(i).substr(0, 12), random));
    list.select(i);
  }
  return list;
}

target_list long_wildcard_list() {
  number_source random;
  target_list list;
  const long step = list_step(k_most_wildcards);
  for (long i = 0; i < k_files && long(list.items.size()) < k_most_wildcards; i += step) {
    list.items.push_back(mixed_case(formatted_text("file_%07ld.t?t", i), random));
    list.select(i);
  }
  return list;
}

target_list long_inode_list(const std::vector<uint64_t>& records) {
  target_list list;
  const long step = list_step(k_long_list);
  for (long i = 0; i < k_files && long(list.items.size()) < k_long_list; i += step) {
    list.items.push_back(std::to_string(records[size_t(i)]));
    list.select(i);
  }
  return list;
}

// Paths of count files, spread over the volume; with missing, that many of
// them, spread over the list, replaced by paths of files not there in
// folders that are: in turn a name the next folder does not hold (the
// file's own, which lies in its folder) and one no file has.
target_list path_list(long count, long missing = 0) {
  target_list list;
  const long step = list_step(count);
  const long every = missing > 0 ? std::max(1L, count / missing) : 0;
  const long folders = k_files / k_folder_files;
  long missed = 0;
  for (long i = 0; i < k_files && long(list.items.size()) < count; i += step) {
    const long k = long(list.items.size());
    if (every > 0 && missed < missing && k % every == every / 2) {
      const long folder = i / k_folder_files;
      list.items.push_back(missed % 2 == 0
                               ? formatted_text("\\d%03ld\\%s", (folder + 1) % folders, file_name(i).c_str())
                               : formatted_text("\\d%03ld\\file_%07ld.tmp", folder, i));
      ++missed;
      continue;
    }
    list.items.push_back(file_path(i));
    list.select(i);
  }
  return list;
}

// 99,999 extensions no name has, then "txt" (every file).
target_list long_extension_list() {
  target_list list;
  for (long k = 0; k + 1 < k_long_list; ++k) list.items.push_back(formatted_text("x%05ld", k));
  list.items.push_back("txt");
  for (long i = 0; i < k_files; ++i) list.select(i);
  return list;
}

target_list every_file_list() {
  target_list list;
  list.items.push_back("txt");
  for (long i = 0; i < k_files; ++i) list.select(i);
  return list;
}

// The files (by number) the rows of a -csv output name, and with records
// each one's record number; false when it cannot be read.
bool read_csv_files(const std::string& path, std::vector<char>& files, std::vector<uint64_t>* records) {
  files.assign(size_t(k_files), 0);
  if (records) records->assign(size_t(k_files), 0);
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // mft entry, ..., name (12th), path, ...; no name here holds a comma.
    const std::vector<std::string> f = split_fields(line, ',');
    if (f.size() < 13) continue;
    const long i = file_number(f[11]);
    if (i < 0) continue;
    files[size_t(i)] = 1;
    if (records) (*records)[size_t(i)] = std::strtoull(f[0].c_str(), nullptr, 16);
  }
  return true;
}

// The files (by number) the bodyfile lines at path name, "($FILE_NAME)"
// lines included.
bool read_bodyfile_files(const std::string& path, std::vector<char>& files) {
  files.assign(size_t(k_files), 0);
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split_fields(line, '|');
    if (f.size() < 2) continue;
    std::string name = f[1].substr(f[1].rfind('/') + 1);
    name = name.substr(0, name.find(' '));
    const long i = file_number(name);
    if (i >= 0) files[size_t(i)] = 1;
  }
  return true;
}

// How files differ from those list selects: the files there, and the ones
// missing or not selected.
struct file_difference {
  size_t files = 0, wrong = 0;
};

file_difference compare_files(const char* whose, const std::vector<char>& files, const target_list& list) {
  file_difference d;
  size_t missing = 0, extra = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    d.files += files[i];
    if (files[i] && !list.selects[i]) ++extra;
    if (!files[i] && list.selects[i]) ++missing;
  }
  d.wrong = missing + extra;
  std::printf("  %s: %zu files, %zu of the %zu the list selects missing, %zu it does not select\n", whose, d.files,
              missing, list.count(), extra);
  return d;
}

bool write_text(const std::string& path, const std::string& text) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  return f && std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
}

// One list run against the unfiltered walk.
struct list_bench {
  std::string what;                  // "-filter_name, 1,000 names"
  std::vector<std::string> options;  // after the walk's own
  target_list list;
  double most = 0;                // of the unfiltered walk's wall time, or 0 for none
  double most_cpu = 0;            // of its processor time, or 0 for none
  double most_mb = 0;             // peak resident size, or 0 for none
  double* cpu_seconds = nullptr;  // where the median processor time goes, when wanted
  bool against_grep = false;
  std::string script;  // the text of the -script the options name, if any
  // What the list is paired with: the unfiltered walk, or the same walk with
  // these options after its own (and the text of the -script they name).
  std::string against_what = "the unfiltered walk";
  std::vector<std::string> against_options;
  std::string against_script;
};

// The median of a few figures (at least one).
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A list bench whose list goes through a script of one line "WORD ITEM|...".
list_bench script_bench(const std::string& what, target_list list, const std::string& word, const std::string& script,
                        double most, double most_cpu, double most_mb) {
  list_bench b;
  b.what = what;
  b.list = std::move(list);
  b.options = {"-script", script};
  b.script = word + " " + joined(b.list.items, '|') + "\n";
  b.most = most;
  b.most_cpu = most_cpu;
  b.most_mb = most_mb;
  return b;
}

// The same with a word given once for each item, a line each.
list_bench script_bench_repeated(const std::string& what, target_list list, const std::string& word,
                                 const std::string& script, double most, double most_cpu, double most_mb) {
  list_bench b = script_bench(what, std::move(list), word, script, most, most_cpu, most_mb);
  b.script.clear();
  for (const std::string& item : b.list.items) b.script += word + " " + item + "\n";
  return b;
}

// The benches of volume v (with the short lists and fls on the volume of a
// million files); failed is set when one misses a bound, a run fails or its
// rows are wrong. False when the volume or its first walk cannot be had.
// The median processor time of the 10,000 paths' runs on each volume.
double g_paths_cpu_200k = 0, g_paths_cpu_million = 0;

// Only the benches whose description holds this text, when not empty.
std::string g_only_benches;

bool run_volume(const volume& v, const std::string& label, bool short_lists, bool& failed) {
  k_files = v.files;
  k_folder_files = v.folder_files;
  const std::string folder_arg = v.folder_arg ? v.folder_arg : "";
  if (!ensure_big_volume(NESK_MAKE_BIG_VOLUME, v.image, v.files, v.size_mib, folder_arg)) {
    std::fprintf(stderr, "err: cannot build %s\n", v.image.c_str());
    return false;
  }
  const std::string work = NESK_BENCH_WORK;
  mkdir(work.c_str(), 0755);
  const std::string all_out = work + "/unfiltered.csv", list_out = work + "/list.csv";
  const std::string grep_out = work + "/fls_grep.body", names_file = work + "/names.txt";
  const std::vector<std::string> walk = {NESK_WALKER, "-image", v.image, "-csv", "-quiet", "-outfile"};
  std::vector<std::string> unfiltered = walk;
  unfiltered.push_back(all_out);

  // One walk not timed (the volume is then held in memory for every run);
  // its rows give each file's record number.
  unlink(all_out.c_str());
  std::vector<char> files;
  std::vector<uint64_t> records;
  const timed_run first = run_timed(unfiltered, std::string());
  size_t walked = 0;
  if (first.status == 0 && read_csv_files(all_out, files, &records))
    for (char f : files) walked += f;
  if (walked != size_t(k_files)) {
    std::fprintf(stderr, "err: the unfiltered walk of %s (exit status %d) named %zu of the %ld files\n",
                 v.image.c_str(), first.status, walked, k_files);
    return false;
  }

  std::vector<list_bench> benches;
  const double most = 1.5, most_cpu = 1.3, most_mb = 32;
  if (short_lists) {
    benches.resize(4);
    benches[0].what = "-filter_name, 1,000 names";
    benches[0].list = name_list();
    benches[0].options = {"-filter_name", joined(benches[0].list.items, ',')};
    benches[0].most = 1.5;
    benches[0].against_grep = true;
    benches[1].what = "-filter_ext, 1,000 extensions";
    benches[1].list = extension_list();
    benches[1].options = {"-filter_ext", joined(benches[1].list.items, ',')};
    benches[1].most = 1.5;
    benches[2].what = "-filter_wildcard x 1,000";
    benches[2].list = wildcard_list();
    for (const std::string& pattern : benches[2].list.items) {
      benches[2].options.push_back("-filter_wildcard");
      benches[2].options.push_back(pattern);
    }
    benches[2].most = 1.5;
    benches[3] = script_bench("-filter_inode, 100,000 numbers", inode_list(records), "-filter_inode",
                              work + "/inodes.script", most, most_cpu, most_mb);
  }
  const struct {
    long count;
    const char* text;
    double most_mb;
  } path_counts[] = {{1000, "1,000", 64}, {10000, "10,000", 64}, {k_long_list, "100,000", most_mb}};
  for (const auto& paths : path_counts) {
    benches.push_back(script_bench(label + "-filter_file, " + paths.text + " paths", path_list(paths.count),
                                   "-filter_file", work + formatted_text("/paths_%ld.script", paths.count), 1.5, 1.5,
                                   paths.most_mb));
    if (paths.count == 10000) benches.back().cpu_seconds = short_lists ? &g_paths_cpu_million : &g_paths_cpu_200k;
  }
  if (short_lists) {
    // What the pass over the records costs for 10 paths not found: the
    // list paired with the same list found whole.
    list_bench missing = script_bench("-filter_file, 1,000 paths, 10 missing", path_list(1000, 10), "-filter_file",
                                      work + "/paths_missing_1000.script", 0, 1.2, 32);
    const list_bench whole =
        script_bench("", path_list(1000), "-filter_file", work + "/paths_whole_1000.script", 0, 0, 0);
    missing.against_what = "the same 1,000 paths, none missing";
    missing.against_options = whole.options;
    missing.against_script = whole.script;
    benches.push_back(std::move(missing));
  } else {
    benches.push_back(script_bench(label + "-filter_file, 100,000 paths, 1,000 missing", path_list(k_long_list, 1000),
                                   "-filter_file", work + "/paths_missing_100000.script", 1.5, 1.5, 0));
  }
  benches.push_back(script_bench(label + "-filter_name, 100,000 names", long_name_list(false), "-filter_name",
                                 work + "/long_names.script", most, most_cpu, most_mb));
  benches.push_back(script_bench(label + "-filter_fullname, 100,000 names", long_name_list(true), "-filter_fullname",
                                 work + "/long_fullnames.script", most, most_cpu, most_mb));
  benches.push_back(script_bench(label + "-filter_ext, 100,000 extensions", long_extension_list(), "-filter_ext",
                                 work + "/long_extensions.script", most, most_cpu, most_mb));
  benches.push_back(script_bench_repeated(label + "-filter_wildcard x 32,768", long_wildcard_list(), "-filter_wildcard",
                                          work + "/long_wildcards.script", most, most_cpu, most_mb));
  benches.push_back(script_bench(label + "-filter_inode, 100,000 numbers", long_inode_list(records), "-filter_inode",
                                 work + "/long_inodes.script", most, most_cpu, most_mb));
  {
    list_bench every;
    every.what = label + "-filter_ext txt (every file)";
    every.list = every_file_list();
    every.options = {"-filter_ext", "txt"};
    every.most_cpu = 1.10;
    benches.push_back(std::move(every));
  }
  if (!g_only_benches.empty())
    benches.erase(std::remove_if(benches.begin(), benches.end(),
                                 [](const list_bench& b) { return b.what.find(g_only_benches) == std::string::npos; }),
                  benches.end());
  bool written =
      benches.empty() || !benches[0].against_grep || write_text(names_file, joined(benches[0].list.items, '\n') + "\n");
  for (const list_bench& bench : benches) {
    if (!bench.script.empty()) written = written && write_text(bench.options[1], bench.script);
    if (!bench.against_script.empty()) written = written && write_text(bench.against_options[1], bench.against_script);
  }
  if (!written) {
    std::fprintf(stderr, "err: cannot write the lists into %s\n", work.c_str());
    return false;
  }
  const std::vector<std::string> fls = {"fls", "-r", "-m", "/", v.image};
  const std::vector<std::string> grep = {"grep", "-F", "-i", "-f", names_file};

  for (list_bench& bench : benches) {
    std::vector<std::string> listed = walk;
    listed.push_back(list_out);
    listed.insert(listed.end(), bench.options.begin(), bench.options.end());
    std::vector<std::string> paired = unfiltered;
    paired.insert(paired.end(), bench.against_options.begin(), bench.against_options.end());
    std::vector<timed_run> all_runs, list_runs, peer_runs;
    std::vector<double> ratios, cpu_ratios, cpu_times;
    bool ran = true;
    double peak_mb = 0, all_peak_mb = 0;
    for (int pair = 0; pair < k_pairs; ++pair) {
      unlink(all_out.c_str());
      all_runs.push_back(run_timed(paired, std::string()));
      unlink(list_out.c_str());
      list_runs.push_back(run_timed(listed, std::string()));
      if (bench.against_grep) peer_runs.push_back(run_timed_piped(fls, grep, grep_out));
      ran = ran && all_runs.back().status == 0 && list_runs.back().status == 0 &&
            (!bench.against_grep || peer_runs.back().status == 0 || peer_runs.back().status == 1);
      peak_mb = std::max(peak_mb, list_runs.back().peak_mb);
      all_peak_mb = std::max(all_peak_mb, all_runs.back().peak_mb);
      if (ran && all_runs.back().seconds > 0 && all_runs.back().cpu_seconds > 0) {
        ratios.push_back(list_runs.back().seconds / all_runs.back().seconds);
        cpu_ratios.push_back(list_runs.back().cpu_seconds / all_runs.back().cpu_seconds);
        cpu_times.push_back(list_runs.back().cpu_seconds);
      }
      const double bound = std::max(bench.most, bench.most_cpu);
      if (!ran || list_runs.back().seconds > 3 * bound * all_runs.back().seconds) break;
    }
    const double ratio = ratios.empty() ? 0 : median(ratios);
    const double cpu_ratio = cpu_ratios.empty() ? 0 : median(cpu_ratios);
    if (bench.cpu_seconds) *bench.cpu_seconds = cpu_times.empty() ? 0 : median(cpu_times);
    std::printf(
        "%s: %.3f s (%s), cpu %.3f s, peak RSS %.1f MB; %s %.3f s (%s), cpu %.3f s, peak RSS %.1f MB; "
        "median ratios of %zu pairs: cpu %.3g, wall %.3g\n",
        bench.what.c_str(), best_seconds(list_runs), all_seconds(list_runs).c_str(), list_runs.back().cpu_seconds,
        peak_mb, bench.against_what.c_str(), best_seconds(all_runs), all_seconds(all_runs).c_str(),
        all_runs.back().cpu_seconds, all_peak_mb, ratios.size(), cpu_ratio, ratio);
    if (!ran) {
      std::fprintf(stderr, "err: %s: a run failed (exit status %d, unfiltered %d%s)\n", bench.what.c_str(),
                   list_runs.back().status, all_runs.back().status,
                   bench.against_grep ? formatted_text(", fls | grep %d", peer_runs.back().status).c_str() : "");
      failed = true;
    }
    // Processor time beside wall time: the bounds a bench has (0: none).
    const bool within =
        (bench.most_cpu == 0 || cpu_ratio <= bench.most_cpu) && (bench.most == 0 || ratio <= bench.most);
    std::string limit;
    if (bench.most_cpu > 0) limit += formatted_text("cpu %.3g", bench.most_cpu);
    if (bench.most > 0) limit += formatted_text("%swall %.3g", limit.empty() ? "" : " ", bench.most);
    note_bound(bench.what + " / " + bench.against_what, formatted_text("cpu %.3g wall %.3g", cpu_ratio, ratio), limit,
               ran && within);
    failed = failed || !within;
    if (bench.most_mb > 0) {
      note_bound(bench.what + ": peak resident size", formatted_text("%.1f MB", peak_mb),
                 formatted_text("at most %.0f MB", bench.most_mb), ran && peak_mb <= bench.most_mb);
      failed = failed || peak_mb > bench.most_mb;
    }
    // The rows of the last run (and grep's lines) name the files the list
    // selects, no other.
    bool rows_read = ran && read_csv_files(list_out, files, nullptr);
    file_difference rows;
    if (rows_read) rows = compare_files("rows", files, bench.list);
    if (bench.against_grep) {
      std::vector<double> peer_ratios;
      for (size_t k = 0; k < peer_runs.size() && k < list_runs.size(); ++k)
        if (peer_runs[k].seconds > 0) peer_ratios.push_back(list_runs[k].seconds / peer_runs[k].seconds);
      const double peer_ratio = peer_ratios.empty() ? 0 : median(peer_ratios);
      std::printf("fls -r -m / | grep -F -i -f NAMES: %.3f s (%s); median ratio %.3g, at most 0.5\n",
                  best_seconds(peer_runs), all_seconds(peer_runs).c_str(), peer_ratio);
      note_bound(bench.what + " / fls -r -m / | grep -F -i -f", formatted_text("%.3g", peer_ratio), "at most 0.5",
                 ran && peer_ratio <= 0.5);
      failed = failed || peer_ratio > 0.5;
      rows_read = rows_read && read_bodyfile_files(grep_out, files);
      if (rows_read) rows.wrong += compare_files("grep's lines", files, bench.list).wrong;
    }
    const bool rows_right = rows_read && rows.wrong == 0;
    note_bound(bench.what + ": the files its rows name",
               !rows_read   ? std::string("not read")
               : rows_right ? formatted_text("%zu files", rows.files)
                            : formatted_text("%zu wrong", rows.wrong),
               "those it selects", rows_right);
    failed = failed || !rows_right;
  }
  unlink(all_out.c_str());
  unlink(list_out.c_str());
  unlink(grep_out.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // "200k" or "1m" runs the benches of that volume alone; a text after it,
  // the benches whose description holds it ("paths").
  const std::string only = argc > 1 ? argv[1] : "";
  if (argc > 2) g_only_benches = argv[2];
  bool failed = false;
  if ((only.empty() || only == "200k") && !run_volume(k_200k, "200,000 files: ", false, failed)) return 1;
  if ((only.empty() || only == "1m") && !run_volume(k_million, "", true, failed)) return 1;
  if (only.empty()) {
    // The same 10,000 paths cost what the volume's size costs, not more.
    const double growth = g_paths_cpu_200k > 0 ? g_paths_cpu_million / g_paths_cpu_200k : 0;
    std::printf("-filter_file, 10,000 paths: cpu %.3f s on a million files, %.3f s on 200,000: %.3g times\n",
                g_paths_cpu_million, g_paths_cpu_200k, growth);
    const bool met = growth > 0 && growth <= 6;
    note_bound("-filter_file, 10,000 paths: a million files / 200,000", formatted_text("cpu %.3g", growth), "cpu 6",
               met);
    failed = failed || !met;
  }
  std::fflush(stdout);
  if (failed) {
    std::fprintf(stderr, "err: a list over its bound, a run failed, or rows other than the list selects\n");
    return 1;
  }
  return 0;
}
