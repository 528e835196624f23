/*
 * Defines the logging category that the sync code's messages go under.
 */
#include "SyncLogging.h"

Q_LOGGING_CATEGORY(lcSync, "orbelpos.sync")
