# help2man fills the lines of a --help's "Examples:" block into one
# paragraph, so a wide terminal shows the commands run together. This keeps
# each example on a line of its own: the block becomes unfilled (.nf ... .fi),
# indented like the rest.   -DPAGE=<man page, rewritten in place>
file(READ ${PAGE} page)
string(FIND "${page}" "\n.SH EXAMPLES\n.IP\n" at)
if(at EQUAL -1)
  return()
endif()
string(LENGTH "\n.SH EXAMPLES\n.IP\n" marker_length)
math(EXPR body_start "${at} + ${marker_length}")
string(SUBSTRING "${page}" 0 ${at} before)
string(SUBSTRING "${page}" ${body_start} -1 rest)
# The block runs to the next section heading or to the end of the page.
string(FIND "${rest}" "\n.SH " next)
if(next EQUAL -1)
  set(examples "${rest}")
  set(after "")
else()
  math(EXPR cut "${next} + 1")
  string(SUBSTRING "${rest}" 0 ${cut} examples)
  string(SUBSTRING "${rest}" ${cut} -1 after)
endif()
string(REGEX REPLACE "\n+$" "\n" examples "${examples}")
file(WRITE ${PAGE} "${before}\n.SH EXAMPLES\n.RS\n.nf\n${examples}.fi\n.RE\n${after}")
