#pragma once

// `kivona-tool update [--data DIR] [--url URL]`: args are the words after "update".
int toolUpdate(int argc, char** argv);
