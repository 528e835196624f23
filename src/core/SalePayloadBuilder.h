#pragma once

struct SalePayloadInput;
struct SalePayloadResult;

// Turns a filled-in input into the server's sale record (snake_case keys).
// Pure and total; thread-safe.
class SalePayloadBuilder {
public:
    SalePayloadBuilder() = delete;

    static SalePayloadResult build(const SalePayloadInput& input);
};
