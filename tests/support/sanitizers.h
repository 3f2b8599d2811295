#pragma once
// Whether this test program was built with AddressSanitizer. Tests whose sanitized run would only
// repeat what the plain build checks, at many times the cost, skip themselves there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif
