/*
 * Defines the lcApp logging category, which logging rules address as orbelpos.app.
 */
#include "AppLogging.h"

Q_LOGGING_CATEGORY(lcApp, "orbelpos.app")
