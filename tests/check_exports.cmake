# Fails unless the library's dynamic symbol table defines exactly Morvane_Init and
# Morvane_SafeInit.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]+\n" lines "${symbols}")
set(names)
foreach(line ${lines})
  string(STRIP "${line}" name)
  list(APPEND names ${name})
endforeach()
list(SORT names)
if(NOT names STREQUAL "Morvane_Init;Morvane_SafeInit")
  message(FATAL_ERROR "unexpected exported symbols: ${names}")
endif()
