// Fuzz target of the push reader: one input is read by the sequential
// reader and pushed to the progressive reader in pieces, with the read set-up,
// the CRCs (as stored, recomputed or ignored) and the piece sizes chosen by
// the bytes after the datastream (see choices.h).  When the sequential read succeeds everything must agree
// (outcome, rows and their bytes, warnings in order, text, valid bits,
// unknown chunks); otherwise the push reader may stop sooner for want of a
// whole chunk but must not deliver fewer rows with the same outcome.  Any
// difference aborts.  Built as a libFuzzer target with clang
// (-DLUMORA_FUZZ=ON), and otherwise as a replay program that the test suite
// runs over the corpus.
#include "tests/common/animation_observe.h"
#include "tests/fuzz/choices.h"
#include "tests/fuzz/push_oracle.h"

#include <cstdio>
#include <cstdlib>

using namespace lumora_test;

namespace {

ReadSetup setup_from(lumora_fuzz::Choices *choice) {
    const unsigned b = choice->next();
    ReadSetup setup;
    setup.fuzz_limits = true;
    setup.rgba8 = (b & 1) != 0;
    setup.keep_unknown = (b & 2) == 0;
    setup.chunk_callback = (b & 4) != 0;
    setup.pass_rows = (b & 8) != 0;
    setup.filter64 = (b & 16) != 0;
    // Now and then the application has checked some signature bytes.
    setup.sig_checked = (b & 0xE0) == 0xE0 ? int(choice->below(9)) : 0;
    return setup;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    lumora_fuzz::Choices choice = lumora_fuzz::choices_of(data, size);
    ReadSetup setup = setup_from(&choice);
    const lumora_fuzz::Crcs crcs = lumora_fuzz::crcs_from(&choice);
    setup.ignore_crcs = crcs == lumora_fuzz::Crcs::kIgnored;
    const std::vector<unsigned char> file = lumora_fuzz::input_for(crcs, data, size);
    if (size_t(setup.sig_checked) > file.size()) return 0;
    const std::vector<size_t> cuts = lumora_fuzz::piece_cuts(&choice, size);
    const Observed seq = read_sequential(file, setup);
    const Observed push = read_pushed(file, setup, cuts);
    const std::string d = lumora_fuzz::push_fault(seq, push);
    if (!d.empty()) {
        std::fprintf(stderr, "push and sequential readers differ: %s\n", d.c_str());
        std::abort();
    }
    // Animations frame by frame: a file the sequential reader reads whole
    // gives the same frames pushed.
    ReadOptions animation;
    animation.fuzz_limits = true;
    animation.rgba8 = setup.rgba8;
    const SeenAnimation frames = read_animation(file, animation);
    // (The push reader keeps a text chunk with a wrong CRC, and the
    // warnings reading it gives, on purpose: such files are left out.)
    bool text_crc = false;
    for (const std::string &w : frames.warnings) {
        text_crc = text_crc || w == "tEXt: CRC error" || w == "zTXt: CRC error";
    }
    if (frames.ok && setup.sig_checked == 0 && !text_crc) {
        SeenAnimation pushed = push_animation(file, animation, cuts);
        // The push reader words two static-image warnings its own way.
        for (std::string &w : pushed.warnings) w = sequential_wording(w);
        const std::string f = animation_difference(frames, pushed);
        if (!f.empty()) {
            std::fprintf(stderr, "push and sequential frames differ: %s\n", f.c_str());
            std::abort();
        }
    }
    return 0;
}
