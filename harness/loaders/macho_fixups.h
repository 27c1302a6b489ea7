// The bundle's fixups, applied eagerly to its mapped image: the rebase opcodes, then the
// bind opcodes of the regular, weak and lazy streams.
#ifndef LOCMEX_LOADERS_MACHO_FIXUPS_H
#define LOCMEX_LOADERS_MACHO_FIXUPS_H

#include "macho_bundle.h"

namespace embedded {
namespace macho {

// Moves every pointer the rebase opcodes name by the image's slide.
void rebase(Image& image);

// Binds every import the bind streams name; a weak binding keeps the bundle's own
// definition, the only one there is. Then every lazy pointer must have been bound: one
// left to the stub helper would call the lazy binder, which is not here.
void bind_imports(Image& image);

}  // namespace macho
}  // namespace embedded

#endif
