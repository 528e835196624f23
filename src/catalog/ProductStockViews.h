#pragma once

class AuthSession;

// Gives the products screen its opening-stock editor and stock history
// sheet, both working with `session` (which must outlive every screen).
void installProductStockViews(AuthSession& session);
