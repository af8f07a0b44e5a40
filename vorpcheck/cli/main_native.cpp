/* main_native.cpp - vorpcheck-cli's start on Linux: the C library's main. */
#include "cli.h"

int main(int argc, char **argv)
{
    return vorpcheck::RunCli(argc, argv);
}
