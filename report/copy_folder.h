// The folder of "-action_copy_files" held open for a run, and what is made
// below it. Every folder, temporary file, move and removal goes through the
// descriptor of the folder it is in, never through path text, and no
// symbolic link below the copy folder is followed: a folder renamed, moved
// away or swapped for a link while the run copies changes nothing of where
// the copies go. Each folder is asked of ctx.m_output_guard (the run's
// guard) before anything is made in it; without one nothing is made.
#pragma once

#include <string>

#include "report/held_place.h"
#include "util/jx_types.h"
#include "walk/mft_entries_ctx.h"

// ctx.m_copy_folder in the place held for it (held_place): the folders
// still missing made beneath the folder held, each asked of guard before
// the next is made; the copy folder then held open as ctx.m_copy_folder_fd
// and asked of the guard; done once, true when it is open. The one way the
// copy folder is opened: nothing copies before it is. False with why: the
// system's reason (error set), or the guard's refusal (error 0).
bool open_copy_folder(mft_entries_ctx& ctx, held_place& place, const write_guard& guard, std::string& why, int& error);
// For a caller that holds no place for it yet: the place of ctx.m_copy_folder
// held in place and asked of guard, as a walker run's outputs are checked
// (walker_outputs.h), then opened by open_copy_folder. place keeps what it
// made. False with why as there; a place the guard refuses makes nothing,
// and the folders made for a copy folder not opened are removed again.
bool hold_copy_folder(mft_entries_ctx& ctx, held_place& place, const write_guard& guard, std::string& why, int& error);

// The folder at relative below the copy folder ("valid", "valid/inodes"):
// each step made when missing, opened as a folder that is no link
// (O_DIRECTORY | O_NOFOLLOW), asked of the guard and kept open in
// ctx.m_copy_subfolders (up to a bound set by the descriptors the process
// may open; past it those held are closed, and opened again when needed:
// fd stays valid until the next call). False with why (the system's reason, in error:
// a file or a link at the name is "Not a directory"; or the guard's
// refusal, error 0) and failed, the path below the copy folder of the step
// that failed.
bool open_copy_subfolder(mft_entries_ctx& ctx, const std::string& relative, int& fd, std::string& why,
                         std::string& failed, int& error);

// A temporary copy: a new file of mode 0644 in the folder held open as
// folder, of device and inode; closed, and removed through that folder's
// descriptor while the name is still that file's (remove_if_still), when
// the object goes, unless its name was taken by a move.
struct copy_temp_file {
  int folder = -1;
  std::string name;
  int fd = -1;
  ulong64 device = 0;
  ulong64 inode = 0;
  copy_temp_file() = default;
  copy_temp_file(const copy_temp_file&) = delete;
  copy_temp_file& operator=(const copy_temp_file&) = delete;
  ~copy_temp_file();
  // Closes the descriptor; false with errno when the close fails.
  bool close();
};

// A new temporary file "__temp__.PID.N.bin" in folder, opened to be written
// and read, made exclusively (an existing name or a planted link is never
// opened); a few names are tried. On failure temp.name is the last name
// tried and error the system's reason.
bool open_copy_temp_file(copy_temp_file& temp, int folder, const output_guard* guard, int& error);

// The MD5 of the bytes of the file open as fd, read through fd.
bool md5_of_descriptor(int fd, byte digest[16]);

// What placing a temporary copy under a name found.
enum class copy_placing {
  MADE,         // the copy has the name now
  SAME_THERE,   // a regular file (no link) holding the copy's very bytes has it
  OTHER_THERE,  // something else has it: another file's bytes, a link, a folder
  FAILED,       // the system's error
};

// Gives the temporary copy temp (still open) the name name in the folder
// held open as folder, never replacing what is there: a no-replace rename,
// or a hard link where the file system has none. error is set on FAILED.
copy_placing place_copy(copy_temp_file& temp, int folder, const std::string& name, const output_guard* guard,
                        int& error);
