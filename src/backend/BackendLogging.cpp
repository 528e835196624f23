/*
 * Defines the category whose messages logging rules select as orbelpos.backend.
 */
#include "BackendLogging.h"

Q_LOGGING_CATEGORY(lcBackend, "orbelpos.backend")
