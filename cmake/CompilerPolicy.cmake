# The compiler policy every target of the project links.
add_library(vyo_policy INTERFACE)
target_compile_options(vyo_policy INTERFACE -Wall -Wextra -Wpedantic
  # GCC 12 reports false positives for std::optional<QString> and friends
  # at -O2; clang and the sanitizer build still check this.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
target_compile_definitions(vyo_policy INTERFACE
  _GLIBCXX_ASSERTIONS
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_NO_KEYWORDS
  QT_USE_QSTRINGBUILDER)
if(VYO_WERROR)
  target_compile_options(vyo_policy INTERFACE -Werror)
endif()
if(VYO_SANITIZE)
  target_compile_options(vyo_policy INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vyo_policy INTERFACE -fsanitize=address,undefined)
endif()
if(VYO_TSAN)
  target_compile_options(vyo_policy INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(vyo_policy INTERFACE -fsanitize=thread)
endif()
if(VYO_FUZZ)
  # Instrument every library for libFuzzer; the fuzz executables add the
  # fuzzer's main (fuzz/CMakeLists.txt).
  target_compile_options(vyo_policy INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(vyo_policy INTERFACE -fsanitize=address,undefined)
endif()
