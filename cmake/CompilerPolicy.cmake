# The compiler policy every target of the project links.
add_library(vyo_policy INTERFACE)
if(MSVC)
  # Warnings at the level of the GCC set below, strict conformance, UTF-8
  # sources and execution texts, C++ exceptions.
  target_compile_options(vyo_policy INTERFACE /W4 /permissive- /utf-8 /EHsc /Zc:__cplusplus)
else()
  # GCC (also mingw-w64 for Windows) and clang.
  target_compile_options(vyo_policy INTERFACE -Wall -Wextra -Wpedantic
    # GCC 12 reports false positives for std::optional<QString> and friends
    # at -O2; clang and the sanitizer build still check this.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  # libstdc++'s checked operator[] and friends.
  target_compile_definitions(vyo_policy INTERFACE _GLIBCXX_ASSERTIONS)
endif()
target_compile_definitions(vyo_policy INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_NO_KEYWORDS
  QT_USE_QSTRINGBUILDER)
if(VYO_WERROR)
  target_compile_options(vyo_policy INTERFACE $<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
endif()
if(VYO_SANITIZE)
  if(MSVC)
    # MSVC has AddressSanitizer only.
    target_compile_options(vyo_policy INTERFACE /fsanitize=address)
  else()
    target_compile_options(vyo_policy INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(vyo_policy INTERFACE -fsanitize=address,undefined)
  endif()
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
