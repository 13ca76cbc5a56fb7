// The one lookup of textual paths: a walk down from the root, a step at a
// time, over the children a source gives for a folder. The source is a
// volume's indexes (read as they are, or through the volume's folder cache)
// or the records of an exported $MFT; the walk, the step rule, links and
// streams are the same for all of them.
//
// A step names the children of its folder that carry the step's name
// exactly (a DOS name as well as a long one). When none does, it names
// every child whose name folds to it through the volume's $UpCase: a
// folder of case twins gives all of them. Each child named is followed, so
// a path may name several entries.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/byte_array.h"
#include "util/jx_types.h"

class cmd_params;
class name_case_fold;

// A folder a walk stands in, as it was reached: its entry, and, for one
// reached by name, whether its record has the directory flag and is in use.
struct folder_place {
  ulong64 m_entry = 0;
  bool m_by_name = false;
  bool m_flagged = false;
  bool m_in_use = true;
};

// One name a child has in a folder.
struct child_name {
  ulong64 m_entry = 0;
  std::wstring_view m_name;
  bool m_directory = false;
  bool m_in_use = true;
  // The folder's index names the child by m_name, but its slot holds no
  // record: nothing can be read of it.
  bool m_no_record = false;
};

// Takes one child's name; false when the source may stop reading.
typedef std::function<bool(const child_name&)> child_visitor;
// Whether a name may be one a reading is for (the names it looks up, as
// they fold). Empty: every name is.
typedef std::function<bool(std::wstring_view)> name_wanted;

// Where a lookup takes a folder's children from.
class children_source {
 public:
  virtual ~children_source() = default;
  // Every name each child of folder has there (one held under the folder,
  // DOS names included) handed to take until take returns false; the folder
  // itself is no child of its own. A source that learns a child's names
  // before it reads the child's record (a volume's index) may leave out the
  // children none of whose names there is wanted. False when the folder
  // gives no children.
  virtual bool each_child(const folder_place& folder, const child_visitor& take, const name_wanted& wanted,
                          cmd_params* sink) = 0;
  // Entry's record, for the link it may be. False when it cannot be read.
  virtual bool read_record(ulong64 entry, byte_array& record) = 0;
  // Whether entry has a stream (or an index) of that name, as the volume
  // compares names.
  virtual bool has_stream(ulong64 entry, const std::wstring& stream) = 0;
  virtual const name_case_fold& fold() const = 0;
};

// The most junctions and symbolic links one path follows, as Windows.
const uint32 PATH_MOST_LINKS = 63;

// Why a path names nothing although its steps may be there: what stopped
// its walks on the way.
enum class path_stop : byte {
  none,
  // A link leads to another volume, a share or a device (or another drive
  // than the path names).
  elsewhere,
  // The links on the way lead back to where they were met.
  loop,
  // More than PATH_MOST_LINKS links on the way.
  too_many_links,
  // A link's target climbs above the root ("..").
  link_above_root,
  // The path's own ".." climbs above the root.
  path_above_root,
  // The run's stop was asked for before the walk ended.
  stopped,
  // A folder's index names the entry the path leads to (path_request's
  // m_no_record), but its slot holds no record.
  no_record,
};
// What an item that names nothing for that reason says ("a link on the
// way leads to another volume", ...); null for none. The text of no_record
// is said after the entry's number ("entry 65: its slot holds no readable
// record"), wherever a slot without a record is said.
const char* path_stop_text(path_stop why);

// One path of a lookup and what it names. The path's text is the caller's,
// read in place by the one reader of volume paths (ntfs/volume_path.h,
// prepared as prepare_path prepares it, without being changed), and must
// outlive the lookup.
struct path_request {
  std::wstring_view m_path;
  // Where the resolved text goes ("\" for the root, else the path's steps
  // joined by "\", links replaced, no drive); null when it is not wanted.
  std::wstring* m_resolved = nullptr;
  // The first (lowest) entry the path names; 0 when none.
  ulong64 m_entry = 0;
  // The folder holding m_entry; all ones when the path has no step.
  ulong64 m_parent = 0;
  // Junctions and symbolic links on the way are followed, as Windows
  // follows them: their substitute name, a relative target from the link's
  // folder (from the root when it starts with "\"), no more than
  // PATH_MOST_LINKS of them; with m_follow_last a link the last step names
  // is followed too (a folder's path names the folder the link leads to; a
  // file's names the link).
  bool m_follow_links = false;
  bool m_follow_last = false;
  // The stream the last step names must be one the entry has (else the
  // caller looks at the entries' streams itself).
  bool m_check_stream = true;
  bool m_found = false;
  // The last step named its entries by its whole text (a name holding
  // ":"); else a ":" in it named a stream (split_step) the entries have.
  bool m_named_whole = false;
  // Nothing was found, and what stopped a walk on the way (the first
  // met): a link that cannot be followed, a climb above the root, the
  // run's stop. none when a path's steps are simply not there.
  path_stop m_stop = path_stop::none;
  // With no_record: the entry whose slot holds none.
  ulong64 m_no_record = 0;
};

// An entry a path names past its lowest (path_request::m_entry): the
// request's place in the list, and the entry.
struct path_entry {
  uint32 m_request;
  ulong64 m_entry;
};

// Each request looked up on source. The requests that stand in one folder
// at one step share one reading of its children, which ends once each name
// they look for is found exactly. A path's steps, its drive and the stream
// its last step names are read by the one reader (ntfs/volume_path.h).
// Lines go to sink's debug log. others, when given, gets the entries each
// request names past its lowest (case twins, deleted namesakes: every one
// of them), in the order of the requests, then ascending; most paths name
// one entry and have none. The walks start in the folder from (the root
// unless asked); a link met on the way restarts one at the root with the
// steps the link leads to and those after it. A path's steps and a link's
// target are read by one rule: "." is the folder it stands in, ".." the
// one before it in the text (a climb above the root names nothing). A walk
// is one state for each link met with the steps it then has to go: a state
// met again is followed once, and one met again along its own way is a
// loop; the ways of one path together follow no more than PATH_MOST_LINKS
// links for each link met; so a lookup's work is bounded by the links of
// the volume, whatever twins or spellings lead to them. The run's stop
// (sink's) is asked for between steps.
void look_up_paths(children_source& source, std::vector<path_request>& requests, cmd_params* sink,
                   std::vector<path_entry>* others = nullptr, ulong64 from = 5);
