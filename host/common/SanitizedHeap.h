#pragma once

// Under the address sanitizer the heap is the sanitizer's: zubhost cannot stand in for its
// functions, and asks the sanitizer's own interface instead, declared here as the sanitizer
// runtime exports it.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) // GCC's way of telling
#define ZUBHOST_SANITIZED_HEAP 1
#elif defined(__has_feature) // Clang's
#if __has_feature(address_sanitizer)
#define ZUBHOST_SANITIZED_HEAP 1
#endif
#endif

#ifdef ZUBHOST_SANITIZED_HEAP
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, std::size_t),
                                              void (*released)(const volatile void*));
std::size_t __sanitizer_get_current_allocated_bytes();
}
#endif
