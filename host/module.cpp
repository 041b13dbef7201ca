// The loadable module: the engine is linked in whole; the exported entry points are declared
// in the engine's header (serix) and the host entries' headers (serix_batch, serix_pfq).
#include <serix/serix.h>
#include "serix_batch.h"
#include "serix_pfq.h"
