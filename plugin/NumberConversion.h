#pragma once

#include <cstdint>

// A double truncated toward zero; out of range and NaN give the integer-indefinite value, as
// the processor's truncating conversion does.
inline int32_t truncatedToInt32(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return INT32_MIN;
    return int32_t(value);
}
