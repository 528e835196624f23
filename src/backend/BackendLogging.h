#pragma once

#include <QLoggingCategory>

// Diagnostics of the backend layer go through this category (stderr only).
Q_DECLARE_LOGGING_CATEGORY(lcBackend)
