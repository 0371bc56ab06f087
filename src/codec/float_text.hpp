#pragma once
// Decimal texts of doubles. Both forms use the shortest digits that read back
// to the same double; they differ only in layout.

#include <string>

namespace kestavo {

// The JSON writer's form: plain decimal for moderate exponents ("100.0",
// "0.001", "2.5"), exponent form otherwise ("1e21", "1.5e-7"); always with a
// decimal point or an exponent. The double must be finite.
void append_json_float(std::string& out, double value);

// Plain decimal without exponent, ".0" appended when no decimal point came
// out ("1000000000000000000000.0", "0.0000001"). Non-finite values give
// "NaN", "inf" and "-inf".
void append_plain_float(std::string& out, double value);

}  // namespace kestavo
