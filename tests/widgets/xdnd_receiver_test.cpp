// The XDND receiver driven by recorded events against a fake X server.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "widgets/jx_xdnd.h"

using namespace jx_fox;

namespace {

// Holds its own copy of the five values, because the data argument of send_message is only a
// pointer to the caller's array.
struct sent_message {
  xdnd_id to;
  xdnd_id type;
  long data[5];
};

// Stands in for the server connection: reads are answered from the maps a test fills in, while
// sent messages and conversion requests are only recorded, in call order. No notify follows by
// itself; a test has to dispatch it.
class fake_link : public xdnd_link {
 public:
  std::map<std::string, xdnd_id> atoms;
  std::map<xdnd_id, xdnd_property> properties;  // by property atom
  std::vector<sent_message> sent;
  struct conversion {
    xdnd_id selection, target, property, requestor;
    unsigned long time;
  };
  std::vector<conversion> conversions;

  xdnd_id intern(const char* name) override {
    auto it = atoms.find(name);
    if (it != atoms.end()) return it->second;
    // The id is taken from the map's size before the name is inserted, so the first atom is 300
    // and the next 301. Atoms are not removed, which keeps the ids distinct.
    xdnd_id id = 300 + atoms.size();
    atoms[name] = id;
    return id;
  }
  int name_lookups = 0;

  std::string atom_name(xdnd_id atom) override {
    ++name_lookups;
    // Zero, ids above 0xFFFF and ids not in the map all give the text "None" instead of an error,
    // so a foreign atom in a type list simply matches no wanted name.
    if (atom == 0 || atom > 0xFFFF) return "None";
    for (auto& a : atoms)
      if (a.second == atom) return a.first;
    return "None";
  }
  // The window argument is ignored and the property stays in the map, so repeated reads succeed.
  // When it is missing, out is left untouched.
  bool read_property(xdnd_id, xdnd_id property, xdnd_property& out) override {
    auto it = properties.find(property);
    if (it == properties.end()) return false;
    out = it->second;
    return true;
  }
  void send_message(xdnd_id to, xdnd_id type, const long data[5], bool) override {
    sent_message m{to, type, {data[0], data[1], data[2], data[3], data[4]}};
    sent.push_back(m);
  }
  void convert_selection(xdnd_id selection, xdnd_id target, xdnd_id property, xdnd_id requestor,
                         unsigned long time) override {
    conversions.push_back({selection, target, property, requestor, time});
  }
};

const xdnd_id our_window = 0x400001;
const xdnd_id source_window = 0x600002;

// The framework builds a new fixture for each test, so the link has no atoms or messages and the
// receiver no chosen type at the start.
struct XdndReceiverTest : ::testing::Test {
  fake_link link;
  xdnd_receiver rx;

  xdnd_event message(const char* type, long l0 = 0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0) {
    xdnd_event ev;
    ev.kind = xdnd_event::client_message;
    ev.window = our_window;
    ev.message_type = link.intern(type);
    long d[5] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; ++i) ev.data[i] = d[i];
    return ev;
  }
  // Puts up to three types in the message itself; further ones are dropped and free slots stay 0.
  // The version sits in the top byte, so 5 becomes 0x05000000, and the low bit stays clear, which
  // tells the receiver not to look for a type list.
  xdnd_result enter(std::vector<const char*> types, long version = 5) {
    long t[3] = {0, 0, 0};
    for (size_t i = 0; i < types.size() && i < 3; ++i) t[i] = long(link.intern(types[i]));
    return rx.dispatch(link, message("XdndEnter", long(source_window), version << 24, t[0], t[1], t[2]));
  }
  xdnd_event selection(xdnd_id target, xdnd_id property) {
    xdnd_event ev;
    ev.kind = xdnd_event::selection_notify;
    ev.window = our_window;
    ev.target = target;
    ev.property = property;
    return ev;
  }
};

