/*
 * Checks the text, parsing and scan code for NTFS security descriptors against byte strings built
 * by hand. Small builders nest into one another: a SID goes into an ACE, ACEs into an ACL, ACLs
 * into a self-relative descriptor, and a descriptor into an entry of the $SDS stream. The tests
 * feed these bytes to the dump, name, build and scan functions and compare whole output strings,
 * so a change of spacing or order in the output fails them. Damage tests change chosen bytes at
 * computed positions, which ties them to the builders' exact layout. Many inputs are copied into a
 * heap block of their exact size, so that a memory checker can catch a read past the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "ntfs/security_descriptor.h"
#include "util/le_bytes.h"

namespace {

typedef std::vector<byte> bytes;

// The layout is revision 1, the count of sub-authorities, a six-byte big-endian authority of which
// only the last byte is set, then the sub-authorities as little-endian words. The length is 8 + 4
// * count: sid(5, {18}) takes 12 bytes and the five-part k_admin takes 28.
bytes sid(byte authority, std::vector<uint32> subs) {
  bytes s = {1, byte(subs.size()), 0, 0, 0, 0, 0, authority};
  for (uint32 v : subs) {
    byte b[4];
    put_le32(b, v);
    s.insert(s.end(), b, b + 4);
  }
  return s;
}

// The size field covers the 8-byte header and the SID, because a reader steps to the next ACE by
// it. With the 12-byte k_world it is 20, the 0x0014 expected in the Dumps test.
bytes ace(byte type, byte flags, uint32 mask, const bytes& who) {
  bytes a(8);
  a[0] = type;
  a[1] = flags;
  put_le16(a.data() + 2, ushort16(8 + who.size()));
  put_le32(a.data() + 4, mask);
  a.insert(a.end(), who.begin(), who.end());
  return a;
}

// An object ACE: mask, object flags, the GUIDs the flags name, the SID.
bytes object_ace(byte type, uint32 mask, uint32 object_flags, const bytes& who) {
  // Twelve fixed bytes instead of the plain ACE's eight, since the object flags follow the mask.
  // The ACE flags at a[1] stay 0.
  bytes a(12);
  a[0] = type;
  put_le32(a.data() + 4, mask);
  put_le32(a.data() + 8, object_flags);
  // Bit 1 adds the first GUID and bit 2 the second, 16 bytes apiece, so the SID starts at 12, 28
  // or 44. A reader that ignores the object flags would take 0xA1 or 0xA2 bytes for a SID.
  for (uint32 bit : {1u, 2u})
    if (object_flags & bit) a.insert(a.end(), 16, byte(0xA0 + bit));  // GUID bytes, never a SID
  a.insert(a.end(), who.begin(), who.end());
  // Written last because the length depends on the GUIDs added above: flags 3 with the 16-byte
  // k_admins give 12 + 32 + 16 = 60.
  put_le16(a.data() + 2, ushort16(a.size()));
  return a;
}

// The size at offset 2 includes the 8-byte header, so three 20-byte ACEs give 68 (0x44). The count
// at offset 4 is stored separately, which lets a test make the two disagree.
bytes acl(const std::vector<bytes>& aces) {
  bytes a(8);
  a[0] = 2;
  for (const bytes& e : aces) a.insert(a.end(), e.begin(), e.end());
  put_le16(a.data() + 2, ushort16(a.size()));
  put_le16(a.data() + 4, ushort16(aces.size()));
  return a;
}

// A self-relative descriptor: header, then owner, group, SACL, DACL (each
// left out when empty).
bytes descriptor(const bytes& owner, const bytes& group, const bytes& sacl, const bytes& dacl) {
  // The 20-byte header holds the control word at 2 and four offsets at 4, 8, 12 and 16, counted
  // from the start of the descriptor. The offset of a part left out stays 0.
  bytes d(20);
  d[0] = 1;
  // 0x8000 marks the descriptor as self-relative, 0x10 says a SACL is present and 0x4 a DACL. The
  // kit descriptor, with a DACL only, gets 0x8004.
  put_le16(d.data() + 2, ushort16(0x8000 | (sacl.empty() ? 0 : 0x10) | (dacl.empty() ? 0 : 0x4)));
  const std::pair<uint32, const bytes*> parts[] = {{4, &owner}, {8, &group}, {12, &sacl}, {16, &dacl}};
  for (const auto& p : parts) {
    if (p.second->empty()) continue;
    // The current size is where the part is about to land, so the offset must be stored before the
    // insert. For the kit descriptor the owner lands at 20, the group at 20 + 28 = 48 and the DACL
    // at 48 + 16 = 64.
    put_le32(d.data() + p.first, uint32(d.size()));
    d.insert(d.end(), p.second->begin(), p.second->end());
  }
  return d;
}

// The 20-byte entry header has the id at 4, the entry's own stream offset at 8 and the length at
// 16; the first four bytes stay zero. The length counts the header too, so the 132-byte kit
// descriptor makes an entry of 152.
bytes sds_entry(uint32 id, ulong64 offset, const bytes& sd) {
  bytes e(20);
  put_le32(e.data() + 4, id);
  put_le64(e.data() + 8, offset);
  put_le32(e.data() + 16, uint32(20 + sd.size()));
  e.insert(e.end(), sd.begin(), sd.end());
  return e;
}

const bytes k_system = sid(5, {18});
const bytes k_world = sid(1, {0});
const bytes k_admin = sid(5, {21, 1111, 2222, 3333, 500});
const bytes k_admins = sid(5, {32, 544});

// The descriptor the kit sets on its first file.
bytes kit_descriptor() {
  return descriptor(
      k_admin, k_admins, {},
      acl({ace(0, 0, 0x001F01FF, k_system), ace(0, 0, 0x10000000, k_system), ace(1, 0, 0x10000, k_world)}));
}

// The result is the whole dump, with the prefix put before each line that is not blank. A null
// prefix adds nothing.
std::string dump(const bytes& d, const char* prefix = nullptr) {
  // An exact-size copy: a read past the descriptor leaves the allocation.
  std::unique_ptr<byte[]> exact(new byte[d.size()]);
  std::copy(d.begin(), d.end(), exact.get());
  std::ostringstream out;
  dump_security_descriptor(out, exact.get(), uint32(d.size()), prefix);
  return out.str();
}

std::string sid_name_of(const bytes& s) {
  std::ostringstream out;
  write_sid_name(out, byte_span(s));
  return out.str();
}

}  // namespace

TEST(SecurityNames, WellKnownSids) {
  // A name depends on the authority and on the whole list of sub-authorities. Under authority 5,
  // {21} alone is "NT Non Unique", the same 21 with a last part of 500 is "User Admin", and with
  // 1234 it is "unk". A SID without sub-authorities must give "unk" too.
  struct {
    bytes sid;
    const char* name;
  } cases[] = {
      {k_system, "Local System"},
      {k_world, "World"},
      {sid(3, {0}), "Owner"},
      {sid(3, {4}), "unk"},
      {sid(0, {0}), "null"},
      {sid(2, {0}), "Local"},
      {k_admins, "Admins"},
      {k_admin, "User Admin"},
      {sid(5, {21}), "NT Non Unique"},
      {sid(5, {33}), "unk"},
      {sid(5, {32}), "Builtin Domain"},
      {sid(4, {7}), "unk"},
      {sid(5, {21, 9, 9, 9, 1234}), "unk"},
      {sid(5, {}), "unk"},
  };
  for (const auto& c : cases) EXPECT_EQ(sid_name_of(c.sid), c.name);
}

TEST(SecurityNames, FlagWords) {
  // This function names the standard and generic rights only. The low bits 0x1FF, which belong to
  // files and folders, give no text here, while ace_rights_text below names them.
  struct {
    uint32 mask;
    const char* text;
  } masks[] = {
      {0x001F01FF, "DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | SYNCHRONIZE"},
      {0x000001FF, ""},
      {0x10000000, "GENERIC_ALL"},
      {0x83000000, "GENERIC_READ | ACCESS_SYSTEM_SECURITY | MAXIMUM_ALLOWED"},
  };
  for (const auto& m : masks) {
    // The old content shows that the text is replaced, even where the mask yields nothing and the
    // result must be empty.
    std::string text = "old";
    access_mask_text(m.mask, text);
    EXPECT_EQ(text, m.text) << std::hex << m.mask;
  }
  // An ACE's rights: the specific rights of files and folders too, and
  // the bits without a name.
  struct {
    uint32 mask;
    const char* text;
  } rights[] = {
      {0, ""},
      {0x00000041, "FILE_READ_DATA | FILE_DELETE_CHILD"},
      {0x00010100, "DELETE | FILE_WRITE_ATTRIBUTES"},
      {0x80000200, "GENERIC_READ | 0x00000200"},
      {0xFFFFFFFF,
       "GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | DELETE | READ_CONTROL | WRITE_DAC | "
       "WRITE_OWNER | SYNCHRONIZE | ACCESS_SYSTEM_SECURITY | MAXIMUM_ALLOWED | FILE_READ_DATA | FILE_WRITE_DATA | "
       "FILE_APPEND_DATA | FILE_READ_EA | FILE_WRITE_EA | FILE_EXECUTE | FILE_DELETE_CHILD | FILE_READ_ATTRIBUTES | "
       "FILE_WRITE_ATTRIBUTES | 0x0ce0fe00"},
  };
  // In the full mask the named bits are 0xF0000000, 0x03000000, 0x001F0000 and 0x1FF. What is left
  // over is 0x0CE0FE00, printed as a single hex number at the end.
  for (const auto& r : rights) {
    std::string text = "old";
    ace_rights_text(r.mask, text);
    EXPECT_EQ(text, r.text) << std::hex << r.mask;
  }
  // Unlike the mask functions, sd_control_flags_text appends, so the "x: " must survive. 0x80C5 is
  // 0x8000 + 0x80 + 0x40 + 0x4 + 0x1, of which three bits have names.
  std::string text = "x: ";
  sd_control_flags_text(0x80C5, text);  // 0x40 and 0x80 have no names
  EXPECT_EQ(text, "x: SE_OWNER_DEFAULTED | SE_DACL_PRESENT | SE_SELF_RELATIVE");
  // This one replaces the text left by the call before. Bit 0x20 has no name and is dropped here
  // without a trace; the lines of a dump do show it, as "0x20".
  ace_flags_text(0xFF, text);
  EXPECT_EQ(text,
            "OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | NO_PROPAGATE_INHERIT_ACE | FAILED_ACCESS_ACE_FLAG | "
            "INHERIT_ONLY_ACE | INHERITED_ACE | SUCCESSFUL_ACCESS_ACE_FLAG");
  ace_flags_text(0x20, text);
  EXPECT_EQ(text, "");
  struct {
    byte type;
    const char* long_text;
    const char* short_text;
  } types[] = {
      {0, "ACCESS_ALLOWED_ACE_TYPE", "access allowed"},
      {4, "ACCESS_ALLOWED_COMPOUND_ACE_TYPE", "access allowed"},
      {6, "ACCESS_DENIED_OBJECT_ACE_TYPE", "access denied"},
      {8, "SYSTEM_ALARM_OBJECT_ACE_TYPE", "system alarm"},
      {9, "unknown", "unknown"},
  };
  // The last argument picks the short form, in which several types share a text: 0 and 4 both read
  // "access allowed". Type 9 is beyond the named ones and gives "unknown" in both forms.
  for (const auto& t : types) {
    ace_type_text(t.type, text, false);
    EXPECT_EQ(text, t.long_text);
    ace_type_text(t.type, text, true);
    EXPECT_EQ(text, t.short_text);
  }
  std::string name;
  EXPECT_TRUE(lookup_rid_name(520, name));
  EXPECT_EQ(name, "Domain Policy Creater/Owner");
  EXPECT_FALSE(lookup_rid_name(521, name));
}

// One line per ACE, in the order of the ACL: an ACE of the same SID and
// type as another keeps its own line.
TEST(SecurityDescriptorText, OneLinePerAceInOrder) {
  // The type and the SID's name are each padded to 16 columns: "World" gets 11 spaces, "Local
  // System" four. There is no SACL heading, because the descriptor has no SACL.
  EXPECT_EQ(dump(kit_descriptor(), "  "),
            "  Security Identifiers\n"
            "  owner sid [S-1-5-21-1111-2222-3333-500]\n"
            "  group sid [S-1-5-32-544]\n"
            "\n"
            "  Discretionary Access Control List\n"
            "  access allowed  Local System    DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | SYNCHRONIZE | "
            "FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_EA | FILE_WRITE_EA | FILE_EXECUTE | "
            "FILE_DELETE_CHILD | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES\n"
            "  access allowed  Local System    GENERIC_ALL\n"
            "  access denied   World           DELETE\n");
}

// The access list of a new volume's root folder: eight ACEs, two for each
// of four SIDs, the second of each inherit-only. Each is a line of its own,
// in order, with every right of its mask and its flags.
TEST(SecurityDescriptorText, ARootFoldersEightAces) {
  // These masks split into names bit by bit. 0x001301BF lacks 0x40, so FILE_DELETE_CHILD is
  // missing, as are WRITE_DAC and WRITE_OWNER. 0x001200A9 has the low bits 0x80, 0x20, 0x08 and
  // 0x01. 0xE0010000 is read, write and execute of the generic rights plus DELETE.
  const bytes users = sid(5, {32, 545}), authenticated = sid(5, {11});
  const byte inherit = 0x0b;  // object and container inherit, inherit only
  const bytes d = descriptor(k_system, k_system, {},
                             acl({ace(0, 0, 0x001F01FF, k_admins), ace(0, inherit, 0x10000000, k_admins),
                                  ace(0, 0, 0x001F01FF, k_system), ace(0, inherit, 0x10000000, k_system),
                                  ace(0, 0, 0x001301BF, authenticated), ace(0, inherit, 0xE0010000, authenticated),
                                  ace(0, 0, 0x001200A9, users), ace(0, inherit, 0xA0000000, users)}));
  const std::string all =
      "DELETE | READ_CONTROL | WRITE_DAC | WRITE_OWNER | SYNCHRONIZE | FILE_READ_DATA | "
      "FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_EA | FILE_WRITE_EA | FILE_EXECUTE | "
      "FILE_DELETE_CHILD | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES";
  const std::string flags = " [flags: OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE]";
  // "Authenticated User" is 18 characters, wider than its column of 16, so a single space
  // separates it from the rights instead of the name being cut.
  EXPECT_EQ(
      dump(d),
      "Security Identifiers\n"
      "owner sid [S-1-5-18]\n"
      "group sid [S-1-5-18]\n"
      "\n"
      "Discretionary Access Control List\n"
      "access allowed  Admins          " +
          all +
          "\n"
          "access allowed  Admins          GENERIC_ALL" +
          flags +
          "\n"
          "access allowed  Local System    " +
          all +
          "\n"
          "access allowed  Local System    GENERIC_ALL" +
          flags +
          "\n"
          "access allowed  Authenticated User DELETE | READ_CONTROL | SYNCHRONIZE | FILE_READ_DATA | "
          "FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_EA | FILE_WRITE_EA | FILE_EXECUTE | FILE_READ_ATTRIBUTES "
          "| FILE_WRITE_ATTRIBUTES\n"
          "access allowed  Authenticated User GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | DELETE" +
          flags +
          "\n"
          "access allowed  Users           READ_CONTROL | SYNCHRONIZE | FILE_READ_DATA | FILE_READ_EA | "
          "FILE_EXECUTE | FILE_READ_ATTRIBUTES\n"
          "access allowed  Users           GENERIC_READ | GENERIC_EXECUTE" +
          flags + "\n");
  // The same lines in the descriptor's texts.
  const bytes entry = sds_entry(0x100, 0, d);
  std::unique_ptr<byte[]> exact(new byte[entry.size()]);
  std::copy(entry.begin(), entry.end(), exact.get());
  security_descriptor_info info;
  ASSERT_TRUE(info.build(exact.get(), uint32(entry.size())));
  // A fatal check, since the lines below index up to 7 and a shorter list would be read out of
  // bounds.
  ASSERT_EQ(info.m_dacl_lines.size(), 8u);
  EXPECT_EQ(info.m_dacl_lines[1], "access allowed  Admins          GENERIC_ALL" + flags);
  EXPECT_EQ(info.m_dacl_lines[7], "access allowed  Users           GENERIC_READ | GENERIC_EXECUTE" + flags);
}

// Every right and flag of an ACE is shown: the bits without a name as one
// hex number after the names.
TEST(SecurityDescriptorText, RightsAndFlagsWithoutANameAreShown) {
  // Flags 0xE0 are the two audit flags 0x40 and 0x80 plus the nameless 0x20. The last ACE has an
  // empty mask, so its line goes from the padded name straight to the flags, with the flags' own
  // leading space.
  const bytes d = descriptor({}, {}, acl({ace(2, 0xE0, 0x0000FE00, k_world)}),
                             acl({ace(1, 0x10, 0x0CE00001, k_world), ace(0, 0x20, 0, k_system)}));
  EXPECT_EQ(dump(d),
            "Security Identifiers\n"
            "\n"
            "System Access Control List\n"
            "system audit    World           0x0000fe00 [flags: FAILED_ACCESS_ACE_FLAG | SUCCESSFUL_ACCESS_ACE_FLAG | "
            "0x20]\n"
            "\n"
            "Discretionary Access Control List\n"
            "access denied   World           FILE_READ_DATA | 0x0ce00000 [flags: INHERITED_ACE]\n"
            "access allowed  Local System     [flags: 0x20]\n");
}

TEST(SecurityDescriptorText, ObjectAcesShowTheirSid) {
  // The object ACEs cover three places for the SID: offset 44 with flags 3, 12 with flags 0 and 28
  // with flags 2. sid(5, {180}) is a plain ACE without a known name and shows its S-1 text
  // instead.
  const bytes sacl = acl({ace(2, 0xC0, 0x10000, k_world)});
  const bytes dacl =
      acl({ace(0, 0, 0x20000, k_system), ace(0, 0, 0x20000, sid(5, {180})), object_ace(5, 0x100, 3, k_admins),
           object_ace(6, 0x100, 0, k_world), object_ace(7, 0x100, 2, k_system)});
  EXPECT_EQ(dump(descriptor(k_system, {}, sacl, dacl)),
            "Security Identifiers\n"
            "owner sid [S-1-5-18]\n"
            "\n"
            "System Access Control List\n"
            "system audit    World           DELETE [flags: FAILED_ACCESS_ACE_FLAG | SUCCESSFUL_ACCESS_ACE_FLAG]\n"
            "\n"
            "Discretionary Access Control List\n"
            "access allowed  Local System    READ_CONTROL\n"
            "access allowed  S-1-5-180       READ_CONTROL\n"
            "access allowed  Admins          FILE_WRITE_ATTRIBUTES\n"
            "access denied   World           FILE_WRITE_ATTRIBUTES\n"
            "system audit    Local System    FILE_WRITE_ATTRIBUTES\n");
}

// An ACE of a SID without a well-known name (a domain account) says whom
// it is for by the SID's text; a named SID keeps its name. A SID that runs
// past its ACE has no text: "unk", never the bytes of the next ACE or of
// what follows the descriptor.
TEST(SecurityDescriptorText, AnUnnamedSidIsShownByItsText) {
  const bytes user = sid(5, {21, 1, 2, 3, 1001});
  const std::string head = "  Security Identifiers\n\n  Discretionary Access Control List\n";
  const bytes d = descriptor({}, {}, {}, acl({ace(1, 0, 0x10000, user), ace(0, 0x10, 0x20000, k_system)}));
  EXPECT_EQ(dump(d, "  "), head +
                               "  access denied   S-1-5-21-1-2-3-1001 DELETE\n"
                               "  access allowed  Local System    READ_CONTROL [flags: INHERITED_ACE]\n");
  // The entry has an owner, unlike the descriptor dumped above: build refuses a descriptor that
  // holds nothing but a DACL, while the dump accepts one.
  const bytes entry = sds_entry(0x101, 0, descriptor(k_system, {}, {}, acl({ace(1, 0, 0x10000, user)})));
  std::unique_ptr<byte[]> exact(new byte[entry.size()]);
  std::copy(entry.begin(), entry.end(), exact.get());
  security_descriptor_info info;
  ASSERT_TRUE(info.build(exact.get(), uint32(entry.size())));
  EXPECT_EQ(info.m_dacl_lines, std::vector<std::string>{"access denied   S-1-5-21-1-2-3-1001 DELETE"});

  // The SID still counts five sub-authorities; its ACE ends after three.
  bytes cut = ace(1, 0, 0x10000, user);
  // Dropping 8 bytes takes the last two sub-authorities, so the SID needs 28 bytes and has 20.
  cut.resize(cut.size() - 8);
  // The size must match the shortened ACE. Otherwise the walk would step to the wrong place, and
  // the test would no longer show that the next ACE is still read correctly.
  put_le16(cut.data() + 2, ushort16(cut.size()));
  // Here the 8 missing bytes would come from the following ACE, inside the descriptor, so checking
  // against the descriptor's end alone is not enough.
  EXPECT_EQ(dump(descriptor({}, {}, {}, acl({cut, ace(0, 0, 0x20000, k_system)})), "  "),
            head +
                "  access denied   unk             DELETE\n"
                "  access allowed  Local System    READ_CONTROL\n");
  // With the cut ACE last, the same mistake would read past the allocation.
  EXPECT_EQ(dump(descriptor({}, {}, {}, acl({cut})), "  "), head + "  access denied   unk             DELETE\n");
}

// Damaged descriptors: every SID, ACL and ACE is kept inside the bytes given.
TEST(SecurityDescriptorText, RefusesWhatReachesPastTheDescriptor) {
// The expected text of the kit's whole DACL, as a macro so that it joins the neighbouring string
// literals in the table. It starts with the blank line that separates the sections.
#define DACL                                                                                                        \
  "\nDiscretionary Access Control List\naccess allowed  Local System    DELETE | READ_CONTROL | WRITE_DAC | "       \
  "WRITE_OWNER | SYNCHRONIZE | FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_EA | FILE_WRITE_EA " \
  "| FILE_EXECUTE | FILE_DELETE_CHILD | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES\naccess allowed  Local "       \
  "System    GENERIC_ALL\naccess denied   World           DELETE\n"
  const bytes good = kit_descriptor();
  // 64 for the kit descriptor. The first ACE therefore starts at dacl_at + 8 and has its size
  // field 2 bytes further on.
  const uint32 dacl_at = le32_at(good.data() + 16);
  struct {
    // A null text means the output must equal the undamaged dump. A bad owner leaves its brackets
    // empty but does not stop the group or the DACL: 30 sub-authorities need 128 bytes from offset
    // 20, past the end at 132. Cutting at 48 + 10 = 58 loses the DACL as well, as it would begin
    // at 64. When the first ACE is unusable, not even the DACL's heading appears.
    const char* what;
    std::function<void(bytes&)> damage;
    const char* text;
  } cases[] = {
      {"owner offset past the end", [](bytes& d) { put_le32(d.data() + 4, uint32(d.size())); },
       "owner sid []\ngroup sid [S-1-5-32-544]\n" DACL},
      {"owner claims 30 sub-authorities", [](bytes& d) { d[le32_at(d.data() + 4) + 1] = 30; },
       "owner sid []\ngroup sid [S-1-5-32-544]\n" DACL},
      {"group cut by the end", [](bytes& d) { d.resize(le32_at(d.data() + 8) + 10); },
       "owner sid [S-1-5-21-1111-2222-3333-500]\ngroup sid []\n"},
      {"ACL header past the end", [&](bytes& d) { d.resize(dacl_at + 6); },
       "owner sid [S-1-5-21-1111-2222-3333-500]\ngroup sid [S-1-5-32-544]\n"},
      {"ACE count above the ACEs, zeros after",
       [&](bytes& d) {
         // The count promises 200 ACEs where three exist.
         put_le16(d.data() + dacl_at + 4, 200);
         d.resize(d.size() + 16, 0);
         // Computed after the resize, so that the ACL, now 68 + 16 = 84 bytes, takes in the zeros.
         // The walk then meets a fourth ACE of size 0 and has to stop there, not at the end of the
         // ACL.
         put_le16(d.data() + dacl_at + 2, ushort16(d.size() - dacl_at));
       },
       nullptr},
      {"ACL size past the descriptor", [&](bytes& d) { put_le16(d.data() + dacl_at + 2, 0xFFF0); }, nullptr},
      {"ACE size 0 ends the walk", [&](bytes& d) { put_le16(d.data() + dacl_at + 8 + 2, 0); },
       "owner sid [S-1-5-21-1111-2222-3333-500]\ngroup sid [S-1-5-32-544]\n"},
      {"ACE size past the ACL", [&](bytes& d) { put_le16(d.data() + dacl_at + 8 + 2, 0x7000); },
       "owner sid [S-1-5-21-1111-2222-3333-500]\ngroup sid [S-1-5-32-544]\n"},
  };
  const std::string full = dump(good);
  for (const auto& c : cases) {
    // The damage works on a fresh copy, so no case sees the changes of the one before.
    bytes d = good;
    c.damage(d);
    const std::string text = dump(d);
    if (c.text)
      EXPECT_EQ(text, std::string("Security Identifiers\n") + c.text) << c.what;
    else
      EXPECT_EQ(text, full) << c.what;  // the walk stops where the real ACEs end
  }
  // A SID inside its ACE whose count runs past the ACE: empty text, no name.
  bytes d = descriptor({}, {}, {}, acl({ace(0, 0, 0x10000, k_world)}));
  // The header, ACL header and ACE header take 20 + 8 + 8 bytes, which puts the SID's count at 37.
  // A count of 2 needs 16 bytes where the ACE holds 12.
  d[20 + 8 + 8 + 1] = 2;
  EXPECT_EQ(dump(d),
            "Security Identifiers\n\nDiscretionary Access Control List\naccess allowed  unk             DELETE\n");
  // An object ACE whose flags name GUIDs it has no room for.
  d = descriptor({}, {}, {}, acl({object_ace(5, 0x10000, 0, k_world)}));
  // Offset 36 is the object flags, after the mask. The flags now claim 32 bytes of GUIDs, which
  // would put the SID at 44 in an ACE of only 24 bytes.
  put_le32(d.data() + 20 + 8 + 8, 3);
  EXPECT_EQ(dump(d),
            "Security Identifiers\n\nDiscretionary Access Control List\naccess allowed  unk             DELETE\n");
  // Five bytes cannot hold the 20-byte header, so only the heading is printed and no offset is
  // read.
  EXPECT_EQ(dump(bytes(5, 0)), "Security Identifiers\n");
#undef DACL
}

TEST(SecurityDescriptorInfo, BuildFromEntry) {
  // The id and the offset are expected back just as the entry's header states them; the buffer
  // itself does not lie at 0x40 of anything.
  const bytes entry = sds_entry(0x105, 0x40, kit_descriptor());
  security_descriptor_info info;
  ASSERT_TRUE(info.build(entry.data(), uint32(entry.size())));
  EXPECT_EQ(info.m_security_id, 0x105u);
  EXPECT_EQ(info.m_sds_offset, 0x40u);
  EXPECT_EQ(info.m_owner_sid_text, "S-1-5-21-1111-2222-3333-500");
  EXPECT_EQ(info.m_group_sid_text, "S-1-5-32-544");
  EXPECT_TRUE(info.m_sacl_lines.empty());
  ASSERT_EQ(info.m_dacl_lines.size(), 3u);
  EXPECT_EQ(info.m_dacl_lines[2], "access denied   World           DELETE");

  // Refusals, each on an exact-size copy of the entry.
  struct {
    const char* what;
    // The first case offers 151 bytes of an entry whose length field says 152. The last is one
    // byte short of the 20-byte entry header.
    bytes entry;
    uint32 available_cut;  // bytes of the entry not given
  } refused[] = {
      {"longer than available", entry, 1},
      {"only a DACL", sds_entry(7, 0, descriptor({}, {}, {}, acl({ace(0, 0, 1, k_world)}))), 0},
      {"header only", bytes(19, 0), 0},
  };
  for (const auto& r : refused) {
    const uint32 n = uint32(r.entry.size()) - r.available_cut;
    std::unique_ptr<byte[]> exact(new byte[n]);
    std::copy(r.entry.begin(), r.entry.begin() + n, exact.get());
    // The object still holds the texts of the successful build when the first refusal runs, so the
    // check below also proves that a failed build clears them.
    EXPECT_FALSE(info.build(exact.get(), n)) << r.what;
    EXPECT_TRUE(info.m_owner_sid_text.empty() && info.m_dacl_lines.empty()) << r.what;
  }
  EXPECT_FALSE(info.build(nullptr, 100));
}

TEST(SecurityDescriptorInfo, SdsScanTakesOnlyEntriesAtTheirOwnOffset) {
  const bytes sd = kit_descriptor();
  // 152 is 0x98, and entries start on 16-byte boundaries, hence 0xA0.
  const ulong64 second_at = 0xA0;  // the first entry's 152 bytes rounded up
  struct {
    const char* what;
    std::function<void(bytes&)> change;
    // The offsets the scan must report, in order. An entry counts only if its stored offset equals
    // its place. A length of 40, the two 20-byte headers with nothing after them, is refused and
    // 41 is taken. Refusing the first entry must not hide the second, although 40 rounded up ends
    // at 0x30, well before 0xA0.
    std::vector<ulong64> found;
  } cases[] = {
      {"two entries", [](bytes&) {}, {0, second_at}},
      {"mirror copy with the primary's offset", [&](bytes& d) { put_le64(d.data() + second_at + 8, 0); }, {0}},
      {"length exactly 40", [](bytes& d) { put_le32(d.data() + 16, 40); }, {second_at}},
      {"length 41", [](bytes& d) { put_le32(d.data() + 16, 41); }, {0, second_at}},
      {"length past the data",
       [&](bytes& d) { put_le32(d.data() + second_at + 16, uint32(d.size() - second_at + 1)); },
       {0}},
  };
  for (const auto& c : cases) {
    bytes data = sds_entry(0x100, 0, sd);
    // Guards second_at: if the kit descriptor changed size, 0xA0 would no longer be the next
    // boundary and the cases would test something else.
    ASSERT_EQ(data.size(), 152u);
    data.resize(second_at, 0);
    const bytes second = sds_entry(0x101, second_at, sd);
    data.insert(data.end(), second.begin(), second.end());
    // Applied once both entries are in place, because several changes write into the second one.
    c.change(data);
    std::vector<ulong64> found;
    for_each_sds_entry(byte_span(data), [&](ulong64 at, byte_span entry) {
      found.push_back(at);
      // The callback may read the stated length without a check of its own, so the span must hold
      // at least that many bytes.
      EXPECT_GE(entry.size(), entry.u32(SDS_LENGTH));
    });
    EXPECT_EQ(found, c.found) << c.what;
  }
}

TEST(SecurityDescriptorFields, CompactLine) {
  const bytes sd =
      descriptor(k_admins, sid(5, {18}), acl({ace(2, 0, 0x10000, k_world)}),
                 acl({ace(0, 0, 0x10000, k_world), ace(1, 0x0b, 0x10000000, k_system), ace(0, 0, 0x10001, k_world)}));
  std::ostringstream out;
  // With both switches on, the line has braces and the two ACLs; with both off, only the owner and
  // group remain. An ACE is type, name and rights joined by '|', with a fourth field only when it
  // has flags: 0x0b gives three flag names, and the ACEs with 0 end after the rights.
  write_sd_fields(out, sd.data(), uint32(sd.size()), true, true);
  EXPECT_EQ(out.str(),
            "{\"owner_sid\":\"S-1-5-32-544 (Admins)\";\"group_sid\":\"S-1-5-18\";\"sacl\"=[\"system "
            "audit|World|DELETE\"];;\"dacl\"=[\"access allowed|World|DELETE\";\"access denied|Local "
            "System|GENERIC_ALL|OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERIT_ONLY_ACE\";\"access "
            "allowed|World|DELETE | FILE_READ_DATA\"];}");
  std::ostringstream plain;
  write_sd_fields(plain, sd.data(), uint32(sd.size()), false, false);
  EXPECT_EQ(plain.str(), "\"owner_sid\":\"S-1-5-32-544 (Admins)\";\"group_sid\":\"S-1-5-18\"");
}

TEST(SecurityDescriptorFields, Dumps) {
  std::ostringstream out;
  out << sid_bytes{byte_span(k_admins)};
  EXPECT_EQ(out.str(),
            "sid [S-1-5-32-544]\n"
            "SID rev:            0x01\n"
            "subauthority count: 0x02\n"
            "ident authority:    0x000000000005: NT Authority\n"
            "sub_authority[0]:   0x00000020: Builtin Domain\n"
            "sub_authority[1]:   0x00000220: Admins\n");
  // Empties the stream, so the next comparison sees only its own output.
  out.str("");
  // The span points into a temporary ACE, which lives until the end of this statement; the output
  // must be finished within it. Flags 0x13 are 0x01, 0x02 and 0x10.
  out << ace_bytes{byte_span(ace(0, 0x13, 0x10000, k_world))};
  EXPECT_EQ(out.str(),
            "- ACE -\n"
            "type:               0x00 (access allowed)\n"
            "flags:              0x13 ( OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERITED_ACE )\n"
            "size:               0x0014\n"
            "access_mask:        0x00010000 ( DELETE) \n"
            "sid [S-1-1-0]\n"
            "SID rev:            0x01\n"
            "subauthority count: 0x01\n"
            "ident authority:    0x000000000001: World Authority\n"
            "sub_authority[0]:   0x00000000: World\n"
            "\n");
  const bytes sd = kit_descriptor();
  out.str("");
  // The ACL header is read from the DACL's offset in the same descriptor. The expected 0x14, 0x30
  // and 0x40 are the offsets 20, 48 and 64 that the builder stored.
  out << sd_header_bytes{byte_span(sd)} << acl_header_bytes{byte_span(sd).from(le32_at(sd.data() + 16))};
  EXPECT_EQ(out.str(),
            "- Security Descriptor -\n"
            "rev:                0x01\n"
            "pad:                0x00\n"
            "control:            0x8004 [ SE_DACL_PRESENT | SE_SELF_RELATIVE ] \n"
            "owner:              0x00000014\n"
            "group:              0x00000030\n"
            "sacl:               0x00000000\n"
            "dacl:               0x00000040\n"
            "rev:                0x02\n"
            "pad:                0x00\n"
            "size:               0x0044\n"
            "count:              0x0003\n"
            "unk:                0x0000\n");
  // A SID cut short: the sub-authorities past the bytes are not read.
  const bytes cut(k_admin.begin(), k_admin.begin() + 14);
  // The 14 bytes hold the 8 fixed ones, one whole sub-authority and half of the second, while the
  // count still says five.
  std::unique_ptr<byte[]> exact(new byte[cut.size()]);
  std::copy(cut.begin(), cut.end(), exact.get());
  out.str("");
  // The SID's own text is empty because it is not whole, yet the fields that lie inside the bytes
  // are still listed: the count as stored, and sub-authority 0 only.
  write_sid_line(out, byte_span(exact.get(), cut.size()), true);
  EXPECT_EQ(out.str(),
            "sid [sid []\n"
            "SID rev:            0x01\n"
            "subauthority count: 0x05\n"
            "ident authority:    0x000000000005: NT Authority\n"
            "sub_authority[0]:   0x00000015: NT Non Unique\n"
            "] : NT Non Unique");
}
