// Images of the program's icons, held in the program.
#pragma once

namespace nesk_icons {

// The arrays are declared without a bound, so sizeof cannot be used on them here. The name's
// ending tells which icon class reads the data: main() gives app_gif to FXGIFIcon and mini_bmp to
// FXBMPIcon.
extern const unsigned char app_gif[];
extern const unsigned char mini_bmp[];
extern const unsigned char folder_closed_gif[];
extern const unsigned char folder_open_gif[];
extern const unsigned char file_gif[];
extern const unsigned char deleted_gif[];
extern const unsigned char stream_gif[];
extern const unsigned char link_gif[];
extern const unsigned char disk_gif[];
extern const unsigned char record_gif[];
extern const unsigned char hex_gif[];
extern const unsigned char search_gif[];
extern const unsigned char export_gif[];
extern const unsigned char index_gif[];
extern const unsigned char walker_gif[];

}  // namespace nesk_icons
