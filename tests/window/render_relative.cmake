# render_window run as the README shows it, with a relative picture name: the picture must land
# in the folder the command was run from.
# Usage: cmake -DRENDER=<render_window> -DFOLDER=<scratch folder> -P render_relative.cmake
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
execute_process(COMMAND "${RENDER}" ventana.png "/ruta/a/tema.wav"
                WORKING_DIRECTORY "${FOLDER}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "render_window ended with ${result}")
endif()
if(NOT EXISTS "${FOLDER}/ventana.png")
  message(FATAL_ERROR "no ventana.png in ${FOLDER}")
endif()
file(READ "${FOLDER}/ventana.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "ventana.png is no PNG picture (${signature})")
endif()
