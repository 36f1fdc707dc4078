# One interface target that every target of the project links: warnings,
# hardening and Qt's strictness switches.
add_library(corvane_warnings INTERFACE)
target_compile_options(corvane_warnings INTERFACE
  -Wall -Wextra -pedantic-errors -Wold-style-cast -Wnon-virtual-dtor -Wcast-qual
  $<$<BOOL:${CORVANE_WERROR}>:-Werror>)
target_compile_definitions(corvane_warnings INTERFACE
  _GLIBCXX_ASSERTIONS
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

if(CORVANE_FUZZ)
  # Coverage for the fuzzers and the sanitizers that make their findings visible;
  # undefined behaviour aborts like a crash, so libFuzzer stops on it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(CORVANE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
