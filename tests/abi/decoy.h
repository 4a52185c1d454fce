/* A shared library that defines a few of the codec's public names with
 * counters, to show that the codec's own calls never land in it. */
#ifndef LUMORA_TESTS_ABI_DECOY_H
#define LUMORA_TESTS_ABI_DECOY_H

#ifdef __cplusplus
extern "C" {
#endif

struct decoy_counts {
    int warning;
    int malloc;
    int free;
};

__attribute__((visibility("default"))) struct decoy_counts *decoy_counts(void);

#ifdef __cplusplus
}
#endif

#endif
