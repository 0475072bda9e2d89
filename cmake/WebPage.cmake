# The page's index.html from its template: the link preview's Open Graph and
# Twitter card tags, with absolute addresses when TINSELBY_WEB_ADDRESS is
# set and relative ones otherwise. Included by Web.cmake.
foreach(_picture TINSELBY_WEB_PREVIEW TINSELBY_WEB_STILL)
  if(NOT ${_picture} OR NOT EXISTS "${${_picture}}")
    message(FATAL_ERROR "${_picture} must name the recorder's picture (make web records it)")
  endif()
endforeach()

set(_address "${TINSELBY_WEB_ADDRESS}")
if(_address)
  # It goes into HTML attributes as it is: only an http(s) address without
  # quotes, angle brackets, spaces or a fragment.
  if(NOT _address MATCHES "^https?://[^\"'<>` #&]+$")
    message(FATAL_ERROR "TINSELBY_WEB_ADDRESS must be an http:// or https:// address without quotes, "
                        "spaces, '&' or a fragment: ${_address}")
  endif()
  if(NOT _address MATCHES "/$")
    string(APPEND _address "/")
  endif()
endif()

set(_title "A winter card for you")
set(_description "Snow falls on a log cabin at night while the greeting waves across the snow, with music. Tap to open.")
set(_alt "The card: snow falling on a log cabin at night, the greeting waving across the snow")
set(TINSELBY_WEB_SHARE_TAGS
"<meta name=\"description\" content=\"${_description}\">
<meta property=\"og:type\" content=\"website\">
<meta property=\"og:site_name\" content=\"Tinselby\">
<meta property=\"og:title\" content=\"${_title}\">
<meta property=\"og:description\" content=\"${_description}\">
<meta property=\"og:image\" content=\"${_address}card-preview.png\">
<meta property=\"og:image:type\" content=\"image/png\">
<meta property=\"og:image:width\" content=\"352\">
<meta property=\"og:image:height\" content=\"440\">
<meta property=\"og:image:alt\" content=\"${_alt}\">")
if(_address)
  string(APPEND TINSELBY_WEB_SHARE_TAGS "\n<meta property=\"og:url\" content=\"${_address}\">")
endif()
string(APPEND TINSELBY_WEB_SHARE_TAGS "
<meta name=\"twitter:card\" content=\"summary_large_image\">
<meta name=\"twitter:title\" content=\"${_title}\">
<meta name=\"twitter:description\" content=\"${_description}\">
<meta name=\"twitter:image\" content=\"${_address}card-preview.png\">
<meta name=\"twitter:image:alt\" content=\"${_alt}\">")

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/src/tinselby/web/index.html ${CMAKE_CURRENT_BINARY_DIR}/page/index.html @ONLY)
add_custom_command(OUTPUT ${TINSELBY_WEB_OUT}/index.html
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TINSELBY_WEB_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_BINARY_DIR}/page/index.html ${TINSELBY_WEB_OUT}/index.html
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/page/index.html
  VERBATIM)
