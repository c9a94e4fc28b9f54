#include "ToolUpdate.h"

#include <cstdio>

int toolUpdate(int, char**)
{
    std::fputs("kivona-tool: update is not available yet\n", stderr);
    return 2;
}
