#include "StoreLogging.h"

Q_LOGGING_CATEGORY(lcStore, "orbelpos.store")
