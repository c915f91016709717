# The runtime files the launcher carries as Qt resources and writes beside
# itself at start (app/EmbeddedFiles.cpp), each under ":/<type>/<name>":
#   :/RT_FONT/JOSEFIN_SANS     resources/fonts/JosefinSans.ttf (resources/embedded.qrc)
#   :/RT_RCDATA/SEVENZIP_DLL   7-Zip's archive library
# The library is copied into the build folder at build time and listed in a
# generated qrc. The Windows build carries no OpenSSL: its libcurl speaks TLS
# through Schannel, Windows' own TLS with Windows' certificate store.
#
# vyo_embed_runtime_files(<target>) adds app/EmbeddedFiles.cpp and these
# resources to <target>; call it from the CMakeLists.txt that defines <target>.

if(WIN32)
  # The prefix of scripts/windows-toolchain holds it in bin/; MSYS2's 7zip
  # package in lib/7zip/.
  find_file(VYO_SEVENZIP_DLL 7z.dll
    PATH_SUFFIXES bin lib/7zip
    DOC "7-Zip's 64-bit 7z.dll, built into the launcher")
else()
  set(VYO_SEVENZIP_LIBRARY "/usr/lib/p7zip/7z.so" CACHE FILEPATH
    "7-Zip's archive library (package p7zip-full), built into the launcher")
  # Where the package's dependency p7zip-full installs the library: the
  # launcher installed with its package loads it there instead of writing
  # its own copy.
  set(VYO_PACKAGE_SEVENZIP_LIBRARY "/usr/lib/p7zip/7z.so" CACHE FILEPATH
    "7-Zip's archive library as the system's p7zip-full installs it")
endif()

function(vyo_embed_runtime_files target)
  if(WIN32)
    set(libraries "SEVENZIP_DLL|7z.dll|VYO_SEVENZIP_DLL")
  else()
    set(libraries "SEVENZIP_DLL|7z.so|VYO_SEVENZIP_LIBRARY")
  endif()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(entries "")
  set(copies "")
  foreach(library IN LISTS libraries)
    string(REPLACE "|" ";" fields "${library}")
    list(GET fields 0 name)
    list(GET fields 1 file)
    list(GET fields 2 setting)
    set(source "${${setting}}")
    if(NOT source OR NOT EXISTS "${source}")
      message(FATAL_ERROR "The launcher embeds ${file}, but \"${source}\" does not exist; set ${setting} to its path (-D${setting}=...).")
    endif()
    add_custom_command(OUTPUT ${dir}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${file}
      DEPENDS ${source}
      COMMENT "Copying ${file} for embedding"
      VERBATIM)
    string(APPEND entries "    <file alias=\"${name}\">${file}</file>\n")
    list(APPEND copies ${dir}/${file})
  endforeach()

  file(CONFIGURE OUTPUT ${dir}/embedded_libs.qrc CONTENT
"<!DOCTYPE RCC>
<RCC version=\"1.0\">
  <qresource prefix=\"/RT_RCDATA\">
${entries}  </qresource>
</RCC>
")

  # Stored uncompressed: the bytes are written out as they are.
  qt6_add_resources(generated
    ${CMAKE_SOURCE_DIR}/resources/embedded.qrc
    ${dir}/embedded_libs.qrc
    OPTIONS --no-compress)
  target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/app/EmbeddedFiles.cpp
    ${CMAKE_SOURCE_DIR}/app/EmbeddedFiles.h
    ${generated})
  target_link_libraries(${target} PUBLIC Qt6::Gui)
  if(NOT WIN32)
    target_compile_definitions(${target} PRIVATE VYO_PACKAGE_SEVENZIP_LIBRARY="${VYO_PACKAGE_SEVENZIP_LIBRARY}")
  endif()
endfunction()
