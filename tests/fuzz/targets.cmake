# The fuzz targets, one line each: quorvel_fuzz_target(<name> <entry source> <libraries...>).
# The entry source (in this folder) defines LLVMFuzzerTestOneInput; tests/fuzz/corpus/<name>/
# holds the inputs every build replays, and <name>.dict, when present, the fuzzer's dictionary.
# A target whose libraries are not part of the build is left out.
quorvel_fuzz_target(rtf fuzz_rtf.cpp quorvel_platform)
quorvel_fuzz_target(jobline fuzz_jobline.cpp quorvel_discovery_files)
