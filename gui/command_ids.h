// The command ids of the main window, listed once: the window (which derives
// from this), its menus and message map, and the display settings that name
// the radio groups all use these.
//
// They follow the toolkit's own ids of a main window (the window derives
// from FXMainWindow): the first is FXMainWindow::ID_LAST and every other
// keeps its distance from it, gaps included. The walker tab and its tests
// name some of them by number (the file categories from 131, the scan modes
// from 150, the result and copy options from 155), so the build stops below
// if the toolkit's last id is not the 60 those numbers start from.
#pragma once

#include <fx.h>

struct vorm_command_ids {
  enum {
    ID_ABOUT = FX::FXMainWindow::ID_LAST,
    ID_README = ID_ABOUT + 1,
    ID_OPEN_MOUNTED = ID_ABOUT + 3,
    ID_OPEN_IMAGE = ID_ABOUT + 4,
    ID_OPEN_VMWARE = ID_ABOUT + 5,
    ID_WINDOWS_ONLY = ID_ABOUT + 6,
    ID_OPEN_EXPORTED_MFT = ID_ABOUT + 7,
    ID_FORMAT_DEFAULT = ID_ABOUT + 8,
    ID_FORMAT_CSV = ID_ABOUT + 9,
    ID_FORMAT_L2T = ID_ABOUT + 10,
    ID_FORMAT_BODYFILE = ID_ABOUT + 11,
    ID_FORMAT_HASHFILE = ID_ABOUT + 12,
    ID_FORMAT_CSV_PER_PATH = ID_ABOUT + 13,
    ID_DATE_MDY = ID_ABOUT + 14,
    ID_DATE_DMY = ID_ABOUT + 15,
    ID_DATE_YMD = ID_ABOUT + 16,
    ID_TIME_SECONDS = ID_ABOUT + 17,
    ID_TIME_MILLISECONDS = ID_ABOUT + 18,
    ID_TIME_MICROSECONDS = ID_ABOUT + 19,
    ID_SCAN_DRIVES = ID_ABOUT + 22,
    ID_SHOW_BOOT_RECORD = ID_ABOUT + 23,
    ID_RELOAD = ID_ABOUT + 24,
    ID_TREE = ID_ABOUT + 25,
    ID_METADATA_TEXT = ID_ABOUT + 26,
    ID_SHOW_INODE = ID_ABOUT + 27,
    ID_PLIX_TEXT = ID_ABOUT + 28,
    ID_TABBOOK = ID_ABOUT + 29,
    ID_BASIS_INODE = ID_ABOUT + 30,
    ID_BASIS_MANUAL = ID_ABOUT + 31,
    ID_UNIT_CLUSTER = ID_ABOUT + 32,
    ID_UNIT_OFFSET = ID_ABOUT + 33,
    ID_VOL_DATA_DISPLAY = ID_ABOUT + 34,
    ID_DUMP_ATTRIBUTE_DATA = ID_ABOUT + 35,
    ID_SAVE_CLUSTER_DATA = ID_ABOUT + 36,
    ID_VOL_DATA_UP = ID_ABOUT + 37,
    ID_VOL_DATA_DOWN = ID_ABOUT + 38,
    ID_VOL_DATA_TEXT = ID_ABOUT + 39,
    ID_VIEW_TEXT_FIRST = ID_ABOUT + 40,
    ID_VIEW_TEXT_LAST = ID_ABOUT + 48,
    ID_VIEW_REFRESH = ID_ABOUT + 49,
    ID_VIEW_MODE_FIRST = ID_ABOUT + 50,
    ID_VIEW_MODE_LAST = ID_ABOUT + 53,
    ID_VIEW_GOTO = ID_ABOUT + 54,
    ID_VIEW_FIND = ID_ABOUT + 55,
    ID_VIEW_FIND_NEXT = ID_ABOUT + 56,
    ID_VIEW_EXPORT = ID_ABOUT + 57,
    ID_VIEW_SCROLLBAR = ID_ABOUT + 58,
    ID_PLIX_VALID = ID_ABOUT + 59,
    ID_PLIX_SLACK = ID_ABOUT + 60,
    ID_PLIX_BOTH = ID_ABOUT + 61,
    ID_PLIX_OPTION_FIRST = ID_ABOUT + 62,
    ID_PLIX_OPTION_LAST = ID_ABOUT + 64,
    ID_PLIX_EXPORT_FIRST = ID_ABOUT + 65,
    ID_PLIX_EXPORT_LAST = ID_ABOUT + 66,
    ID_VIEW_START = ID_ABOUT + 67,
    ID_VIEW_END = ID_ABOUT + 70,
    ID_FILE_CATEGORY_FIRST = ID_ABOUT + 71,
    ID_FILE_CATEGORY_LAST = ID_ABOUT + 82,
    ID_SIGNATURE_FIRST = ID_ABOUT + 83,
    ID_SIGNATURE_LAST = ID_ABOUT + 89,
    ID_SCAN_MODE_FIRST = ID_ABOUT + 90,
    ID_SCAN_MODE_LAST = ID_ABOUT + 94,
    ID_BRIMLOCK_OPTION_FIRST = ID_ABOUT + 95,
    ID_BRIMLOCK_OPTION_LAST = ID_ABOUT + 102,
    ID_TARGET_TABLE = ID_ABOUT + 103,
    ID_DATA_TARGET = ID_ABOUT + 104,
    ID_ADD_SELECTED_FILE = ID_ABOUT + 105,
    ID_ADD_SELECTED_DIRS_FIRST = ID_ABOUT + 106,
    ID_ADD_SELECTED_DIRS_LAST = ID_ABOUT + 109,
    ID_ADD_TEXT_SEARCH = ID_ABOUT + 110,
    ID_EDIT_TARGET = ID_ABOUT + 111,
    ID_REMOVE_TARGETS = ID_ABOUT + 112,
    ID_SAVE_SCRIPT = ID_ABOUT + 114,
    ID_SPAWN_WALKER = ID_ABOUT + 115,
    ID_PARSE_TIMER = ID_ABOUT + 117
  };
};

static_assert(vorm_command_ids::ID_ABOUT == 60, "the window's ids start where the toolkit's main-window ids end (60)");
