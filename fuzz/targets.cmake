# The fuzz targets: fuzz/<name>.cc with its seeds in fuzz/corpus/<name>/. Shared by the fuzzing
# build and the corpus replay of the normal build.
set(ZORV_FUZZ_TARGETS parse_bind render envelope credentials wrap names reply token mcp listener)
