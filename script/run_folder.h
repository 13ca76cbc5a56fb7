// The folder of a spawned walker run, made fresh below the results folder
// one step at a time beneath held folder descriptors, every folder asked of
// the write guard (disk/write_guard.h) before anything is made in it, and
// the run's files created new beneath it.
#pragma once

#include <string>
#include <vector>

class write_guard;

class held_run_folder {
 public:
  held_run_folder() = default;
  // Closes what is held; what was made stays (take_back removes it).
  ~held_run_folder();
  held_run_folder(const held_run_folder&) = delete;
  held_run_folder& operator=(const held_run_folder&) = delete;

  // Makes path: the folders above it as needed, then path itself, which
  // must not exist yet (a run never writes into a folder that was there).
  // The path is split only at "/"; the folders that are there are opened as
  // they are (links followed), those made here beneath their held parent
  // (mkdirat, then openat with O_DIRECTORY | O_NOFOLLOW). A folder the guard
  // refuses to have anything made in, or a name on the way that leads to
  // what the guard refuses to write (an input, a link to one), is a refusal
  // (refused() says so): why is the guard's reason. Any other failure gives
  // false with why (the system's reason). Either way nothing made here is
  // left.
  bool make(const write_guard& guard, const std::string& path, std::string& why);
  // Creates name in the run folder new (create_new_file_at, use its
  // NEW_FILE_ bits), the guard asked of the folder and of what was made:
  // fd, or false with why (the guard's reason or the system's; a file
  // refused is taken back). The caller takes back the run folder when it
  // gives up on it.
  bool create_file(const write_guard& guard, const std::string& name, int use, int& fd, std::string& why);
  // The last make failed on the guard's refusal.
  bool refused() const { return m_refused; }
  // Removes every file and folder made here (while its name still leads to
  // what was made), the last made first, and lets go of the folder.
  void take_back();

 private:
  struct made_name {
    int folder = -1;  // the held folder it was made in
    std::string name;
    unsigned long long device = 0, inode = 0;
    bool is_folder = false;
  };
  // Notes name, made in folder and open as fd (-1: as the name leads now),
  // for take_back.
  void note_made(int folder, const std::string& name, int fd, bool is_folder);
  // A failed make: what was made taken back, refused noted, false.
  bool fail(bool refused);
  void close_all();

  std::vector<int> m_held;  // every folder opened on the way, the run folder last
  std::vector<made_name> m_made;
  std::string m_path;
  bool m_refused = false;
};
