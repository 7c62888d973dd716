# The fuzz targets open sealed texts with a cheap derivation (src/crypto/sealkey.cpp under
# OSTREL_FUZZ_DERIVATION, whose value is this mark). The program, the tests and the benchmarks
# must never carry it: each build searches their binaries for the mark and fails on a find.
set(OSTREL_FUZZ_DERIVATION_MARK "ostrel fuzzing derivation: sealed texts keyed cheaply")

# Every executable and shared library defined in dir and the folders below it.
function(ostrel_binaries_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    ostrel_binaries_in(${sub} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(ostrel_check_no_fuzz_derivation)
  ostrel_binaries_in(${PROJECT_SOURCE_DIR} all)
  set(checked)
  foreach(t IN LISTS all)
    get_target_property(source_dir ${t} SOURCE_DIR)
    if(NOT source_dir MATCHES "^${PROJECT_SOURCE_DIR}/fuzz(/|$)")
      list(APPEND checked ${t})
    endif()
  endforeach()
  set(files)
  foreach(t IN LISTS checked)
    list(APPEND files $<TARGET_FILE:${t}>)
  endforeach()
  set(stamp ${PROJECT_BINARY_DIR}/no-fuzz-derivation.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-fuzz-derivation absent "${OSTREL_FUZZ_DERIVATION_MARK}"
            ${files}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${checked} ${PROJECT_SOURCE_DIR}/scripts/check-fuzz-derivation
    COMMENT "Checking that no program or test binary has the fuzzing derivation"
    VERBATIM)
  add_custom_target(ostrel_no_fuzz_derivation ALL DEPENDS ${stamp})
endfunction()