// UTF8_STRING wins over TEXT wherever it stands in the offer. The cases share one receiver and the
// order matters: the last one offers nothing usable, which must clear the TEXT chosen before it
// and leaves no type for the position check below.
TEST_F(XdndReceiverTest, TypeChoiceFromTheEnterMessage) {
  struct {
    std::vector<const char*> offered;
    const char* chosen;
  } cases[] = {
      {{"text/uri-list", "UTF8_STRING", "TEXT"}, "UTF8_STRING"},
      {{"TEXT", "UTF8_STRING"}, "UTF8_STRING"},
      {{"TEXT"}, "TEXT"},
      {{"text/uri-list", "STRING"}, nullptr},
  };
  for (auto& c : cases) {
    xdnd_result r = enter(c.offered);
    if (c.chosen) {
      EXPECT_EQ(r, xdnd_result::handled);
      EXPECT_EQ(rx.chosen_type(), link.intern(c.chosen));
    } else {
      EXPECT_EQ(r, xdnd_result::pass);
      EXPECT_EQ(rx.chosen_type(), 0u);
    }
  }
  // With nothing chosen, positions go to the toolkit unanswered.
  EXPECT_EQ(rx.dispatch(link, message("XdndPosition", long(source_window))), xdnd_result::pass);
  EXPECT_TRUE(link.sent.empty());
}

TEST_F(XdndReceiverTest, TypeChoiceFromTheTypeList) {
  xdnd_property list;
  list.type = 4;
  list.format = 32;
  // The middle atom has no name in the fake link; it must be skipped without ending the search,
  // since TEXT comes after it.
  list.atoms = {link.intern("image/png"), 0x12345, link.intern("TEXT")};
  link.properties[link.intern("XdndTypeList")] = list;
  EXPECT_EQ(rx.dispatch(link, message("XdndEnter", long(source_window), (5L << 24) | 1)), xdnd_result::handled);
  EXPECT_EQ(rx.chosen_type(), link.intern("TEXT"));

  // A list that is not ATOM/32 gives nothing with the default table.
  link.properties[link.intern("XdndTypeList")].type = 31;
  EXPECT_EQ(rx.dispatch(link, message("XdndEnter", long(source_window), (5L << 24) | 1)), xdnd_result::pass);
  // An unreadable list passes the message on.
  link.properties.clear();
  EXPECT_EQ(rx.dispatch(link, message("XdndEnter", long(source_window), (5L << 24) | 1)), xdnd_result::pass);
}

TEST_F(XdndReceiverTest, LongTypeListAsksEachNameOnce) {
  // Another client may write any list; names cost a server round trip each.
  xdnd_property list;
  list.type = 4;
  list.format = 32;
  for (int i = 0; i < 100000; ++i) {
    list.atoms.push_back(link.intern("image/png"));
    list.atoms.push_back(link.intern("TEXT"));
  }
  // The preferred type comes last, after 200,000 entries with two names between them, so the
  // receiver cannot stop at the first TEXT. Three different atoms may cost three lookups in all.
  list.atoms.push_back(link.intern("UTF8_STRING"));
  link.properties[link.intern("XdndTypeList")] = list;
  // Filling the atom table first and then zeroing the counter keeps anything the setup asks out of
  // the count.
  rx.init_atoms(link);
  link.name_lookups = 0;
  EXPECT_EQ(rx.dispatch(link, message("XdndEnter", long(source_window), (5L << 24) | 1)), xdnd_result::handled);
  EXPECT_EQ(rx.chosen_type(), link.intern("UTF8_STRING"));
  EXPECT_EQ(link.name_lookups, 3);
}

// The top byte is read as a signed number: 0xFF gives -1, while 3 stays 3.
TEST_F(XdndReceiverTest, VersionKeepsTheSignOfTheTopByte) {
  enter({"TEXT"}, 0xFF);
  EXPECT_EQ(rx.version(), -1);
  enter({"TEXT"}, 3);
  EXPECT_EQ(rx.version(), 3);
  EXPECT_EQ(rx.source_window(), source_window);
}

