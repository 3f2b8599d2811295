# Writes the site's index.html from the page's: every file it names that the site holds (src,
# href and data-* attributes) is named with "?v=" and the start of its content's SHA-256, so a
# browser or proxy that keeps old copies can never mix a new afterglow.wasm with an old afterglow.js.
# cmake -DPAGE=<page/index.html> -DSITE=<site folder> -P web_site.cmake
file(READ ${PAGE} html)
set(out "")
while(html MATCHES "^(.*)((src|href|data-[a-z-]+)=\"([A-Za-z0-9_.-]+)\")(.*)$")
  # The last match first: CMake's regex is greedy, so the head holds every earlier one.
  set(head "${CMAKE_MATCH_1}")
  set(attr "${CMAKE_MATCH_3}")
  set(name "${CMAKE_MATCH_4}")
  set(tail "${CMAKE_MATCH_5}")
  set(whole "${CMAKE_MATCH_2}")
  if(EXISTS ${SITE}/${name} AND NOT IS_DIRECTORY ${SITE}/${name})
    file(SHA256 ${SITE}/${name} hash)
    string(SUBSTRING ${hash} 0 16 hash)
    set(whole "${attr}=\"${name}?v=${hash}\"")
  endif()
  set(out "${whole}${tail}${out}")
  set(html "${head}")
endwhile()
set(out "${html}${out}")
file(WRITE ${SITE}/index.html.new "${out}")
file(COPY_FILE ${SITE}/index.html.new ${SITE}/index.html ONLY_IF_DIFFERENT)
file(REMOVE ${SITE}/index.html.new)
