# Writes the manual page lumora.1 from the program's own help: the list
# `lumora help` prints becomes the page's description, and each command's
# page (`lumora help COMMAND`) a section of its own, so the manual says
# what the program says.  Run as a script:
#   cmake -DLUMORA=path/to/lumora -DOUTPUT=lumora.1 -P lumora_man.cmake

if(NOT LUMORA OR NOT OUTPUT)
  message(FATAL_ERROR "usage: cmake -DLUMORA=PROGRAM -DOUTPUT=FILE -P lumora_man.cmake")
endif()

function(run_help out)
  execute_process(COMMAND "${LUMORA}" help ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "'${LUMORA} help ${ARGN}' failed (${rc})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Help text as roff: kept as laid out (no filling), backslashes and dashes
# escaped, a leading dot or quote made literal; lines that are wholly
# capitals are the text's headings and become subsections.
function(to_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  set(roff ".nf\n")
  # Line by line with string(FIND): the text's brackets and semicolons
  # would confuse a CMake list.
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end EQUAL -1)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR next "${end} + 1")
      string(SUBSTRING "${text}" ${next} -1 text)
    endif()
    if(line MATCHES "^[A-Z][A-Z ()]*[A-Z)]$")
      string(APPEND roff ".fi\n.SS \"${line}\"\n.nf\n")
    elseif(line MATCHES "^[.']")
      string(APPEND roff "\\&${line}\n")
    else()
      string(APPEND roff "${line}\n")
    endif()
  endwhile()
  set(${out} "${roff}.fi\n" PARENT_SCOPE)
endfunction()

run_help(overview)
# The first line names the version; the command list follows "COMMANDS".
string(REGEX MATCH "^lumora ([^ ]+)" _ "${overview}")
set(version "${CMAKE_MATCH_1}")
string(FIND "${overview}" "\n\n" first_end)
math(EXPR first_end "${first_end} + 2")
string(SUBSTRING "${overview}" ${first_end} -1 body)
string(REGEX MATCHALL "\n  [a-z]+ " entries "${overview}")
set(commands "")
foreach(e IN LISTS entries)
  string(STRIP "${e}" name)
  list(APPEND commands "${name}")
endforeach()
if(NOT commands)
  message(FATAL_ERROR "no commands in the output of '${LUMORA} help'")
endif()

to_roff("${body}" description)
set(page ".TH LUMORA 1 \"\" \"lumora ${version}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\nlumora \\- PNG files from the shell\n")
string(APPEND page ".SH SYNOPSIS\n.B lumora\n.I COMMAND\n[ARGS...]\n")
string(APPEND page ".SH DESCRIPTION\n${description}")
foreach(name IN LISTS commands)
  run_help(text ${name})
  # The command's own NAME line, its heading dropped.
  string(REGEX REPLACE "^NAME\n" "" text "${text}")
  to_roff("${text}" section)
  string(TOUPPER "${name}" upper)
  string(APPEND page ".SH \"COMMAND: ${upper}\"\n${section}")
endforeach()
file(WRITE "${OUTPUT}.tmp" "${page}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
