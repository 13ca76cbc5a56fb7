// The in-memory dictionary store: inserts, the reverse index, every lookup
// form, shapes and the dump text.
#include "util/dict_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef std::vector<int> values;

// One scenario on a fresh store. The loop in EdgeCases builds the store from kinds and reverse,
// calls run, and compares both its return value and the values it left in the output.
struct store_case {
  const char* name;
  // One entry per dictionary, in index order: kinds 0 and 1 hold text, kind 2 holds 64-bit
  // integers and kind 3 holds doubles.
  std::vector<int> kinds;
  // Turns on the reverse index from value to entries, which remove_value depends on.
  bool reverse;
  // Fills the store; returns the values of the query and its result.
  std::function<bool(dict_store&, values&)> run;
  bool want_ok;
  // Compared as a whole vector, so the order of the results matters as well as their content.
  values want;
};

}  // namespace

TEST(DictStore, EdgeCases) {
  const store_case cases[] = {
      {"text keys are stored lower-cased and looked up without case",
       {0, 1},
       false,
       [](dict_store& s, values& out) {
         std::string key = "ReadMe.TXT";
         EXPECT_TRUE(s.insert_text(0, key, 7));
         EXPECT_EQ(key, "ReadMe.TXT");  // the caller's text is left alone
         std::string query = "README.txt";
         EXPECT_EQ(s.find_text(query), 7);
         EXPECT_EQ(query, "README.txt");
         // The _in form compares the query as given. Stored keys are lower case, so only a
         // lower-case query can match there, while lookup_text folds the query first.
         values exact;
         EXPECT_FALSE(s.lookup_text_in(query, 0, exact));  // exact form: no match
         EXPECT_TRUE(s.lookup_text_in("readme.txt", 0, exact));
         return s.lookup_text(query, out);
       },
       true,
       {7}},
      {"a duplicate (key, value) gives two entries",
       {2},
       true,
       [](dict_store& s, values& out) {
         // The arguments are the dictionary, the low and high 32 bits of the key, and the value.
         EXPECT_TRUE(s.insert(0, 5, 0, 3));
         EXPECT_TRUE(s.insert(0, 5, 0, 3));
         return s.lookup_u64(5, out);
       },
       true,
       {3, 3}},
      {"one remove_value deletes both duplicates",
       {2},
       true,
       [](dict_store& s, values& out) {
         s.insert(0, 5, 0, 3);
         s.insert(0, 5, 0, 3);
         s.insert(0, 5, 0, 4);
         EXPECT_TRUE(s.remove_value(3));
         EXPECT_FALSE(s.remove_value(3));  // gone from the reverse index too
         return s.lookup_u64(5, out);
       },
       true,
       {4}},
      {"remove_value reaches every dictionary",
       {0, 2, 2},
       true,
       [](dict_store& s, values& out) {
         // The same value goes under "name" in dictionary 0, 100 in dictionary 1 and 200 in
         // dictionary 2, so a single remove_value has three entries to find.
         EXPECT_TRUE(s.insert_text_two_u64("Name", 100, 200, -9));
         EXPECT_TRUE(s.insert_text_two_u64("other", 100, 201, 2));
         EXPECT_TRUE(s.remove_value(-9));
         values v;
         EXPECT_FALSE(s.lookup_text("name", v));
         EXPECT_FALSE(s.lookup_u64(200, v));
         // Key 100 was shared by both records; only the entry of the removed value is gone.
         return s.lookup_u64(100, out);
       },
       true,
       {2}},
      {"nearest of 20 is 20",
       {2},
       false,
       [](dict_store& s, values& out) {
         // Each value is its key plus 1, so an expected 21 stands for key 20 and cannot be
         // confused with the key itself.
         for (uint32 k : {10u, 20u, 30u}) s.insert(0, k, 0, int(k) + 1);
         return s.nearest_u64(20, out);
       },
       true,
       {21}},
      {"nearest of 25 is 20",
       {2},
       false,
       [](dict_store& s, values& out) {
         for (uint32 k : {10u, 20u, 30u}) s.insert(0, k, 0, int(k) + 1);
         return s.nearest_u64(25, out);
       },
       true,
       {21}},
      {"nearest of 5: every key is greater",
       {2},
       false,
       [](dict_store& s, values& out) {
         for (uint32 k : {10u, 20u, 30u}) s.insert(0, k, 0, int(k) + 1);
         return s.nearest_u64(5, out);
       },
       false,
       {}},
      {"nearest of 35: every key is smaller",
       {2},
       false,
       [](dict_store& s, values& out) {
         for (uint32 k : {10u, 20u, 30u}) s.insert(0, k, 0, int(k) + 1);
         // The query has to lie within the span of the keys: 35 fails even though 30 lies below
         // it.
         return s.nearest_u64(35, out);
       },
       false,
       {}},
      {"kinds 0 and 4 are refused and leave every lookup failing",
       {0, 4},
       false,
       [](dict_store& s, values& out) {
         // One unknown kind refuses the whole shape. Dictionary 0 would have been valid by itself,
         // yet it does not exist either.
         EXPECT_FALSE(s.is_created());
         EXPECT_FALSE(s.insert_text(0, "a", 1));
         // find_text reports a miss as 0.
         EXPECT_EQ(s.find_text("a"), 0);
         EXPECT_FALSE(s.search_text("", out));
         EXPECT_FALSE(s.dump(0, std::cout));
         return s.lookup_text("a", out);
       },
       false,
       {}},
      {"shaping again switches the reverse index off",
       {2},
       true,
       [](dict_store& s, values& out) {
         EXPECT_TRUE(s.reverse_index_on());
         EXPECT_TRUE(s.create_four_u64());
         EXPECT_FALSE(s.reverse_index_on());
         // The entry goes in while the index is off, so remove_value cannot find it and the lookup
         // below still does.
         EXPECT_TRUE(s.insert(0, 1, 0, 5));
         EXPECT_FALSE(s.remove_value(5));
         return s.lookup_u64(1, out);
       },
       true,
       {5}},
      {"an empty substring query matches every text entry",
       {0, 1, 2},
       false,
       [](dict_store& s, values& out) {
         // "b" goes in before "a", but the results follow key order within a dictionary, and
         // dictionary order across them. The integer dictionary takes no part.
         s.insert_text(0, "b", 2);
         s.insert_text(0, "a", 1);
         s.insert_text(1, "c", 3);
         s.insert(2, 9, 0, 4);
         return s.search_text("", out);
       },
       true,
       {1, 2, 3}},
      {"substring queries are lower-cased; kind 1 lists its keys",
       {0, 1},
       false,
       [](dict_store& s, values& out) {
         s.insert_text(0, "Windows", 1);
         s.insert_text(1, "System32", 2);
         s.insert_text(1, "SysWOW64", 3);
         values v;
         // This form looks only at kind 0, and finds "dow" inside the stored "windows".
         EXPECT_TRUE(s.search_text_kind0("DOW", v));
         EXPECT_EQ(v, values{1});
         std::vector<std::string> keys;
         EXPECT_TRUE(s.search_text_kind1("SYS", keys, out));
         EXPECT_EQ(keys, (std::vector<std::string>{"system32", "syswow64"}));
         return !out.empty();
       },
       true,
       {2, 3}},
      {"range of 64-bit keys, high halves included",
       {2, 0, 2},
       false,
       [](dict_store& s, values& out) {
         s.insert(0, 0, 1, 10);  // 0x100000000
         s.insert(0, 5, 0, 11);
         s.insert(2, 0xFFFFFFFF, 0, 12);
         s.insert(2, 0, 2, 13);
         values v;
         EXPECT_TRUE(s.range_u64_in(0, 0x100000000ull, 2, v));
         EXPECT_EQ(v, values{12});
         EXPECT_FALSE(s.range_u64_in(0, 1, 1, v));  // dictionary 1 holds text
         // Both ends of the range are included. Results are grouped by dictionary, so 0x100000000
         // from dictionary 0 comes ahead of the smaller 0xFFFFFFFF from dictionary 2, and
         // 0x200000000 lies outside.
         return s.range_u64(5, 0x100000000ull, out);
       },
       true,
       {11, 10, 12}},
      {"nearest in dictionary 3 only",
       {2, 2, 2, 2},
       false,
       [](dict_store& s, values& out) {
         s.insert(0, 50, 0, 1);
         s.insert(3, 40, 0, 2);
         s.insert(3, 60, 0, 3);
         // Nearest means the greatest key not above the query: 40 is chosen although 60 is closer
         // to 55. Key 50 would be a better match, but it sits in dictionary 0.
         return s.nearest_u64_in3(55, out);
       },
       true,
       {2}},
      {"double keys: exact, range, NaN refused",
       {3},
       true,
       [](dict_store& s, values& out) {
         s.insert_double(0, 1.5, 1);
         s.insert_double(0, -2.25, 2);
         // NaN compares false with every number, so it would have no defined place among ordered
         // keys.
         EXPECT_FALSE(s.insert_double(0, 0.0 / 0.0, 3));
         EXPECT_EQ(s.find_double(1.5), 1);
         values v;
         EXPECT_TRUE(s.lookup_double(-2.25, v));
         EXPECT_EQ(v, values{2});
         EXPECT_TRUE(s.remove_value(2));
         return s.dict_range_collect(-10.0, 10.0, out);
       },
       true,
       {1}},
      {"a multi-key insert stops at its first failing key",
       {2, 2, 2, 2},
       true,
       [](dict_store& s, values& out) {
         // Key n goes to dictionary n. The first four are stored before the fifth fails, and
         // nothing is rolled back.
         EXPECT_FALSE(s.insert_entry(1, 2, 3, 4, 5, 6));  // no dictionary 4
         values v;
         EXPECT_TRUE(s.lookup_u64_in(4, 3, v));  // keys 0 to 3 stay
         return s.lookup_u64(5, out);
       },
       false,
       {}},
      {"text lists and key lists",
       {0, 1, 2, 2},
       false,
       [](dict_store& s, values& out) {
         // Each list fills one dictionary: both texts go to dictionary 1, and 8 and 9 go to
         // dictionary 3, all with value 4.
         EXPECT_TRUE(s.insert_texts_u64s("Main", {"A1", "b2"}, 7, {8, 9}, 4));
         // An empty list is no failure; the other keys are still inserted.
         EXPECT_TRUE(s.insert_texts_two_u64("x", {}, 1, 2, 5));
         values v;
         EXPECT_TRUE(s.lookup_text_kind1("B2", v));
         EXPECT_EQ(v, values{4});
         return s.lookup_u64_in(9, 3, out);
       },
       true,
       {4}},
  };
  for (const store_case& c : cases) {
    SCOPED_TRACE(c.name);
    dict_store s(c.kinds, c.reverse);
    // The leftover 99 proves that a lookup clears the output, even one that fails.
    values out{99};
    EXPECT_EQ(c.run(s, out), c.want_ok);
    EXPECT_EQ(out, c.want);
  }
}

