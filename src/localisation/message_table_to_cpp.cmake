# Turns message_table.txt into a C++ source. Each line of the table is
#   "key" = "English"
# where \r, \n and \" stand for a carriage return, a line feed and a double quote, and every other
# character stands for itself, a backslash included.
# Usage: cmake -DINPUT=<table.txt> -DOUTPUT=<file.cpp> -P message_table_to_cpp.cmake

file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REGEX REPLACE "\n+$" "" text "${text}")

# A malformed line would otherwise surface as a puzzling compiler error in the generated file.
# (Counted by length, not with lists: the texts hold ";" and unbalanced brackets.)
string(LENGTH "${text}" full_length)
string(REPLACE "\n" "" joined "${text}")
string(LENGTH "${joined}" joined_length)
math(EXPR line_count "${full_length} - ${joined_length} + 1")
string(REPLACE "\" = \"" "" unseparated "${text}")
string(LENGTH "${unseparated}" unseparated_length)
math(EXPR separator_count "(${full_length} - ${unseparated_length}) / 5")
if(NOT line_count EQUAL separator_count OR NOT text MATCHES "^\"" OR NOT text MATCHES "\"$"
   OR text MATCHES "[^\"]\n" OR text MATCHES "\n[^\"]")
  message(FATAL_ERROR "${INPUT}: every line must read \"key\" = \"English\"")
endif()

# A lone backslash is text here but an escape in C++.
string(REGEX REPLACE "\\\\([^rn\"])" "\\\\\\\\\\1" text "${text}")
# "??" followed by some characters would be read as a trigraph and warned about.
string(REPLACE "?" "\\?" text "${text}")
string(REGEX REPLACE "([^\\\\])\" = \"" "\\1\", \"" text "${text}")
string(REPLACE "\n" "},\n    {" text "${text}")

file(WRITE "${OUTPUT}"
"// Generated from src/localisation/message_table.txt by message_table_to_cpp.cmake; edit the table.
#include \"localisation/message_table.h\"

namespace {
const MessageTableEntry kMessageTable[] = {
    {${text}},
};
}  // namespace

std::span<const MessageTableEntry> GetMessageTable() { return kMessageTable; }
")
