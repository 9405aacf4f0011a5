// Compiled only by the layering tests, once per forbidden include: a layer
// names a header of a layer above it, and the compiler must not find it.
#include LAYER_PROBE_HEADER
