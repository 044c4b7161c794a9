// placeholder
#include "host/core/modules.h"
namespace zavh::data {
void installTirnProcedure() {}
}
