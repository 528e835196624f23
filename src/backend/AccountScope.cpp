/*
 * Keeps the one process-wide scope pointer: install() sets it without taking ownership, and
 * shared() aborts while it is null.
 */
#include "backend/AccountScope.h"

#include <QtGlobal>

namespace {
AccountScope* g_scope = nullptr;
} // namespace

AccountScope::~AccountScope() = default;

void AccountScope::install(AccountScope* scope)
{
    g_scope = scope;
}

AccountScope& AccountScope::shared()
{
    if (!g_scope)
        qFatal("No account scope is installed: install one before making a session.");
    return *g_scope;
}
