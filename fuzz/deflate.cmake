# The DEFLATE decoder against zlib, seeded with a few real streams
# (fuzz/deflate_corpus.py writes them).
find_package(ZLIB REQUIRED)
# Coverage feedback needs the library's own objects instrumented, not just
# the target's.
foreach(objects tovkit_objects tovkit_inflate_objects tovkit_stream_objects)
  target_compile_options(${objects} PRIVATE -fsanitize=fuzzer-no-link)
endforeach()
tov_add_fuzzer(deflate_fuzzer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/deflate_fuzzer.cpp
               LIBS tovkit_internal ZLIB::ZLIB CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/deflate)
