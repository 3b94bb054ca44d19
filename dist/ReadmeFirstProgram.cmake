# The README's first program now comes out of the README in test/checks, beside
# the checks that run it; this name stays until the wine check includes it there.
include(${CMAKE_CURRENT_LIST_DIR}/../test/checks/first_program_block.cmake)
