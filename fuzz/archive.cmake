# The archive reader on arbitrary bytes, checked by the tester's own
# per-archive check, seeded with small real archives (fuzz/archive_corpus.py
# writes them).  The check's extractions go through the fuzzer's wrapper,
# which adds the checks every extraction must pass.
target_compile_options(tovkit_objects PRIVATE -fsanitize=fuzzer-no-link)
target_compile_options(vorpcheck_check PRIVATE -fsanitize=fuzzer-no-link)
tov_add_fuzzer(archive_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_fuzzer.cpp
               LIBS vorpcheck_check tovkit_internal CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/archive)
target_link_options(archive_fuzzer PRIVATE -Wl,--wrap=tov_vorpDecompressEntry)
