/*
 * Defines the logging category through which fiscal code writes its messages.
 */
#include "FiscalLogging.h"

Q_LOGGING_CATEGORY(lcFiscal, "orbelpos.fiscal")
