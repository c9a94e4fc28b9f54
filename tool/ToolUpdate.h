#pragma once

// `kivona-tool update [--data DIR] [--url URL] [--stall-timeout SECONDS]`:
// args are the words after "update". The stall limit (90 s by default, 0 for
// none) fails a download that receives nothing for that long.
int toolUpdate(int argc, char** argv);
