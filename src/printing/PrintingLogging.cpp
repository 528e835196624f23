/*
 * Defines the logging category that the printing code writes its warnings to.
 */
#include "PrintingLogging.h"

Q_LOGGING_CATEGORY(lcPrinting, "orbelpos.printing")