TEST(DictStore, RecordStoreShapeTakesFiveKeysPerRecord) {
  // Without a list of kinds the store has no dictionaries, so inserts fail until one of the create
  // calls gives it a shape.
  dict_store s(false);
  EXPECT_FALSE(s.is_created());
  values out;
  EXPECT_FALSE(s.insert_entry(1, 2, 3, 4, 5, 1));
  ASSERT_TRUE(s.create_five_u64());
  ASSERT_EQ(s.dictionary_count(), 5u);
  // The fifth key uses its high half, so a lookup that kept only the low 32 bits would not tell it
  // from 0x14.
  ASSERT_TRUE(s.insert_entry(10, 11, 12, 13, 0xFFFFFFFF00000014ull, 77));
  const ulong64 keys[] = {10, 11, 12, 13, 0xFFFFFFFF00000014ull};
  for (int n = 0; n < 5; ++n) {
    EXPECT_TRUE(s.lookup_u64_in(keys[n], n, out)) << n;
    EXPECT_EQ(out, values{77});
    // The neighbouring dictionary must not know the key, which shows that each key went to its own
    // dictionary only.
    EXPECT_FALSE(s.lookup_u64_in(keys[n], (n + 1) % 5, out)) << n;
  }
  EXPECT_EQ(s.find_u64(0xFFFFFFFF00000014ull), 77);
}

TEST(DictStore, DumpOfADoubleDictionary) {
  dict_store s({2, 3}, false);
  s.insert_double(1, 2.5, 7);
  s.insert_double(1, -1.0, -1);
  s.insert_double(1, 2.5, 8);
  std::ostringstream os;
  ASSERT_TRUE(s.dump(1, os));
  // Rows come in key order, and equal keys keep their order of insertion. Values print as unsigned
  // 64-bit numbers, so -1 shows as 2^64 - 1, whose 20 digits overrun the padded column.
  EXPECT_EQ(os.str(),
            "dictionary #1\n"
            "-1              : 18446744073709551615\n"
            "2.5             : 7              \n"
            "2.5             : 8              \n");
  // There are two dictionaries, so index 2 is one past the end.
  EXPECT_FALSE(s.dump(2, os));
  EXPECT_FALSE(s.dump(-1, os));
}
