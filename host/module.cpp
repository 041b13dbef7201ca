// The loadable module: the engine is linked in whole; the exported entry points are declared
// in the engine's header.
#include "serix.h"
