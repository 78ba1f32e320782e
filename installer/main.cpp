/*
 * Hands the process's arguments to Installation::main and returns its exit status.
 */
#include "installer/Installation.hpp"

int main(int argc, char** argv)
{
    return veltrin::Installation::main(argc, argv);
}
