# Sanitizer and fuzzing builds. Included before any target, so the flags reach every library.
#   -DOSTREL_SANITIZE=ON  AddressSanitizer and UndefinedBehaviorSanitizer; undefined behaviour
#                         stops the program, so a test that meets it fails.
#   -DOSTREL_FUZZ=ON      (clang only) the same, plus libFuzzer's coverage on every library and
#                         the fuzz targets in fuzz/.
option(OSTREL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(OSTREL_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(OSTREL_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "OSTREL_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

if(OSTREL_SANITIZE OR OSTREL_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
if(OSTREL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
