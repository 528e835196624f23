/*
 * Defines the one log category SecretStore's messages share, filterable by Qt logging rules.
 */
#include "PlatformLogging.h"

Q_LOGGING_CATEGORY(lcPlatform, "orbelpos.platform")
