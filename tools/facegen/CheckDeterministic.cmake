# cmake -DFACEGEN=<facegen> -DOUT=<scratch> -P CheckDeterministic.cmake
# Two runs of facegen write byte-identical content.
file(REMOVE_RECURSE ${OUT})
foreach(run a b)
  execute_process(COMMAND ${FACEGEN} ${OUT}/${run} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "facegen failed (${run})")
  endif()
endforeach()
foreach(f RES/KVA_GenericFace.fce RES/mask.jpg featurePtConfig.txt KVA/Res/KVA_GenericFace_Male.fce
          KVA/Res/KVA_GenericFace_Female.fce)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/a/${f} ${OUT}/b/${f} RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${f} differs between two runs")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT})
