# The message table is kept as text, one entry a line, and compiled into a constant array so that
# nothing parses it at run time.
set(DUNRO_MESSAGE_TABLE_TXT ${CMAKE_CURRENT_LIST_DIR}/message_table.txt)
set(DUNRO_MESSAGE_TABLE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/message_table_to_cpp.cmake)
set(DUNRO_MESSAGE_TABLE_CPP ${CMAKE_BINARY_DIR}/generated/localisation/message_table_data.cpp)
add_custom_command(
  OUTPUT ${DUNRO_MESSAGE_TABLE_CPP}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${DUNRO_MESSAGE_TABLE_TXT} -DOUTPUT=${DUNRO_MESSAGE_TABLE_CPP}
          -P ${DUNRO_MESSAGE_TABLE_SCRIPT}
  DEPENDS ${DUNRO_MESSAGE_TABLE_TXT} ${DUNRO_MESSAGE_TABLE_SCRIPT}
  COMMENT "Generating the message table"
  VERBATIM)
list(APPEND DUNRO_SOURCES ${DUNRO_MESSAGE_TABLE_CPP})
