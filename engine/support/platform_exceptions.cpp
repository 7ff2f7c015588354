#include "engine/support/platform_exceptions.h"

namespace cairn {

void Abort() { throw EAbort(); }

}  // namespace cairn
