# One interface target carries the language standard, warnings, Qt strictness
# and the sanitizer switch; every target of the project links it.
add_library(purgomat_common INTERFACE)
target_compile_features(purgomat_common INTERFACE cxx_std_20)
target_include_directories(purgomat_common INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_definitions(purgomat_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CAST_FROM_BYTEARRAY
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_FOREACH
  QT_NO_KEYWORDS
  QT_STRICT_ITERATORS
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  _FILE_OFFSET_BITS=64)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(purgomat_common INTERFACE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual)
  if(PURGOMAT_WERROR)
    target_compile_options(purgomat_common INTERFACE -Werror)
  endif()
  if(PURGOMAT_SANITIZE STREQUAL "address")
    target_compile_options(purgomat_common INTERFACE -fsanitize=address,undefined
      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(purgomat_common INTERFACE -fsanitize=address,undefined)
  elseif(PURGOMAT_SANITIZE STREQUAL "thread")
    target_compile_options(purgomat_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(purgomat_common INTERFACE -fsanitize=thread)
  elseif(PURGOMAT_SANITIZE)
    message(FATAL_ERROR "PURGOMAT_SANITIZE must be address, thread or empty")
  endif()
  # Release builds get the hardening Debian builds its packages with. Only
  # there: _FORTIFY_SOURCE warns without optimisation (an error with
  # -Werror), and the sanitizers bring checks of their own.
  if(NOT PURGOMAT_SANITIZE AND NOT PURGOMAT_FUZZ)
    set(hardened "$<CONFIG:Release,RelWithDebInfo>")
    target_compile_options(purgomat_common INTERFACE
      "$<${hardened}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-fPIE>")
    target_link_options(purgomat_common INTERFACE
      "$<${hardened}:-pie;LINKER:-z,relro,-z,now>")
  endif()
endif()
set(CMAKE_AUTOMOC ON)

# A fuzzing build instruments every library, so that the fuzzer can steer by
# the coverage of the code under test, not only of the fuzz target.
if(PURGOMAT_FUZZ)
  target_compile_options(purgomat_common INTERFACE -fsanitize=fuzzer-no-link)
  target_link_options(purgomat_common INTERFACE -fsanitize=fuzzer-no-link)
endif()
