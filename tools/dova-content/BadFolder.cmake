# cmake -DTOOL=<dova-content> -DOUT=<scratch> -P BadFolder.cmake
# A content folder that cannot be made: the tool says so and fails, and writes nothing elsewhere.
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
file(WRITE ${OUT}/blocker "a file where the content folder should be")
execute_process(COMMAND ${TOOL} ${OUT}/blocker/content ${OUT}/catalogue.xml ${OUT}/server
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "dova-content reported success for an impossible folder")
endif()
if(NOT err MATCHES "dova-content: could not write the avatar into")
  message(FATAL_ERROR "no clear error: ${err}")
endif()
execute_process(COMMAND ${TOOL} ${OUT}/only RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 2 OR NOT err MATCHES "usage: dova-content")
  message(FATAL_ERROR "a missing argument gives no usage line: ${rc} ${err}")
endif()
file(REMOVE_RECURSE ${OUT})
