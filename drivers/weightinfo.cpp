#include "weightinfo.h"

#include <cmath>
#include <cstdlib>
#include <limits>

MWeightInfo::~MWeightInfo() = default;

bool weightInGrams(const MWeightInfo& aInfo, int& aGrams)
{
    // Widened first: the most negative int has no positive counterpart.
    const qint64 magnitude = std::llabs(qint64(aInfo.weightRaw));
    const qint64 grams = std::round(aInfo.netWeight * 1000.0) < 0 ? -magnitude : magnitude;
    if (grams < std::numeric_limits<int>::min() || grams > std::numeric_limits<int>::max())
        return false;
    aGrams = int(grams);
    return true;
}
