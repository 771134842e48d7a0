#include "app/online/rollback/RollbackGame.h"
