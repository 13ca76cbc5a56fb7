// Fuzzes the $Secure and object-id readers on a whole crafted volume (the
// kit's comp512.img with the input written over its boot sector, records,
// root index block, $Bitmap and $SDS; see kit_volume.h): the load of the
// security descriptors, the $SII walk with its texts, the $SDS entries and
// the walks of the object-id index.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk/record_members.h"
#include "ntfs/inode_stats.h"
#include "tests/fuzz/kit_volume.h"
#include "util/cmd_params.h"
#include "walk/file_extract.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kit_volume::init(argc, argv, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<CNtfs> volume = kit_volume::open_input(data, size);
  if (!volume) return 0;
  cmd_params opts(0, false);
  volume->ensure_security_loaded();
  std::map<uint32, sec_index_entry> ids;
  std::map<ulong64, std::string> texts;
  read_sii_index(volume.get(), ids, texts, opts);
  std::vector<byte_array> entries;
  collect_sds_entries(volume.get(), entries);
  std::vector<objid_entry> objids;
  read_object_id_index(objids, volume.get(), opts);
  const byte wanted[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  ulong64 entry = 0;
  ushort16 sequence = 0;
  find_object_id_owner(volume.get(), wanted, entry, sequence, opts);
  return 0;
}
