#include "engine/access/table.h"
