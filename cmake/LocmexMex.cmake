# add_mex(<name> SOURCES <src>... [LINK <target>...] API 730|700
#         [RELEASE <hex>] [OUTPUT_DIR <dir>] [DEFINITIONS <def>...])
#
# Builds <name>.mexa64: a prefix-less shared module that exports only mexFunction and,
# when RELEASE is given, mexfilerequiredapiversion, both under symbol version MEX.
# It links the host's libmx/libmex (the embedded stand-in here) exactly as it would
# link MATLAB's, so the same file loads in both.
function(add_mex name)
  cmake_parse_arguments(MEX "" "API;RELEASE;OUTPUT_DIR;TARGET" "SOURCES;LINK;DEFINITIONS" ${ARGN})
  if(NOT MEX_API MATCHES "^(730|700)$")
    message(FATAL_ERROR "add_mex(${name}): API must be 730 or 700")
  endif()
  if(NOT MEX_TARGET)
    set(MEX_TARGET ${name})
  endif()
  if(NOT MEX_OUTPUT_DIR)
    set(MEX_OUTPUT_DIR ${LOCMEX_MEX_DIR})
  endif()
  set(sources ${MEX_SOURCES})
  if(MEX_RELEASE)
    list(APPEND sources ${PROJECT_SOURCE_DIR}/host/api_version.cpp)
  endif()
  add_library(${MEX_TARGET} MODULE ${sources})
  target_link_libraries(${MEX_TARGET} PRIVATE locmex_host ${MEX_LINK} mx mex)
  target_compile_definitions(${MEX_TARGET} PRIVATE LOCMEX_API_${MEX_API} ${MEX_DEFINITIONS})
  if(MEX_RELEASE)
    if(MEX_API STREQUAL "730")
      set(api_word 0x07300000)
    else()
      set(api_word 0x07000000)
    endif()
    target_compile_definitions(${MEX_TARGET} PRIVATE
      LOCMEX_API_RELEASE=${MEX_RELEASE} LOCMEX_API_WORD=${api_word})
  endif()
  set_target_properties(${MEX_TARGET} PROPERTIES
    PREFIX "" SUFFIX ".mexa64" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${MEX_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    # The host has libmx/libmex loaded already; a module must not carry a build path.
    SKIP_BUILD_RPATH ON
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/mex_exports.map)
  target_link_options(${MEX_TARGET} PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/mex_exports.map
    -Wl,--no-undefined -Wl,--no-as-needed)
endfunction()

# A static core library: plain functions, no host header on its include path.
function(add_core name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC locmex_common)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()
