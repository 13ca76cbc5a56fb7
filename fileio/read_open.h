// The readers' opener: every open of a host file or folder that is not the
// writer's (fileio/output_file) goes through here, to read it, to list it
// or to hold it and ask about it (O_PATH). Flags are given as to open(2),
// and an open that could make, empty or write a file (any access but
// O_RDONLY, O_CREAT, O_TRUNC, O_APPEND, O_TMPFILE, ...) is refused before
// anything is opened: -1 with errno EROFS. The flags a reader may give are
// O_RDONLY with O_PATH, O_NOFOLLOW, O_DIRECTORY, O_NOCTTY, O_NOATIME,
// O_DIRECT, O_LARGEFILE, O_NONBLOCK and O_CLOEXEC; nothing is added to them.
#pragma once

#include <dirent.h>

#include <string>

// Whether flags ask for reading or holding only (the flags above).
bool reader_open_flags(int flags);

// open(2) of path with flags; -1 with errno set when it fails or flags
// are refused.
int open_to_read(const std::string& path, int flags);
// openat(2) of name in the folder open as folder (AT_FDCWD: the working
// folder).
int open_to_read_at(int folder, const std::string& name, int flags);
// The entries of the folder at path, as opendir(3) lists them; nullptr
// with errno set when it cannot be opened. The caller closes it
// (closedir).
DIR* open_folder_listing(const std::string& path);

// A shared library loaded through the descriptor fd the caller opened
// (open_to_read) and checked: dlopen(3) of /proc/self/fd/N with flags.
// nullptr when it cannot be loaded.
void* load_library_through(int fd, int flags);
