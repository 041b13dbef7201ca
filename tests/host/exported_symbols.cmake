# The module defines exactly the dynamic symbols serix, serix_batch, serix_batch_extended and
# serix_pfq_ox (the Ox function serix_pfq).
#   cmake -DNM=<nm> -DMODULE=<path> -P exported_symbols.cmake
execute_process(COMMAND ${NM} -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT names)
if(NOT names STREQUAL "serix;serix_batch;serix_batch_extended;serix_pfq_ox")
  message(FATAL_ERROR "defined dynamic symbols of ${MODULE}: '${names}', expected 'serix;serix_batch;serix_batch_extended;serix_pfq_ox'")
endif()
message(STATUS "exports: ${names}")
