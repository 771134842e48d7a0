#include "RollbackSessionPair.h"
