// The loadable module: the engine is linked in whole; the exported entry points are declared
// in the engine's header (serix) and the host entry's header (serix_batch).
#include <serix/serix.h>
#include "serix_batch.h"
