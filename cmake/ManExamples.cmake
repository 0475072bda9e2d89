# help2man fills the lines of a --help's "Examples:" block into paragraphs
# of its own making (one paragraph, or tagged ones when a line ends in a
# note set off by spaces), so a wide terminal shows the commands run together
# or split. This writes the block again from the program's --help, each
# example on a line of its own as --help shows it: unfilled (.nf ... .fi),
# indented like the rest.   -DPAGE=<man page, rewritten in place> -DPROGRAM=<command>
file(READ ${PAGE} page)
string(FIND "${page}" "\n.SH EXAMPLES\n" at)
if(at EQUAL -1)
  return()
endif()
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
string(FIND "${help}" "\nExamples:\n" from)
if(from EQUAL -1)
  return()
endif()
math(EXPR from "${from} + 11")
string(SUBSTRING "${help}" ${from} -1 block)
# The block ends at the first empty line.
string(FIND "${block}" "\n\n" end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${block}" 0 ${end} block)
endif()
string(REGEX REPLACE "\n+$" "" block "${block}")
# Roff reads backslashes, and dots or quotes at a line's start, as requests;
# a plain '-' may be set as a hyphen.
string(REPLACE "\\" "\\e" block "${block}")
string(REPLACE "-" "\\-" block "${block}")
string(REGEX REPLACE "(^|\n) +" "\\1" block "${block}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" block "${block}")

string(SUBSTRING "${page}" 0 ${at} before)
math(EXPR body "${at} + 14")
string(SUBSTRING "${page}" ${body} -1 rest)
# The old block runs to the next section heading or to the end of the page.
string(FIND "${rest}" "\n.SH " next)
if(next EQUAL -1)
  set(after "")
else()
  math(EXPR cut "${next} + 1")
  string(SUBSTRING "${rest}" ${cut} -1 after)
endif()
file(WRITE ${PAGE} "${before}\n.SH EXAMPLES\n.RS\n.nf\n${block}\n.fi\n.RE\n${after}")
