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

// A double truncated toward zero and held to the 32-bit range: a huge level stays huge
// instead of wrapping to the most negative one. NaN has no integer: false.
inline bool saturatedToInt32(double value, int32_t *result)
{
    if (value != value)
        return false;
    if (value <= -2147483648.0)
        *result = INT32_MIN;
    else if (value >= 2147483647.0)
        *result = INT32_MAX;
    else
        *result = int32_t(value);
    return true;
}
