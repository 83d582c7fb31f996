// The reference host's MD2 reader: any bytes end in a model or a DataError. A
// model is one the library can be given: every GL command's vertex index lies
// in every frame, and the list ends with a count of 0.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "data_file.h"
#include "md2.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
  const std::vector<std::uint8_t> file(bytes, bytes + size);
  try {
    const host::Md2Model model = host::ParseMd2(file, "fuzz.md2");
    std::size_t at = 0;
    for (;;) {
      if (at >= model.commands.size()) std::abort();
      const std::int32_t count = model.commands[at++];
      if (count == 0) break;
      const std::size_t entries = count < 0 ? std::size_t(-std::int64_t{count}) : std::size_t(count);
      for (std::size_t i = 0; i < entries; ++i, at += 3) {
        if (at + 2 >= model.commands.size()) std::abort();
        const std::int32_t index = model.commands[at + 2];
        for (const auto &frame : model.frames) {
          if (index < 0 || std::size_t(index) >= frame.size()) std::abort();
        }
      }
    }
  } catch (const host::DataError &) {
  }
  return 0;
}
