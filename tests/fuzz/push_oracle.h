// The push fuzz target's verdict on one input: everything compared, as for a
// whole datastream, when the sequential read succeeded; otherwise what can
// be asked of input that may end anywhere.  Empty when nothing is wrong.
#ifndef LUMORA_TESTS_FUZZ_PUSH_ORACLE_H
#define LUMORA_TESTS_FUZZ_PUSH_ORACLE_H

#include "tests/common/push_equivalence.h"

#include <string>

namespace lumora_fuzz {

inline std::string push_fault(const lumora_test::Observed &seq, const lumora_test::Observed &push) {
    return lumora_test::difference(seq, push, seq.result == lumora_test::Observed::kOk);
}

}  // namespace lumora_fuzz

#endif
