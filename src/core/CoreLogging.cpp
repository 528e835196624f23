/*
 * Defines the logging category lcCore, which logging rules address as "orbelpos.core".
 */
#include "CoreLogging.h"

Q_LOGGING_CATEGORY(lcCore, "orbelpos.core")
