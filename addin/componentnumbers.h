#pragma once
// Numbers as the host passes them (long) turned into table numbers. A long that does not
// fit an int names no entry: it must not wrap around onto a valid number.

#include <climits>

inline int tableNumber(long aNumber)
{
    const long long number = aNumber;
    return (number < INT_MIN || number > INT_MAX) ? -1 : static_cast<int>(number);
}

// Alias 0 is the English name, every other alias the Russian one.
inline int aliasNumber(long aAlias)
{
    return aAlias == 0 ? 0 : 1;
}
