# cmake -DPROGRAM=<dova> -P CheckLoadList.cmake
# The program starts without the libraries it opens only when a feature needs them: the
# off-screen OpenGL library (with its LLVM) and GLU, opened at the first face build or preview.
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE loaded RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ldd failed on ${PROGRAM}")
endif()
string(REGEX MATCHALL "lib(OSMesa|GLU|LLVM)[^ \n]*" found "${loaded}")
if(found)
  message(FATAL_ERROR "loaded at start: ${found}")
endif()
string(REGEX MATCHALL "\n" lines "${loaded}")
list(LENGTH lines count)
message(STATUS "${count} libraries at start, none of OSMesa, GLU, LLVM")
