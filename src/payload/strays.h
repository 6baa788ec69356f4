// The temporaries that an installer of the earlier kind, killed while it wrote a file in place, may have left.
#pragma once
#include <cstdint>

#include "payload/manifest.h"

// For the install folder (install_dir, UTF-8 with a separator at its end) and each folder the manifest lists: the
// file TEMPORARY_NAME (extract.h) in it, unless the manifest lists a product file of that name there (compared with
// Windows' case folding of ASCII). An installation of this kind never leaves one: it stages its files.
// Returns the bytes those files take, each rounded up to cluster (at least 1); with remove, removes each too, and
// counts only the ones it removed. Looks and removes through the paths as they are: the caller has refused links
// where the product's folders go (preflight.h).
uint64_t stray_temporaries(const char* install_dir, const Manifest& manifest, uint64_t cluster, bool remove);
