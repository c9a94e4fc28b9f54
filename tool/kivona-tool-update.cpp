// `kivona-tool update` runs here: the online update needs Qt Network, and
// keeping it in its own executable lets the other commands start without Qt.
#include "ToolUpdate.h"

int main(int argc, char** argv)
{
    return toolUpdate(argc - 1, argv + 1);
}
