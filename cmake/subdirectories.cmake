# tests/ and bench/ mirror the code: every subfolder with a CMakeLists.txt is built, so a
# library's tests cannot be left out by forgetting to list them.
function(tavro_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
