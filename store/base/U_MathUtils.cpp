/*
 * Rounds only positive fractions up: 2.1 gives 3, -2.5 gives -2.
 */
#include "base/U_MathUtils.h"

#include <cmath>

int RoundUp(double x)
{
    const double whole = std::trunc(x);
    return static_cast<int>(whole) + (x - whole > 0 ? 1 : 0);
}
