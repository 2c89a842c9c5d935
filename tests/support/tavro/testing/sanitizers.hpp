#pragma once
// Whether this build runs under AddressSanitizer, whose shadow memory needs an address space
// no ordinary limit allows. GCC says so with __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRO_UNDER_ASAN 1
#endif
#endif
#ifndef TAVRO_UNDER_ASAN
#define TAVRO_UNDER_ASAN 0
#endif
