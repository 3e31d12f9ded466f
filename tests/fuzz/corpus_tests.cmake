# Every build replays the fuzz corpora as ordinary tests: for each target of targets.cmake a
# small program (CorpusMain.cpp, no libFuzzer) feeds every file of tests/fuzz/corpus/<name>/ to
# the same entry function the fuzzer calls. So the crashes once found stay fixed, and CI runs
# the corpus, not the fuzzer. Included from tests/CMakeLists.txt.
set(QUORVEL_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

function(quorvel_fuzz_target name source)
  foreach(lib ${ARGN})
    if(NOT TARGET ${lib})
      return()
    endif()
  endforeach()
  add_executable(fuzz_${name}_corpus ${QUORVEL_FUZZ_DIR}/${source} ${QUORVEL_FUZZ_DIR}/CorpusMain.cpp)
  target_link_libraries(fuzz_${name}_corpus PRIVATE ${ARGN} quorvel_warnings)
  set_target_properties(fuzz_${name}_corpus PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME fuzz_corpus_${name} COMMAND fuzz_${name}_corpus ${QUORVEL_FUZZ_DIR}/corpus/${name})
  set_tests_properties(fuzz_corpus_${name} PROPERTIES TIMEOUT 300)
endfunction()

include(${QUORVEL_FUZZ_DIR}/targets.cmake)
