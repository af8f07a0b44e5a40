# vorpcheck-cli's verifier on arbitrary bytes, seeded with the archive
# corpus and the shapes fuzz/verify_corpus.py writes (ZIP64, a prefix,
# data descriptors of every form, Deflate64, a long comment).
target_compile_options(vorpcheck_verify PRIVATE -fsanitize=fuzzer-no-link)
tov_add_fuzzer(verify_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/verify_fuzzer.cpp
               LIBS vorpcheck_verify tovkit_internal CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/verify)
