# locmex_find_python(<var> <module>...): the first python3 on the path that imports every
# module, in the cache variable <var> (<var>-NOTFOUND when none does). The first python3,
# a per-user one say, may lack Debian's packages that the scripts need.
include_guard(GLOBAL)

function(locmex_python_imports result candidate)
  execute_process(COMMAND ${candidate} -c "import ${locmex_python_wanted}" RESULT_VARIABLE status
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL 0)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

function(locmex_find_python var)
  list(JOIN ARGN ", " locmex_python_wanted)  # read by the validator, called from here
  find_program(${var} NAMES python3 VALIDATOR locmex_python_imports)
endfunction()
