# locmex_folder_list(<list variable> <prefix>): reads a list of <key>=<folder> entries
# (the cache variables that name other builds' folders) and sets <prefix>_KEYS, the keys
# in their order, and <prefix>_<key>, each key's folder. Stops at an entry of another
# form, a key given twice or a relative folder: a build cannot tell what it is relative to.
function(locmex_folder_list variable prefix)
  set(keys "")
  foreach(entry ${${variable}})
    if(NOT entry MATCHES "^([a-z0-9_]+)=(.+)$")
      message(FATAL_ERROR "${variable}: '${entry}' is not <key>=<folder>")
    endif()
    set(key ${CMAKE_MATCH_1})
    set(folder ${CMAKE_MATCH_2})
    if(key IN_LIST keys)
      message(FATAL_ERROR "${variable}: ${key} is given twice")
    endif()
    if(NOT IS_ABSOLUTE "${folder}")
      message(FATAL_ERROR "${variable}: ${key}'s folder must be an absolute path, not ${folder}")
    endif()
    list(APPEND keys ${key})
    set(${prefix}_${key} ${folder} PARENT_SCOPE)
  endforeach()
  set(${prefix}_KEYS ${keys} PARENT_SCOPE)
endfunction()
