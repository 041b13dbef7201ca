# Compiler flags shared by every target of the project.
#
# Results must repeat to the last bit, so no floating-point contraction (a fused multiply-add
# rounds once where the source rounds twice) and no value-changing optimisation anywhere.
add_library(serix_flags INTERFACE)
add_library(serix::flags ALIAS serix_flags)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(serix_flags INTERFACE
    -Wall -Wextra -Wpedantic
    -ffp-contract=off -fno-fast-math)
endif()

# Sanitizers, selected by the preset through SERIX_SANITIZE (e.g. "address,undefined").
set(SERIX_SANITIZE "" CACHE STRING "Comma-separated list of sanitizers to build with")
if(SERIX_SANITIZE)
  target_compile_options(serix_flags INTERFACE
    -fsanitize=${SERIX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(serix_flags INTERFACE -fsanitize=${SERIX_SANITIZE})
endif()