TEST_F(XdndReceiverTest, WholeDropAnswersTheSourceAndDeliversTheText) {
  ASSERT_EQ(enter({"text/uri-list", "UTF8_STRING"}), xdnd_result::handled);
  const xdnd_id utf8 = link.intern("UTF8_STRING");

  // Differs from source_window on purpose: the status must go to the window named in the position
  // message, whereas the finished message below goes to the one remembered from the enter.
  const long pointer_window = 0x600009;
  ASSERT_EQ(rx.dispatch(link, message("XdndPosition", pointer_window, 0, 0, 1234)), xdnd_result::handled);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].to, xdnd_id(pointer_window));
  EXPECT_EQ(link.sent[0].type, link.intern("XdndStatus"));
  const long status[5] = {long(our_window), 1, 0, 0, long(link.intern("XdndActionCopy"))};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(link.sent[0].data[i], status[i]) << i;

  // A leave does not forget the type.
  EXPECT_EQ(rx.dispatch(link, message("XdndLeave", long(source_window))), xdnd_result::pass);
  EXPECT_EQ(rx.chosen_type(), utf8);

  // The drop only requests the data, in the type chosen at the enter and with the drop's own time,
  // 777. The text arrives later with the selection notify, so the chosen type has to survive until
  // then.
  ASSERT_EQ(rx.dispatch(link, message("XdndDrop", long(source_window), 0, 777)), xdnd_result::handled);
  ASSERT_EQ(link.conversions.size(), 1u);
  EXPECT_EQ(link.conversions[0].selection, link.intern("XdndSelection"));
  EXPECT_EQ(link.conversions[0].target, utf8);
  EXPECT_EQ(link.conversions[0].property, link.intern("PRIMARY"));
  EXPECT_EQ(link.conversions[0].requestor, our_window);
  EXPECT_EQ(link.conversions[0].time, 777u);

  // A notify for another type or without property is not ours.
  EXPECT_EQ(rx.dispatch(link, selection(link.intern("TEXT"), link.intern("PRIMARY"))), xdnd_result::pass);
  // A rejected notify leaves the chosen type in place, so the right one can still complete the
  // drop.
  EXPECT_EQ(rx.dispatch(link, selection(utf8, 0)), xdnd_result::pass);
  EXPECT_EQ(rx.chosen_type(), utf8);

  xdnd_property data;
  data.type = utf8;
  data.format = 8;
  // The explicit length is needed to get past the embedded NUL: 19 characters of text, the NUL and
  // "tail" make 24. The receiver has to cut at the NUL and keep the line end before it.
  data.bytes = std::string("file:///tmp/x.img\r\n\0tail", 24);
  link.properties[link.intern("PRIMARY")] = data;
  ASSERT_EQ(rx.dispatch(link, selection(utf8, link.intern("PRIMARY"))), xdnd_result::deliver);
  EXPECT_EQ(rx.received_text(), "file:///tmp/x.img\r\n");
  EXPECT_EQ(rx.chosen_type(), 0u);
  ASSERT_EQ(link.sent.size(), 2u);
  EXPECT_EQ(link.sent[1].to, source_window);
  EXPECT_EQ(link.sent[1].type, link.intern("XdndFinished"));
  const long finished[5] = {long(our_window), 1, long(link.intern("XdndActionCopy")), 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(link.sent[1].data[i], finished[i]) << i;

  // The same notify again finds no type and goes to the toolkit.
  EXPECT_EQ(rx.dispatch(link, selection(utf8, link.intern("PRIMARY"))), xdnd_result::pass);
  // The next enter clears the text.
  enter({"TEXT"});
  EXPECT_EQ(rx.received_text(), "");
}

// The message still carries 777, but for a version 0 source the receiver must ignore that slot and
// request with time 0.
TEST_F(XdndReceiverTest, VersionZeroDropUsesCurrentTime) {
  enter({"TEXT"}, 0);
  ASSERT_EQ(rx.dispatch(link, message("XdndDrop", long(source_window), 0, 777)), xdnd_result::handled);
  ASSERT_EQ(link.conversions.size(), 1u);
  EXPECT_EQ(link.conversions[0].time, 0u);
}

// No property is stored in the link, so the read fails after a matching notify. The chosen type is
// dropped all the same, which ends this drop.
TEST_F(XdndReceiverTest, UnreadableDataSendsNoFinished) {
  enter({"TEXT"});
  rx.dispatch(link, message("XdndDrop", long(source_window)));
  EXPECT_EQ(rx.dispatch(link, selection(link.intern("TEXT"), link.intern("PRIMARY"))), xdnd_result::pass);
  EXPECT_TRUE(link.sent.empty());
  EXPECT_EQ(rx.chosen_type(), 0u);
}

TEST_F(XdndReceiverTest, ResetRefillsTheTable) {
  rx.init_atoms(link);
  EXPECT_TRUE(rx.atoms_ready());
  rx.reset();
  EXPECT_FALSE(rx.atoms_ready());
  // UTF8_STRING, which wins over TEXT in the choice tests, has the lower number. After a reset the
  // table holds these two entries again, but the atoms must be looked up anew.
  EXPECT_EQ(rx.targets(), (xdnd_target_table{{"TEXT", 2}, {"UTF8_STRING", 1}}));
}

}  // namespace
