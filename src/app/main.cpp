#include "app/startup/startup.h"

int main(int argc, char **argv)
{
    return velmora::runProgram(argc, argv);
}
