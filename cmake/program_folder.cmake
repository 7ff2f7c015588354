# A program folder's library: every .cpp and .ui file of the folder (the program's main.cpp
# aside), so that a new source joins its library without touching this file. A folder with no
# sources yet is an interface library that passes its links on.
function(bv_folder_library target)
  cmake_parse_arguments(PARSE_ARGV 1 A "" "" "LINKS")
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${target} STATIC ${srcs})
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON)
    target_link_libraries(${target} PUBLIC ${A_LINKS})
    target_precompile_headers(${target} REUSE_FROM bv_app)
    cairn_unity_batches(${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${A_LINKS})
  endif()
endfunction()
