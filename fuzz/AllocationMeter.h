#pragma once
// Counts the heap blocks a piece of code asks for, so a target can hold a reader to a memory
// bound stated in the input's size: with AddressSanitizer through its malloc hook, in the plain
// replay build by standing in for the C library's malloc (AllocationMeter.cpp). Every allocation
// of the process counts while the meter runs, Qt's and the C++ runtime's included.

#include <cstddef>
#include <cstdint>

namespace tw::fuzz {

struct Allocations {
    uint64_t blocks = 0;
    uint64_t bytes = 0;   // all blocks asked for, freed ones included (a realloc counts anew)
    uint64_t largest = 0; // the largest single block
};

class AllocationMeter {
public:
    AllocationMeter();
    ~AllocationMeter();
    AllocationMeter(const AllocationMeter&) = delete;
    AllocationMeter& operator=(const AllocationMeter&) = delete;
    // What was asked for since the meter was made.
    Allocations Read() const;
};

// Aborts with `what` when `used` goes beyond `perInputByte` times the input's size plus
// `slack` bytes, in all or in one block.
void CheckAllocations(const Allocations& used, size_t inputSize, uint64_t perInputByte,
                      uint64_t slack, const char* what);

} // namespace tw::fuzz
