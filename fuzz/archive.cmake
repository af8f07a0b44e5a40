# The archive reader on arbitrary bytes, driven as the tester drives it,
# seeded with small real archives (fuzz/archive_corpus.py writes them).
target_compile_options(tovkit_objects PRIVATE -fsanitize=fuzzer-no-link)
tov_add_fuzzer(archive_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_fuzzer.cpp
               LIBS tovkit_internal CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/archive)
