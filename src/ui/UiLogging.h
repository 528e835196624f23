#pragma once

#include <QLoggingCategory>

// Diagnostics of the ui layer go through this category (stderr only).
Q_DECLARE_LOGGING_CATEGORY(lcUi)
