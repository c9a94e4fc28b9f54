// The transfer linked into the program itself: kivona-tool's helper and the
// tests, which load Qt Network anyway.
#include "ListTransfer.h"

std::unique_ptr<ListTransfer> MakeListTransfer(QString*)
{
    return std::unique_ptr<ListTransfer>(kivona_make_list_transfer());
}
