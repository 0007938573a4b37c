#pragma once

namespace emesig {

// The program: start-up, the four test signals in order, and the end. Never returns:
// it ends through EndProgram.
[[noreturn]] void RunProgram();

// n tone segments of CyclesPerChip cycles, alternately at 180 and 0 degrees.
void WriteReversalPattern(int segments);

}  // namespace emesig
