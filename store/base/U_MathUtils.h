#pragma once

// The integer part of x, plus one when the fractional part is above zero.
int RoundUp(double x);
