// ARV_FILTER_CLONES: build a filter three times, for plain x86-64, for AVX2
// and for AVX-512 (x86-64-v4, which has byte and word instructions), and pick
// the build at load time by the processor (gcc's target_clones). Plain SSE2
// has no byte shuffle, so three-channel loops stay scalar there, and each
// wider vector raises the throughput of the neighbourhood loops (the Sobel
// filter on one channel: 72 us with AVX2, 48 with AVX-512). The source is the
// same for every build.
//
// ARV_FILTER_CLONES_AVX2 leaves out the AVX-512 build: the median and the
// conservative filter on one channel were a third slower with it.
//
// Defining ARV_FILTERS_PORTABLE, or a compiler or target without
// target_clones, leaves the plain build only; ARV_FILTERS_NO_AVX512 leaves
// out the AVX-512 builds, so that the AVX2 ones can be tested on a processor
// that has both.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(ARV_FILTERS_PORTABLE) && \
    defined(__has_attribute)
#if __has_attribute(target_clones)
#define ARV_FILTER_CLONES_AVX2 __attribute__((target_clones("avx2", "default")))
#ifdef ARV_FILTERS_NO_AVX512
#define ARV_FILTER_CLONES ARV_FILTER_CLONES_AVX2
#else
#define ARV_FILTER_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
#endif
#endif
#ifndef ARV_FILTER_CLONES
#define ARV_FILTER_CLONES
#define ARV_FILTER_CLONES_AVX2
#endif
