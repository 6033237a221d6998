// Heap bytes in use and their peak, for blocks that the statically linked code (the
// module's allocation pair above all) takes with malloc. The benchmark links with
// --wrap=malloc and --wrap=free so that those calls come here.
#pragma once

#include <cstdint>

namespace heapmeter {

int64_t bytesInUse();
// Peak since the last resetPeak(); resetPeak() starts it at the bytes now in use.
int64_t peakBytes();
void resetPeak();

}  // namespace heapmeter
