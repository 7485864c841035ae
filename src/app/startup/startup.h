#pragma once

namespace velmora {
// The program's entry after main() hands over the arguments; returns the exit status.
int runProgram(int argc, char **argv);
}
