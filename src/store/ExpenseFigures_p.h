#pragma once

// The expenses' stored figures, shared by the store and its tests.

// An expense whose stored total is not money as it stands: none, 0 (the
// server gave no total) or beyond JSONValue::kMostAmount. Its record's own
// total is read. The partial index idx_ob_gasto_unread holds these rows; a
// statement uses it only when it names the condition exactly as written here.
inline constexpr char kExpenseTotalUnread[] = "total IS NULL OR total = 0 OR abs(total) > 1000000000000000";
