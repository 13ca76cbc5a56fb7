// A filter plug-in for the tests: answers 0x100 | 1 when the data begins
// with 'Y' (only the low byte counts, so a 0x100 alone is a miss).
extern "C" int filter_first_byte(void*, const void* data, int length) {
  if (!data || length < 1) return 0x100;
  return static_cast<const unsigned char*>(data)[0] == 'Y' ? 0x101 : 0x100;
}
