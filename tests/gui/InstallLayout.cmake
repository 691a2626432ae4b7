# Installs the build into a fresh prefix and checks what a desktop needs is where it looks for it.
set(prefix "${BUILD_DIR}/install-check")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}" RESULT_VARIABLE rc
                OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/tarvik bin/tarvik-cli bin/tarvik-sim bin/melvane bin/dornick
          share/tarvik/Units.xml share/tarvik/help/index.html share/tarvik/help/Getting_Started/Getting_Started.html
          share/applications/tarvik.desktop share/mime/packages/tarvik-mime.xml
          share/icons/hicolor/scalable/apps/tarvik.svg)
  if(NOT EXISTS "${prefix}/${f}")
    message(FATAL_ERROR "missing after install: ${f}")
  endif()
endforeach()
# The drawing module of tarvik-cli is installed in the library folder, where the installed program finds it:
# a certificate drawn there proves it; a command that does not draw runs too.
file(GLOB_RECURSE module "${prefix}/lib*/libtarvik_cli_draw.so")
if(NOT module MATCHES "/tarvik/libtarvik_cli_draw.so$")
  message(FATAL_ERROR "missing after install: the drawing module lib.../tarvik/libtarvik_cli_draw.so")
endif()
set(config "${prefix}/config")
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=TARVIK_DATA_DIR TARVIK_CONFIG_DIR=${config}
                "${prefix}/bin/tarvik-cli" certificate "${prefix}/share/tarvik/Samples/Thermistor10k.sen"
                --out "${prefix}/cert.pdf"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS "${prefix}/cert.pdf")
  message(FATAL_ERROR "the installed tarvik-cli drew no certificate (${rc}): ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env TARVIK_CONFIG_DIR=${config} "${prefix}/bin/tarvik-cli" help
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed tarvik-cli help failed (${rc}): ${err}")
endif()
foreach(link melvane dornick)
  if(NOT IS_SYMLINK "${prefix}/bin/${link}")
    message(FATAL_ERROR "bin/${link} is not a link to tarvik")
  endif()
endforeach()
file(READ "${prefix}/share/mime/packages/tarvik-mime.xml" mime)
foreach(ext lsf prn raw cll ppf)
  if(NOT mime MATCHES "\\*\\.${ext}\"")
    message(FATAL_ERROR "no MIME type for .${ext}")
  endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} "${prefix}/share/applications/tarvik.desktop" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the desktop file does not validate")
  endif()
endif()
file(REMOVE_RECURSE "${prefix}")
