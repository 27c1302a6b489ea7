# toolbox/Contents.m lists every function of toolbox/; a folder made from it (build/octave/,
# the Octave package) ships fewer, so it gets a Contents.m that lists only what it holds.
# Used at configure time and by release_archives.cmake in script mode.

# locmex_contents_text(<out var> <Contents.m> <function>...): the text of Contents.m without
# the lines of functions not given, and without a heading left with no function under it.
# Blocks are separated by lines holding '%' alone; a function line is '%   <name>  - ...'.
function(locmex_contents_text var contents)
  set(shipped ${ARGN})
  file(READ ${contents} text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(out "")
  set(block "")
  set(listed 0)
  set(dropped 0)
  foreach(line IN LISTS lines ITEMS "%")
    if(line STREQUAL "%")
      # A block that lost every function it listed goes, its heading with it.
      if(NOT (dropped GREATER 0 AND listed EQUAL 0))
        string(APPEND out "${block}")
      endif()
      string(APPEND out "%\n")
      set(block "")
      set(listed 0)
      set(dropped 0)
    elseif(line MATCHES "^%   ([A-Za-z_][A-Za-z0-9_]*) +- ")
      if(CMAKE_MATCH_1 IN_LIST shipped)
        string(APPEND block "${line}\n")
        math(EXPR listed "${listed} + 1")
      else()
        math(EXPR dropped "${dropped} + 1")
      endif()
    else()
      string(APPEND block "${line}\n")
    endif()
  endforeach()
  # The loop's closing '%' and a blank line left where a block went.
  string(REGEX REPLACE "%\n$" "" out "${out}")
  string(REGEX REPLACE "%\n(%\n)+" "%\n" out "${out}")
  string(REPLACE "<semicolon>" ";" out "${out}")
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

# locmex_write_contents(<folder> <Contents.m> <function>...): <folder>/Contents.m for the
# functions given, and <folder>/locmex.m, the same text as a script: Octave's help finds a
# folder's Contents.m only when the folder is named locmex, and a package's or a build's
# folder is not, so 'help locmex' reads this one ('locmex' itself shows it).
function(locmex_write_contents folder contents)
  locmex_contents_text(text ${contents} ${ARGN})
  file(CONFIGURE OUTPUT ${folder}/Contents.m CONTENT "${text}" @ONLY)
  file(CONFIGURE OUTPUT ${folder}/locmex.m CONTENT "${text}\nhelp('locmex');\n" @ONLY)
endfunction()

# locmex_package_index(<out var> <Contents text>): the Octave package's INDEX, its
# categories and functions those of the Contents text.
function(locmex_package_index var text)
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(GET lines 0 title)
  string(REGEX REPLACE "^% *locmex: *" "" title "${title}")
  string(SUBSTRING "${title}" 0 1 initial)
  string(SUBSTRING "${title}" 1 -1 rest)
  string(TOUPPER "${initial}" initial)
  set(title "${initial}${rest}")
  set(index "locmex >> ${title}\n")
  set(heading "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^%   ([A-Za-z_][A-Za-z0-9_]*) +- ")
      if(heading)
        string(APPEND index "${heading}\n")
        set(heading "")
      endif()
      string(APPEND index " ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^% ([A-Z][^ ].*)$")
      set(heading "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  string(REPLACE "<semicolon>" ";" index "${index}")
  set(${var} "${index}" PARENT_SCOPE)
endfunction()
