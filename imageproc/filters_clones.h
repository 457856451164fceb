// ARV_FILTER_CLONES: build a filter twice, for plain x86-64 and for AVX2, and
// pick the build at load time by the processor (gcc's target_clones). Plain
// SSE2 has no byte shuffle, so three-channel loops stay scalar there, and its
// 16-byte vectors halve the throughput of the neighbourhood loops. The source
// is the same for both builds. Defining ARV_FILTERS_PORTABLE, or a compiler
// or target without target_clones, leaves the plain build only.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(ARV_FILTERS_PORTABLE) && \
    defined(__has_attribute)
#if __has_attribute(target_clones)
#define ARV_FILTER_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef ARV_FILTER_CLONES
#define ARV_FILTER_CLONES
#endif
