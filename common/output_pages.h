// A hint for the large outputs and scratch the renderers and rgb_split fill: their
// first-touch page faults, one per 4 KiB, are otherwise a large share of a call on a
// large image.
#ifndef LOCMEX_OUTPUT_PAGES_H
#define LOCMEX_OUTPUT_PAGES_H

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace locmex {

// Asks the kernel to map the 2 MiB-aligned whole huge pages inside data[0, bytes) as huge
// pages when first touched, as it does where transparent huge pages are on "madvise". Only
// outputs of 4 MiB or more, only pages wholly inside them; on other systems, or if the
// kernel declines, nothing changes.
inline void prefer_huge_pages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t(1) << 21;
  if (!data || bytes < (size_t(4) << 20)) return;
  const uintptr_t first = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (first + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data, (void)bytes;
#endif
}

// Maps the whole pages inside data[0, bytes) in one request before they are written, as
// the kernel does from Linux 5.14 on: an output filled in several interleaved streams
// otherwise takes one page fault per 4 KiB as each stream reaches a new page. Only blocks
// of 64 KiB or more; on other systems, or if the kernel declines, nothing changes.
inline void prefault_pages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  constexpr uintptr_t kPage = 4096;
  if (!data || bytes < (size_t(64) << 10)) return;
  const uintptr_t first = reinterpret_cast<uintptr_t>(data);
  const uintptr_t begin = (first + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (first + bytes) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data, (void)bytes;
#endif
}

}  // namespace locmex

#endif
