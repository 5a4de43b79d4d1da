# The normal build replays every fuzz corpus as a test: each target's source is linked with a
# small driver that feeds it every file of its corpus folder, so the seeds and every finding
# kept there stay regression tests without clang or libFuzzer.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
# Targets that split their input with libFuzzer's FuzzedDataProvider need its header, which
# Debian ships with clang's runtime (libclang-rt-14-dev, installed by scripts/setup).
file(GLOB ZORV_FDP_HEADERS /usr/lib/llvm-*/lib/clang/*/include/fuzzer/FuzzedDataProvider.h)
list(SORT ZORV_FDP_HEADERS)
list(POP_BACK ZORV_FDP_HEADERS ZORV_FDP_HEADER)
foreach(name ${ZORV_FUZZ_TARGETS})
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/${name}.cc ZORV_FDP_USE REGEX "FuzzedDataProvider.h")
  if(ZORV_FDP_USE AND NOT ZORV_FDP_HEADER)
    message(WARNING "fuzz corpus ${name} is not replayed: FuzzedDataProvider.h is missing "
      "(install libclang-rt-14-dev)")
    continue()
  endif()
  add_executable(fuzz_replay_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}.cc
    ${CMAKE_CURRENT_LIST_DIR}/replay_main.cc)
  target_link_libraries(fuzz_replay_${name} PRIVATE zorv_mcp zorv_cli Threads::Threads)
  if(ZORV_FDP_USE)
    get_filename_component(fdp_include ${ZORV_FDP_HEADER} DIRECTORY)
    get_filename_component(fdp_include ${fdp_include} DIRECTORY)
    # Its header, not the rest of clang's: GCC must not see clang's own intrinsics headers.
    target_compile_options(fuzz_replay_${name} PRIVATE -idirafter ${fdp_include})
  endif()
  add_test(NAME fuzz_replay.${name}
    COMMAND fuzz_replay_${name} ${CMAKE_CURRENT_LIST_DIR}/corpus/${name})
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS unit)
endforeach()
