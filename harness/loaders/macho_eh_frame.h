// The frame descriptions in __TEXT,__eh_frame that compact unwind entries of the DWARF
// mode point at: a function whose frame the 32-bit encoding cannot describe.
#ifndef LOCMEX_LOADERS_MACHO_EH_FRAME_H
#define LOCMEX_LOADERS_MACHO_EH_FRAME_H

#include <cstdint>
#include <vector>

#include "macho_bundle.h"

namespace embedded {
namespace macho {

// What the unwinder here needs of a CIE, with its pointer encodings already resolved.
struct DwarfCie {
  uint64_t at;  // its offset in __eh_frame, which FDEs that share it share
  uint64_t code_align;
  int64_t data_align;
  uint64_t return_column;
  std::vector<unsigned char> instructions;
};

struct DwarfFde {
  DwarfCie cie;
  uint64_t length;  // of the code it describes, from the function's start
  std::vector<unsigned char> instructions;
};

// The FDE at offset in the mapped image's __eh_frame, which must describe the function
// at [start, end) (offsets from the header) and nothing outside it. Refuses, naming it,
// anything the unwinder here could not be given as it is: exception tables, pointers that
// are not pc-relative, augmentations, instructions that carry addresses or expressions.
DwarfFde read_fde(const Image& image, uint32_t offset, uint64_t start, uint64_t end);

}  // namespace macho
}  // namespace embedded

#endif
