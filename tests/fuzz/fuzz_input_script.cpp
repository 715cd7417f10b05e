// The input-script parser: any text parses or gives one short printable line saying why.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/headless/input_script.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  InputScript script;
  std::string error;
  if (script.Parse(text, error)) {
    FUZZ_CHECK(error.empty());
    for (uint64_t frame : {0ull, 1ull, 60ull, 1ull << 40}) script.ButtonsAt(frame);
    return 0;
  }
  FUZZ_CHECK(error.rfind("line ", 0) == 0);
  FUZZ_CHECK(error.size() < 120);
  for (char c : error) FUZZ_CHECK(c >= 0x20 && c < 0x7F);
  return 0;
}
