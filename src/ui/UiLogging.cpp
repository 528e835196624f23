/*
 * Defines the category behind lcUi and the name logging rules select.
 */
#include "UiLogging.h"

Q_LOGGING_CATEGORY(lcUi, "orbelpos.ui")
