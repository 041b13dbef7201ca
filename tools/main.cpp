// serix: evaluate the truncated series for one x against the rows of Y from the command line.
#include "cli.h"

int main(int argc, char **argv) { return srx::cli::run(argc, argv); }
