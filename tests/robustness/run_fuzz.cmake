# Runs the MAT-file fuzz target for a bounded time:
#   cmake -DFUZZER=<target> -DWORK=<dir> -DSECONDS=<n> "-DSEEDS=<dir>;<dir>" -P run_fuzz.cmake
# New inputs go to WORK (kept between runs); the seed folders are only read. A crash leaves
# its input in WORK/artifacts/: add it to tests/tools/mat_file_corpus/ so the reader's
# tests replay it.
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
                        -print_final_stats=1 -artifact_prefix=${WORK}/artifacts/ ${WORK}/corpus ${SEEDS}
                RESULT_VARIABLE status)
file(GLOB corpus ${WORK}/corpus/*)
list(LENGTH corpus size)
message("fuzzing: ${SECONDS} s, corpus of ${size} inputs in ${WORK}/corpus")
if(NOT status STREQUAL "0")
  file(GLOB found ${WORK}/artifacts/*)
  message(FATAL_ERROR "the fuzz target failed (${status}); inputs: ${found}")
endif()
