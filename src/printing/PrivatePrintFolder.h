#pragma once

class QString;

// The per-user 0700 folder for print and drawer files: under the runtime
// folder when the system has one, else under the app's local data. Created
// on demand; empty text when it cannot be made private.
QString privatePrintFolder();
